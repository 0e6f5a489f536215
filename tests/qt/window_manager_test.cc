// The window on a real X server with a window manager (scripts/with-xvfb.sh
// --wm): frames, stacking and the keyboard focus as a user meets them, with
// input sent through the X server and the window manager, not to the widgets.

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <optional>

#include "modal_responder.h"
#include "qt/dir_chooser.h"
#include "qt/fMain.h"
#include "qt_test_util.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "x11_tools.h"

using vorlund::testing::BadCountTable;
using vorlund::testing::ClickAt;
using vorlund::testing::CountAt;
using vorlund::testing::ExecWithWatchdog;
using vorlund::testing::FrameOnScreen;
using vorlund::testing::GoodTable;
using vorlund::testing::MakeTable;
using vorlund::testing::ModalResponder;
using vorlund::testing::PressKeys;
using vorlund::testing::Q;
using vorlund::testing::ReadFileBytes;
using vorlund::testing::RunTool;
using vorlund::testing::ScratchDir;
using vorlund::testing::ShownLines;
using vorlund::testing::StackingOrder;
using vorlund::testing::TypeText;
using vorlund::testing::WindowId;

namespace {

// How long to wait for the X server, the window manager and the tools run
// in between: long, as the machine may be busy; a passing wait ends early.
constexpr int kPatience = 20'000;

// Handles events until `done` holds, for at most kPatience of real time.
// (QTRY_* would ask the condition again after it held, and a condition that
// asks the X server can be caught in the middle of a change.)
bool WaitUntil(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, kPatience);
}

// A rectangle's centre may sit half a pixel off the screen's.
bool CentredOn(const QRect& frame, const QRect& screen) {
  const QPoint offset = frame.center() - screen.center();
  return std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
}

QString Describe(const std::optional<QRect>& frame, const QRect& screen) {
  if (!frame) return QStringLiteral("no frame found");
  const QPoint offset = frame->center() - screen.center();
  return QStringLiteral("frame %1,%2 %3x%4 is off centre by %5,%6")
      .arg(frame->x())
      .arg(frame->y())
      .arg(frame->width())
      .arg(frame->height())
      .arg(offset.x())
      .arg(offset.y());
}

// Once the window manager has handled a request of ours (a change in the
// number of desktops), it has handled what came before it: it takes its
// input in order.
bool WindowManagerCaughtUp() {
  static int desktops = 1;
  const QString count = QString::number(++desktops);
  if (!RunTool("wmctrl", {"-n", count})) return false;
  return WaitUntil([&] {
    return RunTool("xprop", {"-root", "-notype", "_NET_NUMBER_OF_DESKTOPS"})
        .value_or("")
        .trimmed()
        .endsWith(" " + count);
  });
}

// The frame of `window` once it is centred on `screen`, or as last seen.
std::optional<QRect> AwaitCentredFrame(QWidget* window, const QRect& screen) {
  std::optional<QRect> frame;
  (void)WaitUntil([&] {
    frame = FrameOnScreen(window);
    return frame && CentredOn(*frame, screen);
  });
  return frame;
}

// Counts the keys released in the application's windows: once a key's
// release has come, its press has been handled.
class KeyCounter : public QObject {
 public:
  KeyCounter() { qApp->installEventFilter(this); }
  int released() const { return released_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease &&
        qobject_cast<QWindow*>(watched) != nullptr &&
        !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
      ++released_;
    }
    return false;
  }

 private:
  int released_ = 0;
};

// A file name's stem of 64 characters, with no blank to break a line at.
std::string LongStem() {
  std::string stem;
  while (stem.size() < 64) stem += "WAREHOUSE_MOVEMENTS_2024_";
  stem.resize(64);
  return stem;
}

QString WithoutBlanks(QString text) {
  text.remove(QRegularExpression(QStringLiteral("\\s")));
  return text;
}

}  // namespace

class WindowManagerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init() { form_ = std::make_unique<TForm1>(); }
  void cleanup() { form_.reset(); }

  void frameIsCentredAndTheInsideKeepsItsSize();
  void questionBoxIsAboveCentredAndShowsALongNameWhole();
  void chooserOpensWithEnterAndTakesTheDirectoryClickedOnce();
  void focusRestsOnTheListAndTypingChangesNothingDuringARun();
  void closingThroughTheWindowManagerStopsTheRun();

 private:
  void ShowAndActivate() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }
  QRect Screen() const { return form_->screen()->availableGeometry(); }

  std::unique_ptr<TForm1> form_;
};

void WindowManagerTest::initTestCase() {
  QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
  // The frames and the stacking below are the window manager's.
  QVERIFY2(RunTool("wmctrl", {"-m"}).has_value(), "no window manager runs");
}

void WindowManagerTest::frameIsCentredAndTheInsideKeepsItsSize() {
  ShowAndActivate();
  const std::optional<QRect> frame = AwaitCentredFrame(form_.get(), Screen());
  QVERIFY2(frame && CentredOn(*frame, Screen()),
           qPrintable(Describe(frame, Screen())));
  // A frame was drawn around the inside, which kept the layout's size.
  QCOMPARE(form_->size(), QSize(315, 374));
  const QRect inside(form_->mapToGlobal(QPoint(0, 0)), form_->size());
  QVERIFY(frame->contains(inside));
  QVERIFY(frame->height() > inside.height());
}

void WindowManagerTest::questionBoxIsAboveCentredAndShowsALongNameWhole() {
  ScratchDir dir;
  const std::string stem = LongStem();
  for (const char* first : {"A", "B"}) {
    dir.Write(first + stem + ".DBF", GoodTable(2, /*flags=*/0));
    dir.Write(first + stem + ".CDX", {1, 2, 3});
  }
  form_->ebxDir->setText(Q(dir.path()));
  ShowAndActivate();
  // Off centre, so that a box centred on its parent would be seen.
  form_->move(Screen().topLeft() + QPoint(20, 30));
  QVERIFY(WaitUntil([&] {
    return FrameOnScreen(form_.get()).value_or(QRect()).topLeft() ==
           Screen().topLeft() + QPoint(20, 30);
  }));

  const QString expected_text =
      Q("File A" + stem + ".DBF has index A" + stem +
        ".CDX that is not 'linked' in the .DBF\nShould I 're-link' them?");
  ModalResponder responder({
      [&](QWidget* box) {
        const std::optional<QRect> frame = AwaitCentredFrame(box, Screen());
        QVERIFY2(frame && CentredOn(*frame, Screen()),
                 qPrintable(Describe(frame, Screen())));
        QVERIFY(Screen().contains(*frame));

        // Above the main window, and still there after a click on it.
        const unsigned long box_id = box->winId();
        const unsigned long main_id = form_->winId();
        QVERIFY(WaitUntil([&] {
          return StackingOrder().indexOf(main_id) >= 0 &&
                 StackingOrder().indexOf(box_id) >
                     StackingOrder().indexOf(main_id);
        }));
        QVERIFY(ClickAt(form_.get(), QPoint(10, 100)));
        QVERIFY(WindowManagerCaughtUp());
        QVERIFY(WaitUntil([&] {
          return StackingOrder().indexOf(main_id) >= 0 &&
                 StackingOrder().indexOf(box_id) >
                     StackingOrder().indexOf(main_id);
        }));

        // The style's own warning sign.
        auto* icon = box->findChild<QLabel*>("icon");
        QVERIFY(icon != nullptr);
        const int size = box->style()->pixelMetric(
            QStyle::PM_MessageBoxIconSize, nullptr, box);
        QCOMPARE(icon->pixmap().toImage(),
                 box->style()
                     ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, box)
                     .pixmap(size, size)
                     .toImage());

        // Every character of the text, and each line (or, where the label
        // wraps, each word) within the label's width.
        auto* text = box->findChild<QLabel*>("text");
        QVERIFY(text != nullptr);
        QCOMPARE(WithoutBlanks(text->text()), WithoutBlanks(expected_text));
        const QFontMetrics metrics(text->font());
        const int room = text->contentsRect().width();
        const QStringList pieces =
            text->wordWrap()
                ? text->text().split(QRegularExpression(QStringLiteral("\\s+")))
                : text->text().split(QLatin1Char('\n'));
        for (const QString& piece : pieces) {
          QVERIFY2(metrics.horizontalAdvance(piece) <= room,
                   qPrintable(QString("\"%1\" is %2 px wide in %3")
                                  .arg(piece)
                                  .arg(metrics.horizontalAdvance(piece))
                                  .arg(room)));
        }
        QVERIFY(box->rect().contains(text->geometry()));

        // The underlined letter alone answers, as on Windows: N is No.
        QVERIFY(QTest::qWaitForWindowActive(box));
        QVERIFY(PressKeys({"n"}));
        QVERIFY(WaitUntil([&] { return !box->isVisible(); }));
      },
      [&](QWidget* box) {
        QVERIFY(QTest::qWaitForWindowActive(box));  // the keys go there
        QVERIFY(PressKeys({"a"}));                  // Yes to All
        QVERIFY(WaitUntil([&] { return !box->isVisible(); }));
      },
  });
  QVERIFY(PressKeys({"Return"}));  // Go has the focus
  (void)WaitUntil([&] { return responder.handled() == 2; });
  QCOMPARE(responder.handled(), 2);
  (void)WaitUntil([&] { return ShownLines(*form_->mmoErrs).size() == 2; });
  QCOMPARE(ShownLines(*form_->mmoErrs).size(), 2);
  const QString b_name = Q("b" + stem + ".dbf").toLower();
  QCOMPARE(ShownLines(*form_->mmoErrs),
           (QStringList{b_name + " RE-LINKED - CDXFlag 0 s/b 1",
                        "Checked 2 files..."}));
}

void WindowManagerTest::chooserOpensWithEnterAndTakesTheDirectoryClickedOnce() {
  ScratchDir dir;
  dir.MakeDir("sub/deeper");
  dir.MakeDir("other");
  const QString start = Q(dir.path());
  form_->ebxDir->setText(start);
  ShowAndActivate();
  form_->btnOpen->setFocus();
  QVERIFY(WaitUntil([&] { return form_->btnOpen->hasFocus(); }));

  const QString cwd = QDir::currentPath();
  ModalResponder responder({[&](QWidget* dialog) {
    auto* chooser = qobject_cast<vorlund::qt::DirChooser*>(dialog);
    QVERIFY(chooser != nullptr);
    // Placed by the window manager and taking input.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QVERIFY(WindowManagerCaughtUp());
    QCOMPARE(chooser->CurrentDirectory(), QDir::toNativeSeparators(start));
    QListWidget* list = chooser->DirectoryList();
    QListWidgetItem* sub = nullptr;
    for (int row = 0; row < list->count(); ++row) {
      if (list->item(row)->text().trimmed() == "sub") sub = list->item(row);
    }
    QVERIFY(sub != nullptr);
    // One click highlights "sub"; it does not open it.
    QVERIFY(ClickAt(list->viewport(), list->visualItemRect(sub).center()));
    (void)WaitUntil([&] { return list->currentItem() == sub; });
    QCOMPARE(list->currentItem(), sub);
    QCOMPARE(chooser->CurrentDirectory(), QDir::toNativeSeparators(start));
    QPushButton* ok = chooser->Buttons()->button(QDialogButtonBox::Ok);
    QVERIFY(ClickAt(ok, ok->rect().center()));
    QVERIFY(WaitUntil([&] { return !dialog->isVisible(); }));
  }});
  // Enter on the focused "..." presses it, as on Windows.
  QVERIFY(PressKeys({"Return"}));
  (void)WaitUntil([&] { return responder.handled() == 1; });
  QCOMPARE(responder.handled(), 1);
  QVERIFY(
      WaitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
  QCOMPARE(form_->ebxDir->text(), QDir::toNativeSeparators(start + "/sub"));
  QCOMPARE(QDir::currentPath(), cwd);
}

void WindowManagerTest::focusRestsOnTheListAndTypingChangesNothingDuringARun() {
  ScratchDir dir;
  for (int i = 10; i < 40; ++i) {
    dir.Write("t" + std::to_string(i) + ".dbf", BadCountTable());
  }
  const QString directory = Q(dir.path());
  form_->ebxDir->setText(directory);
  ShowAndActivate();
  QCOMPARE(QApplication::focusWidget(), form_->btnGo);

  struct State {
    QWidget* focus = nullptr;
    QString box_text;
    int current_row = -2;
    QModelIndexList selected;
    bool operator==(const State&) const = default;
  };
  auto state = [this] {
    return State{QApplication::focusWidget(), form_->ebxDir->text(),
                 form_->mmoErrs->currentIndex().row(),
                 form_->mmoErrs->selectionModel()->selectedRows()};
  };
  KeyCounter keys;
  bool typed = false;
  State before, after;
  form_->SetPumpObserver([&](const vorlund::Progress& progress) {
    if (typed || progress.checked < 7) return;
    typed = true;
    form_->mmoErrs->Flush();  // the lines so far, on screen
    before = state();
    const int released = keys.released();
    // "t" and "1" start lines of the list; in the directory box they would
    // replace a selected path.
    QVERIFY(TypeText("t1"));
    (void)WaitUntil([&] { return keys.released() == released + 2; });
    QCOMPARE(keys.released(), released + 2);
    after = state();
  });
  QVERIFY(PressKeys({"Return"}));  // Go
  (void)WaitUntil([&] {
    return ShownLines(*form_->mmoErrs).value(30) ==
           QString("Checked 30 files...");
  });
  QCOMPARE(ShownLines(*form_->mmoErrs).value(30),
           QString("Checked 30 files..."));

  QVERIFY(typed);
  QCOMPARE(before.focus, form_->mmoErrs);
  QVERIFY(after == before);
  QCOMPARE(form_->ebxDir->text(), directory);

  // At the end the list has the focus, and typing searches it again.
  QCOMPARE(QApplication::focusWidget(), form_->mmoErrs);
  QCOMPARE(form_->mmoErrs->currentIndex().row(), 30);
  const int released = keys.released();
  QVERIFY(TypeText("t"));
  (void)WaitUntil([&] { return keys.released() == released + 1; });
  QCOMPARE(keys.released(), released + 1);
  QCOMPARE(form_->mmoErrs->currentIndex().row(), 0);  // "t10.dbf ..."
}

void WindowManagerTest::closingThroughTheWindowManagerStopsTheRun() {
  ScratchDir dir;
  for (int i = 10; i < 30; ++i) {
    dir.Write("t" + std::to_string(i) + ".dbf", BadCountTable());
  }
  form_->ebxDir->setText(Q(dir.path()));
  form_->cbxRepOnly->setChecked(false);
  ShowAndActivate();

  bool asked = false;
  form_->SetPumpObserver([&](const vorlund::Progress& progress) {
    if (asked || progress.checked != 7) return;
    asked = true;
    // The user's close: the window manager asks the program to close.
    QVERIFY(RunTool("wmctrl", {"-i", "-c", WindowId(form_.get())}));
    QVERIFY(WaitUntil([&] { return !form_->isVisible(); }));
  });
  // As in the program: the key comes through the event loop, which must end
  // once the run has stopped, the window being gone.
  QTimer::singleShot(0, [] { QVERIFY(PressKeys({"Return"})); });
  QCOMPARE(ExecWithWatchdog(), 0);

  QVERIFY(asked);
  QVERIFY(!form_->isVisible());
  QVERIFY(!form_->Running());
  QCOMPARE(ShownLines(*form_->mmoErrs).back(), QString("Checked 7 files..."));
  for (int i = 10; i < 30; ++i) {
    const auto bytes =
        ReadFileBytes(dir.path() + "/t" + std::to_string(i) + ".dbf");
    QCOMPARE(CountAt(bytes), i < 17 ? 0 : 5);
  }
}

QTEST_MAIN(WindowManagerTest)
#include "window_manager_test.moc"
