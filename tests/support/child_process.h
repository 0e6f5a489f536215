#ifndef VORLUND_TESTS_SUPPORT_CHILD_PROCESS_H_
#define VORLUND_TESTS_SUPPORT_CHILD_PROCESS_H_

// A program running beside the test (POSIX): its standard input and error
// are pipes the test holds, its standard output a file. For tests that
// watch a run and signal it at a known point: when it has asked its
// question, or while it is held writing to a full standard error.
//
// Every wait gives up after a minute, so that a fault shows as a failed
// test rather than a hung one; the times are never what is tested.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace vorlund::testing {

class ChildProcess {
 public:
  struct Setup {
    std::string cwd = "/";
    // Fill the standard-error pipe before the start, so that the program's
    // first write there waits until the test reads.
    bool stall_errors = false;
    std::function<void()> in_child;  // just before the program starts
  };

  ChildProcess(const std::vector<std::string>& argv, const Setup& setup);
  ~ChildProcess();  // ends the program if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Reads standard error until `text` appears in what was read; false when
  // the program ended first (or a minute went by).
  bool ReadErrorsUntil(const std::string& text);
  // What the program wrote on standard error so far (without the filler
  // of stall_errors).
  const std::string& errors() const { return errors_; }

  void Signal(int signal) const;
  void WriteInput(const std::string& text) const;

  // Waits until the program is blocked in a write to file descriptor `fd`.
  bool WaitUntilWritingTo(int fd) const;
  // Waits until the program has a handler for `signal` no longer: it
  // caught it (the handler lets the next one end the process).
  bool WaitUntilNotCatching(int signal) const;

  struct Ending {
    bool exited = false;
    int status = -1;  // when exited
    int signal = 0;   // when ended by a signal
  };
  // Closes standard input, reads standard error to its end and waits for
  // the program to end.
  Ending Wait();

  std::string Output() const;  // standard output so far

 private:
  bool Running() const;
  // Reads what standard error holds, waiting for it until `give_up`;
  // false at its end or when the time is up.
  bool ReadMoreErrors(std::chrono::steady_clock::time_point give_up);

  ScratchDir io_;
  std::string out_path_;
  pid_t pid_ = -1;
  int input_ = -1;
  int errors_fd_ = -1;
  std::size_t filler_left_ = 0;  // bytes of filler still in the pipe
  std::string errors_;
  bool reaped_ = false;
  Ending ending_;
};

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_CHILD_PROCESS_H_
