#include <windows.h>

#include <atomic>

#include "cli/interrupts.h"

namespace vorlund::cli {
namespace {

// The C runtime's numbers for the events, so that the exit status is
// 128 + n as on POSIX.
constexpr int kInterruptSignal = 2;  // SIGINT: Ctrl-C
constexpr int kBreakSignal = 21;     // SIGBREAK: Ctrl-Break
constexpr int kHangUpSignal = 1;     // the console closed: as SIGHUP

std::atomic<int> g_signal{0};
// The run's thread, whose blocking read of a reply an interrupt cancels.
HANDLE g_run_thread = nullptr;

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return kInterruptSignal;
    case CTRL_BREAK_EVENT:
      return kBreakSignal;
    default:  // the console closed, log-off, shut-down
      return kHangUpSignal;
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) { return HandleConsoleEvent(event); }

}  // namespace

int HandleConsoleEvent(unsigned long event) {
  const int signal = SignalOf(event);
  int none = 0;
  if (!g_signal.compare_exchange_strong(none, signal)) {
    ::ExitProcess(128 + signal);  // the second interrupt: at once
  }
  if (g_run_thread != nullptr) ::CancelSynchronousIo(g_run_thread);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // After a close Windows ends the process as soon as this returns (or a
  // few seconds later at most): wait here while the run's thread finishes
  // its table and its report and ends the process itself.
  ::Sleep(INFINITE);
  return TRUE;
}

void CatchInterrupts() {
  static bool started = false;  // once, as on POSIX
  if (started) return;
  started = true;
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(),
                    ::GetCurrentProcess(), &g_run_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int InterruptSignal() { return g_signal.load(); }

const char* InterruptName(int signal) {
  switch (signal) {
    case kInterruptSignal:
      return "Ctrl-C";
    case kBreakSignal:
      return "Ctrl-Break";
    case kHangUpSignal:
      return "the console closing";
    default:
      return "an interrupt";
  }
}

InputWait WaitForInput(int /*fd*/) {
  // The read itself is the wait: an interrupt cancels it (and Ctrl-C ends
  // a console read anyway), so the reader sees the end of its input and
  // looks at InterruptSignal().
  return g_signal.load() != 0 ? InputWait::kInterrupted : InputWait::kReady;
}

}  // namespace vorlund::cli
