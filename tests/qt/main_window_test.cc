// The main window: its layout and defaults, and runs started from it.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "caption_check.h"
#include "modal_responder.h"
#include "qt/close_on_signals.h"
#include "qt/fMain.h"
#include "qt_test_util.h"
#include "scan/scan_run.h"
#include "support/deep_tree.h"
#include "support/fake_file_system.h"
#include "support/recorders.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

using vorlund::testing::BadCountTable;
using vorlund::testing::CountAt;
using vorlund::testing::ExecWithWatchdog;
using vorlund::testing::GoodTable;
using vorlund::testing::MakeMixedTree;
using vorlund::testing::MakeTable;
using vorlund::testing::ModalResponder;
using vorlund::testing::PressKey;
using vorlund::testing::ReadFileBytes;
using vorlund::testing::ScratchDir;
using vorlund::testing::ShownLines;

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { form_ = std::make_unique<TForm1>(); }
  void cleanup() { form_.reset(); }

  void componentsHaveTheirPlaceAndText_data();
  void componentsHaveTheirPlaceAndText();
  void captionsAreShownWhole();
  void windowDefaults();
  void resizingKeepsStripsAndFillsTheList();
  void fontsAndListSettings();
  void tabOrderStartsAtGo();
  void enterPressesGoOnlyWhileItHasFocus();
  void enterPressesTheFocusedOpenButton();
  void runShowsTheLinesTheCoreWrites_data();
  void runShowsTheLinesTheCoreWrites();
  void controlsAreDisabledOnlyDuringTheRun();
  void anExceptionStillReenablesTheControls();
  void cancelInTheQuestionStopsTheRun();
  void directoryLinksAreNotEntered();
  void anUnreadableFolderIsALineAtTheEnd();
  void closingTheWindowStopsTheRun();
  void aHangingWorkerLeavesTheWindowResponsive();
  void anInterruptClosesTheWindowAsItsCloseButtonDoes();

 private:
  void ShowAndActivate() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

  std::unique_ptr<TForm1> form_;
};

void MainWindowTest::componentsHaveTheirPlaceAndText_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("panel");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");

  QTest::newRow("Label1") << "Label1"
                          << "Panel2" << QRect(4, 2, 120, 13)
                          << "Find / Fix corrupt DBF's...";
  QTest::newRow("Label2") << "Label2"
                          << "Panel2" << QRect(12, 25, 42, 13) << "Directory";
  QTest::newRow("ebxDir") << "ebxDir"
                          << "Panel2" << QRect(61, 21, 218, 21) << "";
  QTest::newRow("btnOpen") << "btnOpen"
                           << "Panel2" << QRect(284, 20, 25, 23) << "...";
  QTest::newRow("cbxRepOnly")
      << "cbxRepOnly"
      << "Panel2" << QRect(21, 48, 79, 17) << "Report Only";
  QTest::newRow("cbxSubDirs")
      << "cbxSubDirs"
      << "Panel2" << QRect(149, 48, 149, 17) << "Scan ALL subdirectories";
  QTest::newRow("btnGo") << "btnGo"
                         << "Panel1" << QRect(120, 8, 75, 25) << "&Go";
}

void MainWindowTest::componentsHaveTheirPlaceAndText() {
  QFETCH(QString, name);
  QFETCH(QString, panel);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));

  auto* widget = form_->findChild<QWidget*>(name);
  QVERIFY(widget != nullptr);
  QCOMPARE(widget->parentWidget()->objectName(), panel);
  QString shown;
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // A label takes the size of its caption in whatever font stands in for
    // the design font; only its place is fixed.
    shown = label->text();
    QCOMPARE(widget->pos(), geometry.topLeft());
    QCOMPARE(widget->size(), widget->sizeHint());
  } else if (widget == form_->ebxDir) {
    // It may start later, after a wider "Directory", but ends where "..."
    // begins.
    QVERIFY(widget->x() >= geometry.x());
    QCOMPARE(widget->x() + widget->width(), geometry.x() + geometry.width());
    QCOMPARE(widget->y(), geometry.y());
    QCOMPARE(widget->height(), geometry.height());
  } else {
    // Wider than designed where the caption needs it in the font in use.
    QCOMPARE(widget->pos(), geometry.topLeft());
    QCOMPARE(widget->height(), geometry.height());
    QVERIFY(widget->width() >= geometry.width());
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    shown = button->text();
  }
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) shown = edit->text();
  QCOMPARE(shown, text);
}

void MainWindowTest::captionsAreShownWhole() {
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  vorlund::testing::VerifyCaptionsShownWhole(*form_);
}

void MainWindowTest::windowDefaults() {
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  QCOMPARE(form_->windowTitle(), QString("Vorlund ..."));
  QCOMPARE(form_->size(), QSize(315, 374));
  QVERIFY(form_->cbxRepOnly->isChecked());
  QVERIFY(!form_->cbxSubDirs->isChecked());
  QVERIFY(form_->ebxDir->text().isEmpty());
  QCOMPARE(form_->mmoErrs->model()->rowCount(), 0);

  QCOMPARE(form_->Panel2->geometry(), QRect(0, 0, 315, 69));
  QCOMPARE(form_->mmoErrs->geometry(), QRect(0, 69, 315, 265));
  QCOMPARE(form_->Panel1->geometry(), QRect(0, 334, 315, 40));
  QCOMPARE(form_->Panel1->frameShape(), QFrame::NoFrame);
  QCOMPARE(form_->Panel2->frameShape(), QFrame::NoFrame);

  // Centred on the screen it opens on.
  const QRect screen = form_->screen()->availableGeometry();
  const QPoint offset = form_->frameGeometry().center() - screen.center();
  QVERIFY2(offset.manhattanLength() <= 2,
           qPrintable(
               QString("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
}

void MainWindowTest::resizingKeepsStripsAndFillsTheList() {
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  form_->resize(500, 600);
  QTRY_COMPARE(form_->mmoErrs->geometry(), QRect(0, 69, 500, 600 - 69 - 40));
  QCOMPARE(form_->Panel2->geometry(), QRect(0, 0, 500, 69));
  QCOMPARE(form_->Panel1->geometry(), QRect(0, 560, 500, 40));
  // The children keep their places in their strips.
  QCOMPARE(form_->btnGo->geometry(), QRect(120, 8, 75, 25));
  QCOMPARE(form_->btnOpen->geometry(), QRect(284, 20, 25, 23));
}

void MainWindowTest::fontsAndListSettings() {
  QCOMPARE(form_->font().family(), QString("MS Sans Serif"));
  QCOMPARE(form_->font().pointSize(), 8);
  QCOMPARE(form_->cbxSubDirs->font().pointSize(), 8);

  const QFont list_font = form_->mmoErrs->font();
  QCOMPARE(list_font.family(), QString("Courier New"));
  QCOMPARE(list_font.pointSize(), 9);
  // Whatever the machine has, the name column must line up.
  QVERIFY2(QFontInfo(list_font).fixedPitch(),
           qPrintable(QFontInfo(list_font).family()));

  QCOMPARE(form_->mmoErrs->selectionMode(), QAbstractItemView::SingleSelection);
  QVERIFY(!(form_->mmoErrs->focusPolicy() & Qt::TabFocus));
  QVERIFY(form_->mmoErrs->uniformItemSizes());

  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  form_->btnGo->click();  // an empty run still writes its closing line
  QCOMPARE(form_->mmoErrs->model()->rowCount(), 1);
  QCOMPARE(
      form_->mmoErrs->visualRect(form_->mmoErrs->model()->index(0, 0)).height(),
      15);
}

void MainWindowTest::tabOrderStartsAtGo() {
  ShowAndActivate();
  QCOMPARE(QApplication::focusWidget(), form_->btnGo);
  const QList<QWidget*> expected{form_->cbxRepOnly, form_->ebxDir,
                                 form_->cbxSubDirs, form_->btnOpen,
                                 form_->btnGo};
  QList<QWidget*> visited;
  for (int i = 0; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget();
  }
  QCOMPARE(visited, expected);
}

void MainWindowTest::enterPressesGoOnlyWhileItHasFocus() {
  ScratchDir dir;
  form_->ebxDir->setText(QString::fromLocal8Bit(dir.path()));
  ShowAndActivate();

  form_->ebxDir->setFocus();
  QTest::keyClick(form_->ebxDir, Qt::Key_Return);
  QCOMPARE(form_->mmoErrs->model()->rowCount(), 0);

  form_->btnGo->setFocus();
  QTest::keyClick(form_->btnGo, Qt::Key_Return);
  QCOMPARE(ShownLines(*form_->mmoErrs), QStringList{"Checked 0 files..."});

  // Alt+G works from anywhere (the button shows itself pressed for a moment,
  // then clicks).
  form_->mmoErrs->Clear();
  form_->ebxDir->setFocus();
  QTest::keyClick(form_->ebxDir, Qt::Key_G, Qt::AltModifier);
  QTRY_COMPARE(ShownLines(*form_->mmoErrs), QStringList{"Checked 0 files..."});
}

void MainWindowTest::enterPressesTheFocusedOpenButton() {
  ShowAndActivate();
  form_->btnOpen->setFocus();
  QString title;
  ModalResponder responder({[&](QWidget* dialog) {
    title = dialog->windowTitle();
    PressKey(dialog, Qt::Key_Escape);
  }});
  QTest::keyClick(form_->btnOpen, Qt::Key_Return);
  QCOMPARE(responder.handled(), 1);
  QCOMPARE(title, QString("Select Path..."));
  // Go is not the window's default button: Enter did not start a run.
  QCOMPARE(form_->mmoErrs->LineCount(), 0);
}

void MainWindowTest::runShowsTheLinesTheCoreWrites_data() {
  QTest::addColumn<bool>("recursive");
  QTest::newRow("this directory") << false;
  QTest::newRow("all subdirectories") << true;
}

void MainWindowTest::runShowsTheLinesTheCoreWrites() {
  QFETCH(bool, recursive);
  ScratchDir dir;
  MakeMixedTree(dir);

  // What the core writes for the same inputs.
  auto fs = vorlund::NewPlatformFileSystem();
  vorlund::testing::RecordingSink expected;
  vorlund::testing::UnexpectedQuestion question;
  vorlund::testing::CountingPump pump;
  vorlund::ScanInputs inputs;
  inputs.directory = dir.path();
  inputs.recursive = recursive;
  vorlund::RunScan(inputs, {*fs, expected, question, pump});
  QCOMPARE(question.asked, 0);
  QVERIFY(expected.lines.size() > 2);

  ShowAndActivate();
  form_->ebxDir->setText(QString::fromLocal8Bit(dir.path()));
  form_->cbxSubDirs->setChecked(recursive);
  QTest::mouseClick(form_->btnGo, Qt::LeftButton);

  const vorlund::qt::ResultsList& list = *form_->mmoErrs;
  QCOMPARE(ShownLines(list), vorlund::testing::ToQStrings(expected.lines));
  const int last = list.model()->rowCount() - 1;
  const QModelIndexList selected = list.selectionModel()->selectedRows();
  QCOMPARE(selected.size(), 1);
  QCOMPARE(selected.front().row(), last);
  QCOMPARE(list.currentIndex().row(), last);
  QVERIFY(list.viewport()->rect().contains(
      list.visualRect(list.model()->index(last, 0))));
  QVERIFY(list.hasFocus());
  // Nothing in report-only mode changes a table.
  QCOMPARE(CountAt(ReadFileBytes(dir.path() + "/a.dbf")), 5);
}

// The window walks as dbfcheck does by default: a link to a directory is
// not entered (a link to a table is still checked).
void MainWindowTest::directoryLinksAreNotEntered() {
  ScratchDir dir;
  ScratchDir other;
  dir.Write("a.dbf", BadCountTable());
  other.Write("far/far.dbf", BadCountTable());
  const std::string linked = other.Write("linked.dbf", BadCountTable());
  std::error_code error;
  std::filesystem::create_directory_symlink(other.path() + "/far",
                                            dir.path() + "/far", error);
  if (!error) {
    std::filesystem::create_symlink(linked, dir.path() + "/linked.dbf", error);
  }
  if (error) QSKIP("links cannot be made here");
  form_->ebxDir->setText(QString::fromLocal8Bit(dir.path()));
  form_->cbxSubDirs->setChecked(true);
  ShowAndActivate();
  QTest::mouseClick(form_->btnGo, Qt::LeftButton);
  const QString header =
      QStringLiteral("Directory: ") + QString::fromLocal8Bit(dir.path()) + "/";
  QCOMPARE(
      ShownLines(*form_->mmoErrs),
      (QStringList{"============", header, "a.dbf        Recs is 5, s/b 0",
                   "linked.dbf   Recs is 5, s/b 0", "Checked 2 files..."}));
}

// The window has no standard error: a folder it could not read is a line
// of its own after the last table line, in dbfcheck's words.
void MainWindowTest::anUnreadableFolderIsALineAtTheEnd() {
  ScratchDir dir;
  dir.Write("a.dbf", BadCountTable());
  // A folder whose path would pass PATH_MAX: no path the run names may.
  vorlund::testing::DeepTreeRoot root(dir.path());
  QVERIFY(root.fd() >= 0);
  const int deep = vorlund::testing::MakeNested(root.fd(), std::string(250, 'd'),
                                                PATH_MAX / 251 + 1);
  QVERIFY(deep >= 0);
  ::close(deep);
  form_->ebxDir->setText(QString::fromLocal8Bit(dir.path()));
  form_->cbxSubDirs->setChecked(true);
  ShowAndActivate();
  QTest::mouseClick(form_->btnGo, Qt::LeftButton);
  const QStringList lines = ShownLines(*form_->mmoErrs);
  QCOMPARE(lines.size(), 5);
  QCOMPARE(lines[2], QStringLiteral("a.dbf        Recs is 5, s/b 0"));
  QVERIFY2(lines[3].startsWith(QStringLiteral("cannot read directory ") +
                               QString::fromLocal8Bit(dir.path()) + "/ddd"),
           qPrintable(lines[3]));
  QVERIFY2(lines[3].endsWith(QStringLiteral(": File name too long")),
           qPrintable(lines[3]));
  QCOMPARE(lines[4], QStringLiteral("Checked 1 files..."));
}

void MainWindowTest::controlsAreDisabledOnlyDuringTheRun() {
  ScratchDir dir;
  MakeMixedTree(dir);
  form_->ebxDir->setText(QString::fromLocal8Bit(dir.path()));
  form_->cbxSubDirs->setChecked(true);
  ShowAndActivate();

  struct Seen {
    bool go, sub_dirs, rep_only, dir_box, open, list, running;
  };
  std::vector<Seen> seen;
  form_->SetPumpObserver([&](const vorlund::Progress&) {
    seen.push_back({form_->btnGo->isEnabled(), form_->cbxSubDirs->isEnabled(),
                    form_->cbxRepOnly->isEnabled(), form_->ebxDir->isEnabled(),
                    form_->btnOpen->isEnabled(), form_->mmoErrs->isEnabled(),
                    form_->Running()});
  });
  QTest::mouseClick(form_->btnGo, Qt::LeftButton);

  QVERIFY(seen.size() >= 2);  // turns while collecting and while checking
  for (const Seen& s : seen) {
    QVERIFY(!s.go);
    QVERIFY(!s.sub_dirs);
    QVERIFY(!s.rep_only);
    QVERIFY(s.dir_box);
    QVERIFY(s.open);
    QVERIFY(s.list);
    QVERIFY(s.running);
  }
  QVERIFY(form_->btnGo->isEnabled());
  QVERIFY(form_->cbxSubDirs->isEnabled());
  QVERIFY(form_->cbxRepOnly->isEnabled());
  QVERIFY(!form_->Running());
}

void MainWindowTest::anExceptionStillReenablesTheControls() {
  ScratchDir dir;
  MakeMixedTree(dir);
  form_->ebxDir->setText(QString::fromLocal8Bit(dir.path()));
  form_->cbxSubDirs->setChecked(true);
  ShowAndActivate();

  int pumps = 0;
  form_->SetPumpObserver([&](const vorlund::Progress& progress) {
    ++pumps;
    if (progress.checked > 0) throw std::runtime_error("disk on fire");
  });
  QString reported;
  bool enabled_while_reported = false;
  ModalResponder responder({[&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (box != nullptr) reported = box->text();
    enabled_while_reported = form_->btnGo->isEnabled() &&
                             form_->cbxSubDirs->isEnabled() &&
                             form_->cbxRepOnly->isEnabled();
    PressKey(dialog, Qt::Key_Return);
  }});
  QTest::mouseClick(form_->btnGo, Qt::LeftButton);

  QCOMPARE(responder.handled(), 1);
  QCOMPARE(reported, QString("disk on fire"));
  QVERIFY(enabled_while_reported);
  QVERIFY(form_->btnGo->isEnabled());
  QVERIFY(form_->isVisible());
  QVERIFY(!form_->Running());
  // The lines written before the exception are on screen, without a
  // closing line.
  const QStringList lines = ShownLines(*form_->mmoErrs);
  QVERIFY(!lines.isEmpty());
  QVERIFY(!lines.back().startsWith("Checked"));

  // And the next run goes normally.
  form_->SetPumpObserver({});
  QTest::mouseClick(form_->btnGo, Qt::LeftButton);
  QVERIFY(ShownLines(*form_->mmoErrs).back().startsWith("Checked 29 files"));
}

void MainWindowTest::cancelInTheQuestionStopsTheRun() {
  ScratchDir dir;
  for (const char* name : {"a", "b", "c"}) {
    dir.Write(std::string(name) + ".dbf", GoodTable(2, /*flags=*/0));
    dir.Write(std::string(name) + ".cdx", {1, 2, 3});
  }
  form_->ebxDir->setText(QString::fromLocal8Bit(dir.path()));
  form_->cbxRepOnly->setChecked(false);
  ShowAndActivate();

  ModalResponder responder({
      [](QWidget* box) { PressKey(box, Qt::Key_Return); },  // Yes for a
      [](QWidget* box) { PressKey(box, Qt::Key_Escape); },  // Cancel for b
  });
  QTest::mouseClick(form_->btnGo, Qt::LeftButton);

  QCOMPARE(responder.handled(), 2);
  const QStringList lines = ShownLines(*form_->mmoErrs);
  QCOMPARE(lines.size(), 2);
  QVERIFY(lines[0].startsWith("a.dbf "));
  QCOMPARE(lines[1], QString("Checked 2 files..."));
  auto flags = [&](const char* name) {
    return ReadFileBytes(dir.path() + "/" + name + ".dbf")[28];
  };
  QCOMPARE(flags("a"), std::uint8_t{1});
  QCOMPARE(flags("b"), std::uint8_t{0});
  QCOMPARE(flags("c"), std::uint8_t{0});
}

void MainWindowTest::closingTheWindowStopsTheRun() {
  ScratchDir dir;
  for (int i = 10; i < 30; ++i) {
    dir.Write("t" + std::to_string(i) + ".dbf", BadCountTable());
  }
  form_->ebxDir->setText(QString::fromLocal8Bit(dir.path()));
  form_->cbxRepOnly->setChecked(false);
  ShowAndActivate();

  bool closed = false;
  form_->SetPumpObserver([&](const vorlund::Progress& progress) {
    if (progress.checked == 7 && !closed) {
      closed = true;
      QVERIFY(form_->close());
    }
  });
  // As in the program: the click comes from the event loop, and the loop
  // must end once the run has stopped, the window being gone.
  QTimer::singleShot(0, form_.get(), [this] {
    QTest::mouseClick(form_->btnGo, Qt::LeftButton);
  });
  QCOMPARE(ExecWithWatchdog(), 0);

  QVERIFY(closed);
  QVERIFY(!form_->isVisible());
  QVERIFY(!form_->Running());
  QCOMPARE(ShownLines(*form_->mmoErrs).back(), QString("Checked 7 files..."));
  for (int i = 10; i < 30; ++i) {
    const auto bytes =
        ReadFileBytes(dir.path() + "/t" + std::to_string(i) + ".dbf");
    QCOMPARE(CountAt(bytes), i < 17 ? 0 : 5);
  }

  // The request ended with that run: the next one checks every table.
  form_->SetPumpObserver({});
  ShowAndActivate();
  QTest::mouseClick(form_->btnGo, Qt::LeftButton);
  QCOMPARE(ShownLines(*form_->mmoErrs).back(), QString("Checked 20 files..."));
}

// A worker whose request does not come back (a server that stalls): while
// the run waits for that table, the window's events are still handled (its
// timers fire, it repaints), and closing it ends the run once the request
// returns, with no worker left behind.
void MainWindowTest::aHangingWorkerLeavesTheWindowResponsive() {
  using Op = vorlund::testing::FakeFileSystem::Op;
  bool seen = false;
  // A worker reads the table only when it gets there before the run's own
  // thread does; most tries it does.
  for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
    auto owned = std::make_unique<vorlund::testing::FakeFileSystem>();
    vorlund::testing::FakeFileSystem& fs = *owned;
    for (int i = 0; i < 30; ++i) {
      fs.AddFile("D/t" + std::to_string(100 + i) + ".dbf", BadCountTable());
    }
    TForm1 form(std::move(owned));
    form.SetJobs(8);
    form.ebxDir->setText(QStringLiteral("D"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const std::thread::id ui_thread = std::this_thread::get_id();
    std::mutex mu;
    std::condition_variable released_cv;
    bool hanging = false, released = false;
    fs.on_call = [&](Op op, const std::string& path) {
      if (op != Op::kOpen || path != "D/t110.dbf") return;
      if (std::this_thread::get_id() == ui_thread) return;
      std::unique_lock lock(mu);
      hanging = true;
      released_cv.wait(lock, [&] { return released; });
    };
    // The window's own timer, standing for its painting and input.
    int ticks_while_hanging = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      std::lock_guard lock(mu);
      if (hanging && !released) ++ticks_while_hanging;
    });
    ticker.start(5);
    bool closed = false;
    form.SetPumpObserver([&](const vorlund::Progress&) {
      std::lock_guard lock(mu);
      if (!hanging || closed || ticks_while_hanging < 3) return;
      // The run has turned the pump and the timer has fired several times
      // while the worker hung: close, and let the request come back.
      closed = true;
      QTimer::singleShot(0, &form, [&form] { form.close(); });
      released = true;
      released_cv.notify_all();
    });
    QTimer::singleShot(0, &form, [&form] {
      QTest::mouseClick(form.btnGo, Qt::LeftButton);
      // A try whose run never waited ends here.
      if (form.isVisible()) form.close();
    });
    const int threads_before =
        QDir(QStringLiteral("/proc/self/task"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    QCOMPARE(ExecWithWatchdog(), 0);
    fs.on_call = nullptr;
    {
      std::lock_guard lock(mu);
      if (!hanging) continue;  // the run's own thread opened that table
      released = true;
      released_cv.notify_all();
    }
    seen = true;
    QVERIFY(closed);
    QVERIFY(ticks_while_hanging >= 3);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.Running());
    const QStringList lines = ShownLines(*form.mmoErrs);
    QVERIFY(lines.back().startsWith(QStringLiteral("Checked ")));
    QVERIFY(lines.back() != QStringLiteral("Checked 30 files..."));
    QCOMPARE(QDir(QStringLiteral("/proc/self/task"))
                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                 .size(),
             threads_before);
  }
  QVERIFY2(seen, "no worker ever opened the hanging table");
}

// An interrupt from the terminal during a repair: the run stops before its
// next table, as when the window is closed, and the event loop ends; the
// handlers are the process's own again afterwards.
void MainWindowTest::anInterruptClosesTheWindowAsItsCloseButtonDoes() {
  ScratchDir dir;
  for (int i = 10; i < 30; ++i) {
    dir.Write("t" + std::to_string(i) + ".dbf", BadCountTable());
  }
  form_->ebxDir->setText(QString::fromLocal8Bit(dir.path()));
  form_->cbxRepOnly->setChecked(false);
  ShowAndActivate();

  struct sigaction before = {};
  ::sigaction(SIGINT, nullptr, &before);
  {
    vorlund::qt::CloseOnSignals close_on_signals(*form_);
    bool raised = false;
    form_->SetPumpObserver([&](const vorlund::Progress& progress) {
      if (progress.checked == 7 && !raised) {
        raised = true;
        std::raise(SIGINT);
      }
    });
    QTimer::singleShot(0, form_.get(), [this] {
      QTest::mouseClick(form_->btnGo, Qt::LeftButton);
    });
    QCOMPARE(ExecWithWatchdog(), 0);

    QVERIFY(raised);
    QCOMPARE(close_on_signals.signal(), SIGINT);
    QVERIFY(!form_->isVisible());
    QVERIFY(!form_->Running());
    QCOMPARE(ShownLines(*form_->mmoErrs).back(),
             QString("Checked 7 files..."));
    for (int i = 10; i < 30; ++i) {
      const auto bytes =
          ReadFileBytes(dir.path() + "/t" + std::to_string(i) + ".dbf");
      QCOMPARE(CountAt(bytes), i < 17 ? 0 : 5);
    }
  }
  struct sigaction after = {};
  ::sigaction(SIGINT, nullptr, &after);
  QVERIFY(after.sa_handler == before.sa_handler);
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
