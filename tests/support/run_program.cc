/*
 * Runs a program in a forked child with standard input read from a scratch file and both outputs
 * written to scratch files, then waits for it and reads the outputs back. All three files live in
 * one scratch directory that is removed when the call returns.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/scratch_dir.h"

namespace vorlund::testing {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ProgramResult RunProgram(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& input,
                         const std::function<void()>& in_child) {
  ScratchDir io;
  const std::string in = io.Write("in", {input.begin(), input.end()});
  const std::string out = io.path() + "/out", err = io.path() + "/err";
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into argv_strings, which must outlive execvp. The closing nullptr ends the
  // list, as execvp requires.
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Exit status 127 here and after a failed exec lets the parent tell a child that never ran the
    // program, usually with empty output.
    if (::chdir(cwd.c_str()) != 0) _exit(127);
    ::dup2(::open(in.c_str(), O_RDONLY), 0);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    if (in_child) in_child();
    ::execvp(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ProgramResult r;
  // A child ended by a signal reports -1 rather than a status.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

}  // namespace vorlund::testing
