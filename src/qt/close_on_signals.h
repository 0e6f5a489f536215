#ifndef VORLUND_QT_CLOSE_ON_SIGNALS_H_
#define VORLUND_QT_CLOSE_ON_SIGNALS_H_

// An interrupt from the terminal the window was started from (Ctrl-C), a
// hang-up or a request to end (SIGTERM) closes the window as its close
// button does: a run stops before its next table, with its closing line
// and its workers ended, and the program ends. The signal's handler only
// writes to a pipe; the window hears of it at the next turn of the event
// loop, or of a run's event pump. A second such signal, while the first is
// still being dealt with, ends the program at once, as it would have
// without the window's say.

#include <QObject>
#include <csignal>

QT_BEGIN_NAMESPACE
class QSocketNotifier;
class QWidget;
QT_END_NAMESPACE

namespace vorlund::qt {

class CloseOnSignals : public QObject {
 public:
  // One at a time in a process.
  explicit CloseOnSignals(QWidget& window);
  // Puts back the handlers there were before.
  ~CloseOnSignals() override;
  CloseOnSignals(const CloseOnSignals&) = delete;
  CloseOnSignals& operator=(const CloseOnSignals&) = delete;

  // The last signal that asked to close, 0 for none.
  int signal() const { return signal_; }

 private:
  void Heard();

  QWidget& window_;
  QSocketNotifier* notifier_ = nullptr;
  int signal_ = 0;
  struct sigaction before_[3];
};

}  // namespace vorlund::qt

#endif  // VORLUND_QT_CLOSE_ON_SIGNALS_H_
