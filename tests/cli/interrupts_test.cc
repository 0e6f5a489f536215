// The interrupts as the run's services see them: the first one noted, the
// run asked to stop and the question cancelled without reading a reply;
// the second one ending the process at once. Each case runs in a process
// of its own (a death test), as an interrupt cannot be taken back.
//
// POSIX raises the signals; on Windows the console-event handler is
// called directly, on a thread of its own as Windows calls it, since
// nothing here can make Windows send an event to a process without a
// console.

#include "cli/interrupts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/terminal.h"
#include "support/capture_file.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#endif

namespace vorlund::cli {
namespace {

#if defined(_WIN32)
constexpr int kInterrupt = 2;  // Ctrl-C, numbered as the runtime's SIGINT

// Sends `event` as Windows does, and waits until it has been noted.
void Send(unsigned long event) {
  std::thread([event] { HandleConsoleEvent(event); }).detach();
  while (InterruptSignal() == 0) ::Sleep(1);
}
void Interrupt() { Send(CTRL_C_EVENT); }
int Descriptor(std::FILE* file) { return _fileno(file); }
#else
constexpr int kInterrupt = SIGINT;
void Interrupt() { ::raise(SIGINT); }
int Descriptor(std::FILE* file) { return fileno(file); }
#endif

// Exits with the interrupt noted when the run would stop and the question
// is cancelled though a reply is waiting; with 99 otherwise.
void InterruptThenAsk() {
  CatchInterrupts();
  testing::CaptureFile in, err, out_file;
  std::fputs("y\n", in.get());
  std::fflush(in.get());
  std::rewind(in.get());
  ProgressLine progress(err.get(), false);
  ReportStream out(out_file.get());
  ProgressPump pump(progress, out);
  PromptQuestion question(Descriptor(in.get()), err.get(), out, progress);
  if (pump.StopRequested() || InterruptSignal() != 0) std::exit(98);
  Interrupt();
  const bool stops = pump.StopRequested();
  const bool cancelled = question.Ask("Should I?") == Answer::kCancel;
  std::exit(stops && cancelled && err.Text().empty() ? InterruptSignal() : 99);
}

TEST(InterruptsDeathTest, FirstIsNotedStopsTheRunAndCancelsTheQuestion) {
  EXPECT_EXIT(InterruptThenAsk(), ::testing::ExitedWithCode(kInterrupt), "");
}

void InterruptTwice() {
  CatchInterrupts();
  Interrupt();
  if (InterruptSignal() != kInterrupt) std::exit(98);
#if defined(_WIN32)
  HandleConsoleEvent(CTRL_BREAK_EVENT);
#else
  ::raise(SIGTERM);
#endif
  std::exit(99);  // not reached
}

TEST(InterruptsDeathTest, SecondEndsTheProcessAtOnce) {
#if defined(_WIN32)
  EXPECT_EXIT(InterruptTwice(), ::testing::ExitedWithCode(128 + 21), "");
#else
  EXPECT_EXIT(InterruptTwice(), ::testing::KilledBySignal(SIGTERM), "");
#endif
}

#if defined(_WIN32)
void SendAndExit(unsigned long event) {
  CatchInterrupts();
  Send(event);  // a close keeps its thread waiting: the run ends the process
  std::exit(InterruptSignal());
}

TEST(InterruptsDeathTest, ConsoleEventsAreNumberedAsTheRuntimeSignals) {
  EXPECT_EXIT(SendAndExit(CTRL_C_EVENT), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(SendAndExit(CTRL_BREAK_EVENT), ::testing::ExitedWithCode(21), "");
  EXPECT_EXIT(SendAndExit(CTRL_CLOSE_EVENT), ::testing::ExitedWithCode(1), "");
}
#endif

}  // namespace
}  // namespace vorlund::cli
