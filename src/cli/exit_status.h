#ifndef VORLUND_CLI_EXIT_STATUS_H_
#define VORLUND_CLI_EXIT_STATUS_H_

namespace vorlund::cli {

enum ExitStatus {
  kExitClean = 0,     // no table line was written
  kExitFindings = 1,  // at least one table line was written
  kExitUsage = 2,     // bad arguments, or DIRECTORY is not a directory
};

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_EXIT_STATUS_H_
