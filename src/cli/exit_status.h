#ifndef VORLUND_CLI_EXIT_STATUS_H_
#define VORLUND_CLI_EXIT_STATUS_H_

#include <algorithm>

namespace vorlund::cli {

// When several apply, the highest wins (see WorstStatus).
enum ExitStatus {
  kExitClean = 0,         // no table line was written
  kExitFindings = 1,      // at least one table line was written
  kExitUsage = 2,         // bad arguments, or DIRECTORY is not a directory
  kExitUnreadable = 3,    // part of the tree could not be read
  kExitOutputFailed = 4,  // standard output could not be written
  // A fault of the program itself (out of memory, an exception nothing
  // expected): EX_SOFTWARE of sysexits.h.
  kExitInternal = 70,
  kExitInterrupted = 128,  // plus the number of the interrupting signal
};

// The status of a run to which both `a` and `b` apply.
inline int WorstStatus(int a, int b) { return std::max(a, b); }

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_EXIT_STATUS_H_
