#include "qt/close_on_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>

namespace vorlund::qt {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe the handler writes to: [0] read by the window, [1] written by
// the handler.
int g_pipe[2] = {-1, -1};

extern "C" void WriteSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  // Nothing to do if the pipe is full: the window has a signal to hear.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

CloseOnSignals::CloseOnSignals(QWidget& window) : window_(window) {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;  // the signals keep their usual effect
  }
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this,
          &CloseOnSignals::Heard);
  struct sigaction action = {};
  action.sa_handler = WriteSignal;
  sigemptyset(&action.sa_mask);
  // Once: a second signal finds the usual effect back, and ends the
  // program at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &before_[i]);
}

CloseOnSignals::~CloseOnSignals() {
  if (g_pipe[0] < 0) return;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &before_[i], nullptr);
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void CloseOnSignals::Heard() {
  unsigned char byte = 0;
  while (::read(g_pipe[0], &byte, 1) == 1) signal_ = byte;
  window_.close();
}

}  // namespace vorlund::qt
