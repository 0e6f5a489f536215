#include <poll.h>
#include <signal.h>

#include <cerrno>

#include "cli/interrupts.h"

namespace vorlund::cli {
namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCount = sizeof kInterrupts / sizeof kInterrupts[0];

volatile sig_atomic_t g_signal = 0;
// Which of kInterrupts have the handler; set before it is installed.
volatile sig_atomic_t g_caught[kCount] = {};

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kInterrupts) sigaddset(&set, s);
  return set;
}

extern "C" void OnInterrupt(int signal) {
  g_signal = signal;
  // From now on an interrupt does what it does by default: it ends the
  // process. (While this runs the others are blocked; one that came in the
  // meantime is delivered, and ends the process, when it returns.)
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  for (int i = 0; i < kCount; ++i) {
    if (g_caught[i]) ::sigaction(kInterrupts[i], &default_action, nullptr);
  }
}

}  // namespace

void CatchInterrupts() {
  // Once: again, it would take an interrupt already noted (whose handler
  // has been let go) for one to catch.
  static bool started = false;
  if (started) return;
  started = true;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_mask = InterruptSet();
  // Reads and writes of tables and of the report carry on as if nothing
  // had happened; only the wait for a reply is cut short (WaitForInput).
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kCount; ++i) {
    struct sigaction old;
    if (::sigaction(kInterrupts[i], nullptr, &old) != 0 ||
        old.sa_handler == SIG_IGN) {
      continue;
    }
    g_caught[i] = 1;
    ::sigaction(kInterrupts[i], &action, nullptr);
  }
}

int InterruptSignal() { return g_signal; }

const char* InterruptName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

InputWait WaitForInput(int fd) {
  // The interrupts are blocked from the look at the flag until ppoll
  // unblocks them atomically: one that comes in between cuts the wait
  // short instead of being noted too late.
  const sigset_t interrupts = InterruptSet();
  sigset_t during_wait;
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &during_wait);
  InputWait result = InputWait::kReady;
  for (;;) {
    if (g_signal != 0) {
      result = InputWait::kInterrupted;
      break;
    }
    struct pollfd input = {fd, POLLIN, 0};
    if (::ppoll(&input, 1, nullptr, &during_wait) >= 0 || errno != EINTR) {
      break;  // input, its end or an error: the read that follows says which
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &during_wait, nullptr);
  return result;
}

}  // namespace vorlund::cli
