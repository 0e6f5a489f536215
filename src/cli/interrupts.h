#ifndef VORLUND_CLI_INTERRUPTS_H_
#define VORLUND_CLI_INTERRUPTS_H_

// Interrupts of a dbfcheck run: SIGINT, SIGTERM and SIGHUP on POSIX;
// Ctrl-C, Ctrl-Break and closing the console on Windows. The first one is
// only noted: the run finishes the table in hand (a table is never left
// with one of its writes made and the other not), stops before the next
// one as after Cancel, and writes its report. A second one ends the
// process at once.
//
// The handler does nothing but note the interrupt; the run looks at it in
// its own thread, between tables and while it waits for a reply.

namespace vorlund::cli {

// Starts catching the interrupts; later calls do nothing. dbfcheck calls
// it first thing, so that no interrupt finds the process without it. An
// interrupt that was ignored when the program started (nohup, a background job
// of a script) stays ignored.
void CatchInterrupts();

// The number of the first interrupt caught, or 0: the signal on POSIX;
// on Windows 2 for Ctrl-C, 21 for Ctrl-Break (the C runtime's SIGINT and
// SIGBREAK) and 1 for the console closing, as a hang-up does on POSIX.
int InterruptSignal();

// "SIGINT", "SIGTERM", ... for messages.
const char* InterruptName(int signal);

enum class InputWait { kReady, kInterrupted };

#if defined(_WIN32)
// What the console-event handler does with `event` (CTRL_C_EVENT and so
// on); Windows calls it on a thread of its own. Tests call it directly, as
// nothing here can make Windows send an event to a process without a
// console.
int HandleConsoleEvent(unsigned long event);
#endif

// Waits until the file descriptor `fd` has input to read (or its end, or
// an error), or an interrupt comes. Never misses an interrupt that comes
// just before the wait.
InputWait WaitForInput(int fd);

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_INTERRUPTS_H_
