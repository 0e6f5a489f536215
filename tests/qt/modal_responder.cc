#include "modal_responder.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

namespace vorlund::testing {

ModalResponder::ModalResponder(std::deque<Action> actions)
    : actions_(std::move(actions)) {
  connect(&timer_, &QTimer::timeout, this, &ModalResponder::Poll);
  timer_.start(10);
}

void ModalResponder::Poll() {
  QWidget* dialog = QApplication::activeModalWidget();
  // A dialog already answered may still be closing; a new one can be built
  // where the old one lay, which is why the old one is watched by QPointer.
  if (dialog == nullptr || !dialog->isVisible() || dialog == last_.data()) {
    return;
  }
  if (actions_.empty()) return;
  last_ = dialog;
  Action action = std::move(actions_.front());
  actions_.pop_front();
  ++handled_;
  if (actions_.empty()) timer_.stop();
  action(dialog);
  // An action that failed before closing its dialog would leave the test
  // waiting in exec() for ever: close the dialog for it.
  if (QTest::currentTestFailed() && last_ && last_->isVisible()) {
    if (auto* box = qobject_cast<QDialog*>(last_.data())) box->reject();
  }
}

void PressKey(QWidget* dialog, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = dialog->focusWidget();
  QTest::keyClick(target != nullptr ? target : dialog, key, modifiers);
}

}  // namespace vorlund::testing
