// Times one run in the main window, the way a user starts it: the directory
// typed in, "Scan ALL subdirectories" checked, "Report Only" left checked,
// Go clicked. Prints one line:
//   seconds=<wall time of the click> pumps=<event pump turns> lines=<lines>
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
//   window_bench [--jobs=N] DIR
//
// --jobs=N (1 to 256) fixes the run's jobs; without it the window picks them
// for the file system DIR lies on, as it does for a user.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "qt/fMain.h"
#include "qt/relink_box.h"
#include "window_bench_args.h"

int main(int argc, char* argv[]) {
  const vorlund::bench::WindowBenchArgs args =
      vorlund::bench::ParseWindowBenchArgs("window_bench",
                                           {argv + 1, argv + argc});
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  TForm1 form;
  form.SetJobs(args.jobs);
  form.show();
  QApplication::processEvents();

  long long pumps = 0;
  form.SetPumpObserver([&pumps](const vorlund::Progress&) { ++pumps; });
  form.ebxDir->setText(QString::fromLocal8Bit(args.dir.c_str()));
  form.cbxSubDirs->setChecked(true);

  // A table whose index its flag does not claim would hold the run at the
  // question; the first one is answered No to All, so that the run goes on
  // through the whole tree without another question.
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<vorlund::qt::RelinkBox*>(
            QApplication::activeModalWidget())) {
      box->done(static_cast<int>(vorlund::Answer::kNoToAll));
    }
  });
  answerer.start(20);

  QElapsedTimer timer;
  timer.start();
  form.btnGo->click();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

  std::printf("seconds=%.6f pumps=%lld lines=%d\n", seconds, pumps,
              form.mmoErrs->LineCount());
  return 0;
}
