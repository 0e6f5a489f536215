#ifndef VORLUND_TESTS_SUPPORT_RUN_PROGRAM_H_
#define VORLUND_TESTS_SUPPORT_RUN_PROGRAM_H_

// Runs a built program as a child process, for end-to-end tests (POSIX).

#include <functional>
#include <string>
#include <vector>

namespace vorlund::testing {

struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` (looked up in PATH when it holds no '/') with `args` in `cwd`,
// with `input` on standard input (a file, so never a terminal) and both outputs
// captured. `in_child`, when given, runs in the child just before the program
// starts (to set a limit, say).
ProgramResult RunProgram(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& input = "",
                         const std::function<void()>& in_child = nullptr);

// The same with the program as argv[0].
inline ProgramResult RunProgram(const std::vector<std::string>& argv,
                                const std::string& cwd,
                                const std::string& input = "") {
  return RunProgram(argv.at(0), {argv.begin() + 1, argv.end()}, cwd, input);
}

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_RUN_PROGRAM_H_
