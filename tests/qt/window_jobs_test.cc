// The window on a file server: runs with workers (the automatic setting on
// a share) show what a run with one job shows, line for line, question for
// question and byte for byte, and stay responsive while a worker waits.
// The share is the project's file server stand-in (a FUSE file system whose
// every request waits a millisecond), mounted over a scratch tree.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <string>

#include "modal_responder.h"
#include "qt/fMain.h"
#include "qt_test_util.h"
#include "support/scratch_dir.h"
#include "support/share_mount.h"
#include "support/table_bytes.h"
#include "support/window_fixtures.h"

using vorlund::testing::BadCountTable;
using vorlund::testing::ExecWithWatchdog;
using vorlund::testing::ModalResponder;
using vorlund::testing::PressKey;
using vorlund::testing::ReadFileBytes;
using vorlund::testing::TreeBytes;
using vorlund::testing::ScratchDir;
using vorlund::testing::ShownLines;

namespace {

// The threads of this process now.
int ThreadCount() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                              .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                              .size());
}

// What a run showed and asked, with the directory it ran on written as
// "<dir>" so that two runs on two copies compare.
struct Seen {
  QStringList lines;
  QStringList questions;
  int max_threads = 0;
  int threads_after = 0;
};

QString Relative(QString text, const std::string& root) {
  return text.replace(QString::fromLocal8Bit(root), QStringLiteral("<dir>"));
}

}  // namespace

class WindowJobsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void workersShowWhatOneJobShows_data();
  void workersShowWhatOneJobShows();
  void closingDuringARunWithWorkers();

 private:
  // Runs the window on `directory` with `jobs` (0: automatic), replying to
  // every question with `reply`.
  Seen Run(const std::string& directory, int jobs, bool repair, Qt::Key reply);

  ScratchDir dir_;
  std::string share_;
  std::unique_ptr<vorlund::testing::ShareMount> mount_;
};

void WindowJobsTest::init() {
  // 12 questions in each.
  vorlund::testing::MakeQuestionTree(dir_, "source/one/", 4, 12);
  vorlund::testing::MakeQuestionTree(dir_, "source/many/", 4, 12);
  share_ = dir_.MakeDir("share");
  mount_ = std::make_unique<vorlund::testing::ShareMount>();
  const std::string why =
      mount_->Mount(SHARE_FS_PATH, dir_.path() + "/source", share_,
                    dir_.path() + "/share.log", /*delay_ms=*/1,
                    /*cache_seconds=*/1);
  if (!why.empty()) {
    mount_.reset();
    QSKIP(why.c_str());
  }
}

void WindowJobsTest::cleanup() { mount_.reset(); }

Seen WindowJobsTest::Run(const std::string& directory, int jobs, bool repair,
                         Qt::Key reply) {
  Seen seen;
  TForm1 form;
  form.SetJobs(jobs);
  form.ebxDir->setText(QString::fromLocal8Bit(directory));
  form.cbxSubDirs->setChecked(true);
  form.cbxRepOnly->setChecked(!repair);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return seen;
  std::deque<ModalResponder::Action> actions;
  for (int i = 0; i < 64; ++i) {
    actions.push_back([&seen, &directory, reply](QWidget* dialog) {
      seen.max_threads = std::max(seen.max_threads, ThreadCount());
      QString text;
      for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        text += label->text();
      }
      seen.questions << Relative(text, directory);
      PressKey(dialog, reply);
    });
  }
  ModalResponder responder(std::move(actions));
  form.SetPumpObserver([&seen](const vorlund::Progress&) {
    seen.max_threads = std::max(seen.max_threads, ThreadCount());
  });
  QTest::mouseClick(form.btnGo, Qt::LeftButton);
  seen.threads_after = ThreadCount();
  for (const QString& line : ShownLines(*form.mmoErrs)) {
    seen.lines << Relative(line, directory);
  }
  return seen;
}

void WindowJobsTest::workersShowWhatOneJobShows_data() {
  QTest::addColumn<bool>("repair");
  QTest::addColumn<int>("reply");
  QTest::addColumn<int>("questions");  // asked in each run

  // The question is put in report mode too; its reply changes nothing
  // there.
  QTest::newRow("report, Yes") << false << int{Qt::Key_Return} << 12;
  QTest::newRow("report, Cancel") << false << int{Qt::Key_Escape} << 1;
  QTest::newRow("Yes") << true << int{Qt::Key_Return} << 12;
  QTest::newRow("No") << true << int{Qt::Key_N} << 12;
  QTest::newRow("Yes to All") << true << int{Qt::Key_A} << 1;
  QTest::newRow("No to All") << true << int{Qt::Key_O} << 1;
  QTest::newRow("Cancel") << true << int{Qt::Key_Escape} << 1;
}

void WindowJobsTest::workersShowWhatOneJobShows() {
  QFETCH(bool, repair);
  QFETCH(int, reply);
  QFETCH(int, questions);

  const Seen one = Run(share_ + "/one", 1, repair, Qt::Key(reply));
  const Seen many = Run(share_ + "/many", 0, repair, Qt::Key(reply));

  QVERIFY(one.lines.size() > 3);
  QCOMPARE(many.lines, one.lines);
  QVERIFY2(one.questions.size() == questions,
           qPrintable(one.questions.join(QStringLiteral(" | "))));
  QCOMPARE(many.questions, one.questions);
  QCOMPARE(TreeBytes(dir_.path() + "/source/many"),
           TreeBytes(dir_.path() + "/source/one"));
  // The first table with a wrong count comes before the first question.
  QCOMPARE(vorlund::testing::CountAt(
               ReadFileBytes(dir_.path() + "/source/many/d0/t12.dbf")),
           repair ? 0 : 5);
  // On the share the window chose workers by itself, and none outlived
  // its run. (Qt may start threads of its own for the first box shown, in
  // the first run.)
  QVERIFY2(many.max_threads >= one.threads_after + 2,
           qPrintable(QString::number(many.max_threads)));
  QCOMPARE(many.threads_after, one.threads_after);
}

// Closing the window stops the run before its next table, as with one
// job: the tables read ahead are not checked, nor written.
void WindowJobsTest::closingDuringARunWithWorkers() {
  // More tables than are read ahead, so that workers are still about when
  // the window closes.
  for (int i = 100; i < 300; ++i) {
    dir_.Write("source/close/t" + std::to_string(i) + ".dbf", BadCountTable());
  }
  const int threads_before = ThreadCount();
  TForm1 form;
  form.ebxDir->setText(QString::fromLocal8Bit(share_ + "/close"));
  form.cbxRepOnly->setChecked(false);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));

  bool closed = false;
  int max_threads = 0;
  form.SetPumpObserver([&](const vorlund::Progress& progress) {
    max_threads = std::max(max_threads, ThreadCount());
    if (progress.checked == 7 && !closed) {
      closed = true;
      QVERIFY(form.close());
    }
  });
  QTimer::singleShot(0, &form, [&form] {
    QTest::mouseClick(form.btnGo, Qt::LeftButton);
  });
  QCOMPARE(ExecWithWatchdog(), 0);

  QVERIFY(closed);
  QVERIFY(!form.isVisible());
  QVERIFY(!form.Running());
  QVERIFY(max_threads >= threads_before + 2);
  QCOMPARE(ThreadCount(), threads_before);
  QCOMPARE(ShownLines(*form.mmoErrs).back(), QString("Checked 7 files..."));
  for (int i = 100; i < 300; ++i) {
    const auto bytes = ReadFileBytes(dir_.path() + "/source/close/t" +
                                     std::to_string(i) + ".dbf");
    QCOMPARE(vorlund::testing::CountAt(bytes), i < 107 ? 0 : 5);
  }
}

QTEST_MAIN(WindowJobsTest)
#include "window_jobs_test.moc"
