// The re-link question box: its buttons, their order and the replies.

#include "qt/relink_box.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>

#include "modal_responder.h"
#include "qt/results_list.h"
#include "qt_test_util.h"

using vorlund::Answer;
using vorlund::qt::BoxQuestion;
using vorlund::qt::RelinkBox;
using vorlund::testing::ModalResponder;
using vorlund::testing::PressKey;

// Lets a ModalResponder::Action, a std::function, sit in a QTest data column, so that replies_data
// can store it with addColumn and replies can read it back with QFETCH.
Q_DECLARE_METATYPE(vorlund::testing::ModalResponder::Action)

namespace {

// Two sentences joined by one line break; looksLikeAWarningWithFiveButtonsInOrder expects the text
// label to show it unchanged.
const QString kText =
    "File ORDERS.DBF has index ORDERS.CDX that is not 'linked' in the .DBF\n"
    "Should I 're-link' them?";

// The box's buttons as they stand on screen, left to right.
QList<QPushButton*> ButtonsLeftToRight(QWidget* box) {
  // Each x is mapped into the box's own coordinates, because buttons inside nested widgets report
  // x relative to their own parents and could not be compared directly.
  QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
  std::sort(buttons.begin(), buttons.end(), [box](QWidget* a, QWidget* b) {
    return a->mapTo(box, QPoint(0, 0)).x() < b->mapTo(box, QPoint(0, 0)).x();
  });
  return buttons;
}

// Matches the caption exactly, including the & that marks the mnemonic, so callers pass "&Yes",
// not "Yes"; returns nullptr when no button has that caption.
QPushButton* ButtonWithText(QWidget* box, const QString& text) {
  for (QPushButton* button : box->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

}  // namespace

class RelinkBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void looksLikeAWarningWithFiveButtonsInOrder();
  void replies_data();
  void replies();
  void nameWiderThanTheScreenBreaksWithinIt();
  void questionShowsTheLinesSoFarAndBreaksTheLine();
};

void RelinkBoxTest::looksLikeAWarningWithFiveButtonsInOrder() {
  RelinkBox box(kText);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));

  QCOMPARE(box.windowTitle(), QString("Warning"));
  auto* icon = box.findChild<QLabel*>("icon");
  QVERIFY(icon != nullptr);
  QVERIFY(!icon->pixmap().isNull());
  auto* text = box.findChild<QLabel*>("text");
  QVERIFY(text != nullptr);
  QCOMPARE(text->text(), kText);

  QStringList order;
  // Starts at -1 so that a first button at x 0 still passes the no-overlap check.
  int previous_right = -1;
  for (QPushButton* button : ButtonsLeftToRight(&box)) {
    order << button->text();
    const QRect r(button->mapTo(&box, QPoint(0, 0)), button->size());
    QVERIFY2(r.left() > previous_right,
             qPrintable(button->text()));  // no overlap
    previous_right = r.right();
    // Only Yes is the default, which is why a bare Enter answers 6, while Tab then Enter answers 7
    // from the focused No.
    QCOMPARE(button->isDefault(), button->text() == "&Yes");
  }
  QCOMPARE(order,
           (QStringList{"&Yes", "&No", "Cancel", "N&o to All", "Yes to &All"}));
}

void RelinkBoxTest::replies_data() {
  // Each row gives an action that answers the open box and the integer value the returned Answer
  // must have.
  QTest::addColumn<ModalResponder::Action>("action");
  QTest::addColumn<int>("code");

  // The lambda keeps only the caption's pointer, which is a string literal and lives for the whole
  // program.
  auto click = [](const char* caption) {
    return ModalResponder::Action([caption](QWidget* box) {
      QPushButton* button = ButtonWithText(box, caption);
      QVERIFY(button != nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
    });
  };
  auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return ModalResponder::Action(
        [k, modifiers](QWidget* box) { PressKey(box, k, modifiers); });
  };
  // Each answer has one code, and every way of giving it must produce that code: Yes 6, No 7,
  // Cancel 2, No to All 9, Yes to All 10.
  QTest::newRow("click Yes") << click("&Yes") << 6;
  QTest::newRow("click No") << click("&No") << 7;
  QTest::newRow("click Cancel") << click("Cancel") << 2;
  QTest::newRow("click No to All") << click("N&o to All") << 9;
  QTest::newRow("click Yes to All") << click("Yes to &All") << 10;
  QTest::newRow("Enter") << key(Qt::Key_Return) << 6;
  QTest::newRow("Escape") << key(Qt::Key_Escape) << 2;
  // N belongs to No alone, because No to All's mnemonic is o; Alt+O gives 9.
  QTest::newRow("Alt+N") << key(Qt::Key_N, Qt::AltModifier) << 7;
  QTest::newRow("Alt+O") << key(Qt::Key_O, Qt::AltModifier) << 9;
  QTest::newRow("Alt+A") << key(Qt::Key_A, Qt::AltModifier) << 10;
  // The underlined letter answers by itself too, as on Windows.
  QTest::newRow("Y") << key(Qt::Key_Y) << 6;
  QTest::newRow("N") << key(Qt::Key_N) << 7;
  QTest::newRow("O") << key(Qt::Key_O) << 9;
  QTest::newRow("A") << key(Qt::Key_A) << 10;
  QTest::newRow("Shift+A") << key(Qt::Key_A, Qt::ShiftModifier) << 10;
  // A letter no button has does nothing; Ctrl+N is not N.
  QTest::newRow("C, Ctrl+N, then Escape")
      << ModalResponder::Action([](QWidget* box) {
           PressKey(box, Qt::Key_C);
           PressKey(box, Qt::Key_N, Qt::ControlModifier);
           QVERIFY(box->isVisible());
           PressKey(box, Qt::Key_Escape);
         })
      << 2;
  // Closing the box from its frame gives the same reply as Cancel and Escape.
  QTest::newRow("close button")
      << ModalResponder::Action([](QWidget* box) { box->close(); }) << 2;
  // Tab moves to No, and Enter then presses the focused button.
  QTest::newRow("Tab, Enter") << ModalResponder::Action([](QWidget* box) {
    PressKey(box, Qt::Key_Tab);
    PressKey(box, Qt::Key_Return);
  }) << 7;
}

void RelinkBoxTest::replies() {
  QFETCH(ModalResponder::Action, action);
  QFETCH(int, code);
  // The action is captured by reference; it runs from the responder's timer inside Ask's modal
  // loop, while this frame is still alive.
  ModalResponder responder({[&action](QWidget* box) {
    action(box);
    // A mnemonic clicks a moment later, the button shown pressed meanwhile.
    // Failing, the responder closes the box, and the test goes on.
    QVERIFY2(QTest::qWaitFor([box] { return !box->isVisible(); }),
             "the box is still open");
  }});
  RelinkBox box(kText);
  // Blocks in the box's own event loop until the responder's action closes it.
  const Answer answer = box.Ask();
  QCOMPARE(responder.handled(), 1);
  QCOMPARE(static_cast<int>(answer), code);
}

// A name wider than the screen: the box grows to the screen's width, no
// further, and the name breaks into lines that each fit.
void RelinkBoxTest::nameWiderThanTheScreenBreaksWithinIt() {
  // Four hundred W's with no spaces leave no word boundary, so any break must fall inside the
  // name.
  const QString name = QString(400, QLatin1Char('W')) + ".DBF";
  const QString text = "File " + name + " has index\nShould I 're-link' them?";
  RelinkBox box(text);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));

  const QRect screen = box.screen()->availableGeometry();
  QVERIFY(box.frameGeometry().width() <= screen.width());
  auto* label = box.findChild<QLabel*>("text");
  const QStringList lines = label->text().split('\n');
  // The name alone must take at least two lines, making more than the three that word breaking
  // could give.
  QVERIFY(lines.size() > 3);
  const QFontMetrics metrics(label->font());
  for (const QString& line : lines) {
    QVERIFY2(metrics.horizontalAdvance(line) <= label->contentsRect().width(),
             qPrintable(line));
  }
  // Removing breaks and spaces compares only the characters, so lines may be broken anywhere but
  // no character may be lost or added.
  QCOMPARE(QString(label->text()).remove('\n').remove(' '),
           QString(text).remove('\n').remove(' '));
}

void RelinkBoxTest::questionShowsTheLinesSoFarAndBreaksTheLine() {
  // One selected line already stands in the list, so the test can see what the list holds while
  // the question is open.
  vorlund::qt::ResultsList list;
  list.show();
  list.Append("before the question");
  list.Select(0);

  QString shown_text;
  int rows_behind = -1;
  ModalResponder responder({[&](QWidget* box) {
    shown_text = box->findChild<QLabel*>("text")->text();
    rows_behind = list.model()->rowCount();
    QTest::mouseClick(ButtonWithText(box, "N&o to All"), Qt::LeftButton);
  }});
  BoxQuestion question(nullptr, list);
  // The question arrives with "\r\n"; the box must show a single "\n" in its place.
  const Answer answer = question.Ask("File A.DBF has index\r\nShould I?");

  QCOMPARE(answer, Answer::kNoToAll);
  QCOMPARE(shown_text, QString("File A.DBF has index\nShould I?"));
  // While the box was open the list still held only its one earlier line.
  QCOMPARE(rows_behind, 1);
}

QTEST_MAIN(RelinkBoxTest)
#include "relink_box_test.moc"
