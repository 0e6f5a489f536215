#ifndef VORLUND_TESTS_SUPPORT_RUN_PROGRAM_H_
#define VORLUND_TESTS_SUPPORT_RUN_PROGRAM_H_

// Runs a program to its end, the way a script would: standard input from a
// file (so never a terminal), both outputs captured.

#include <string>
#include <vector>

namespace vorlund::testing {

struct ProgramResult {
  int status = -1;  // the exit code, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `argv[0]` is looked up in PATH when it holds no '/'.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::string& cwd, const std::string& input = "");

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_RUN_PROGRAM_H_
