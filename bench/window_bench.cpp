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
#include <cstdlib>
#include <cstring>

#include "qt/fMain.h"
#include "qt/relink_box.h"
#include "scan/jobs.h"

namespace {

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: window_bench [--jobs=N] DIR (N from 1 to %d)\n",
               vorlund::kMaxJobs);
  std::exit(2);
}

// The N of --jobs=N, 1 to kMaxJobs; anything else is a usage error.
int Jobs(const char* text) {
  char* end;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > vorlund::kMaxJobs) {
    Usage();
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char* argv[]) {
  int jobs = 0;  // the window's own setting
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--jobs=", 7) == 0) {
      jobs = Jobs(argv[i] + 7);
    } else if (argv[i][0] == '-' || dir != nullptr) {
      Usage();
    } else {
      dir = argv[i];
    }
  }
  if (dir == nullptr) Usage();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  TForm1 form;
  form.SetJobs(jobs);
  form.show();
  QApplication::processEvents();

  long long pumps = 0;
  form.SetPumpObserver([&pumps](const vorlund::Progress&) { ++pumps; });
  form.ebxDir->setText(QString::fromLocal8Bit(dir));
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
