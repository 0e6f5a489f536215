#ifndef VORLUND_TESTS_QT_MODAL_RESPONDER_H_
#define VORLUND_TESTS_QT_MODAL_RESPONDER_H_

// Answers modal dialogs for a test. While the code under test sits in a
// dialog's exec(), a timer finds QApplication::activeModalWidget() and hands
// it to the next action, which reads it and closes it (with a key, a click).

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

namespace vorlund::testing {

class ModalResponder : public QObject {
 public:
  using Action = std::function<void(QWidget* dialog)>;

  // One action per dialog, in the order the dialogs open.
  explicit ModalResponder(std::deque<Action> actions);

  int handled() const { return handled_; }
  int pending() const { return static_cast<int>(actions_.size()); }

 private:
  void Poll();

  std::deque<Action> actions_;
  QPointer<QWidget> last_;  // the dialog just handled, until it goes
  QTimer timer_;
  int handled_ = 0;
};

// Sends a key press and release to whatever has the focus inside `dialog`.
void PressKey(QWidget* dialog, Qt::Key key,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_QT_MODAL_RESPONDER_H_
