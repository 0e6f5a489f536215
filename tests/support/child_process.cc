/*
 * Runs a program with fork and execvp. Its standard input is a pipe the test writes, its standard
 * output a file in a scratch directory, and its standard error a pipe the test drains into
 * errors_. The waits poll the child's /proc files or its error pipe against deadlines of
 * kPatience, so a stuck program fails the test instead of hanging it. Wait closes input, drains
 * standard error, reaps the child and records how it ended. Once reaped_ is set, Signal and
 * Running do nothing and the destructor kills nothing. The stall_errors filler is counted in
 * filler_left_ and dropped from the front of what is read.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vorlund::testing {
namespace {

constexpr auto kPatience = std::chrono::minutes(1);

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls `condition` until it holds or kPatience has gone by.
bool Eventually(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    // The deadline is checked only after the condition fails, so a condition already true returns
    // true even late; tries are 5 ms apart.
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const Setup& setup) {
  out_path_ = io_.path() + "/out";
  int in_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the test's pipe ends out of the program after exec; the dup2 copies in the
  // child do not carry the flag. On failure pid_ stays -1, so Signal, Running and the destructor's
  // kill do nothing.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    return;
  }
  if (setup.stall_errors) {
    // The smallest pipe the system allows, filled to the brim.
    ::fcntl(err_pipe[1], F_SETPIPE_SZ, 4096);
    const int flags = ::fcntl(err_pipe[1], F_GETFL);
    ::fcntl(err_pipe[1], F_SETFL, flags | O_NONBLOCK);
    const char filler[512] = {};
    // With O_NONBLOCK the loop stops at the first write that would block, leaving the pipe full;
    // every byte written is counted so ReadMoreErrors can drop it.
    for (ssize_t n; (n = ::write(err_pipe[1], filler, sizeof filler)) > 0;) {
      filler_left_ += static_cast<std::size_t>(n);
    }
    ::fcntl(err_pipe[1], F_SETFL, flags);
  }
  // Copied so that c_args can point at writable buffers, as execvp's char* array needs.
  std::vector<std::string> args = argv;
  std::vector<char*> c_args;
  for (auto& a : args) c_args.push_back(a.data());
  c_args.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    // In the child, the output file is opened before the chdir, so a relative out_path_ still
    // names the scratch file; status 127 marks a failed setup or exec.
    const int out =
        ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(setup.cwd.c_str()) != 0 || out < 0) _exit(127);
    ::dup2(in_pipe[0], 0);
    ::dup2(out, 1);
    ::dup2(err_pipe[1], 2);
    ::close(out);
    if (setup.in_child) setup.in_child();
    ::execvp(c_args[0], c_args.data());
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(err_pipe[1]);
  // The parent keeps only the write end of input and the read end of errors; closing the other
  // ends lets a read of errors see end of file once the program closes standard error.
  input_ = in_pipe[1];
  errors_fd_ = err_pipe[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) ::close(input_);
  if (errors_fd_ >= 0) ::close(errors_fd_);
}

bool ChildProcess::ReadMoreErrors(
    std::chrono::steady_clock::time_point give_up) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      give_up - std::chrono::steady_clock::now());
  struct pollfd p = {errors_fd_, POLLIN, 0};
  if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
    return false;
  }
  char buffer[4096];
  const ssize_t n = ::read(errors_fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  // The filler sits at the front of the pipe. Example: with 4096 filler bytes left, a read of 4200
  // keeps the last 104 and leaves filler_left_ at 0.
  const std::size_t skip = std::min(filler_left_, static_cast<std::size_t>(n));
  filler_left_ -= skip;
  errors_.append(buffer + skip, static_cast<std::size_t>(n) - skip);
  return true;
}

bool ChildProcess::ReadErrorsUntil(const std::string& text) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  // Searches all of errors_ each round, so text split across two reads is still found.
  while (errors_.find(text) == std::string::npos) {
    if (!ReadMoreErrors(give_up)) return false;
  }
  return true;
}

void ChildProcess::Signal(int signal) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

void ChildProcess::WriteInput(const std::string& text) const {
  // The result is ignored: a short or failed write is neither retried nor reported.
  if (input_ >= 0) (void)!::write(input_, text.data(), text.size());
}

bool ChildProcess::Running() const {
  if (pid_ <= 0 || reaped_) return false;
  siginfo_t info = {};
  // WNOWAIT: looks without reaping, so that Wait() still can.
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info,
                  WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

bool ChildProcess::WaitUntilWritingTo(int fd) const {
  // /proc/PID/syscall: the number of the call the process is blocked in,
  // then its arguments in hexadecimal.
  const std::string blocked =
      std::to_string(SYS_write) + " 0x" + std::to_string(fd) + " ";
  const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  return Eventually([&] {
           return !Running() || ReadText(path).rfind(blocked, 0) == 0;
         }) &&
         Running();
}

bool ChildProcess::WaitUntilNotCatching(int signal) const {
  const std::string path = "/proc/" + std::to_string(pid_) + "/status";
  return Eventually([&] {
    const std::string status = ReadText(path);
    // SigCgt is a hexadecimal mask of handled signals, bit signal-1 for each. Example: SIGINT (2)
    // is 0x2. A missing field counts as not catching.
    const size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return true;
    const unsigned long long caught =
        std::stoull(status.substr(at + 7), nullptr, 16);
    return (caught & (1ULL << (signal - 1))) == 0;
  });
}

ChildProcess::Ending ChildProcess::Wait() {
  if (reaped_) return ending_;
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  // Whatever it still writes is read, or it could wait on a full pipe.
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (ReadMoreErrors(give_up)) {
  }
  int wstatus = 0;
  // A program still running after kPatience is killed, so its ending then shows SIGKILL.
  if (!Eventually([&] { return ::waitpid(pid_, &wstatus, WNOHANG) == pid_; })) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &wstatus, 0);
  }
  reaped_ = true;
  ending_.exited = WIFEXITED(wstatus);
  ending_.status = ending_.exited ? WEXITSTATUS(wstatus) : -1;
  ending_.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  return ending_;
}

// Read from the file, so it gives all output written so far, even while the program runs.
std::string ChildProcess::Output() const { return ReadText(out_path_); }

}  // namespace vorlund::testing
