#ifndef VORLUND_CLI_INTERNAL_FAULT_H_
#define VORLUND_CLI_INTERNAL_FAULT_H_

#include <cstdio>
#include <functional>

namespace vorlund::cli {

// Runs `body`, the whole of a dbfcheck run, and turns whatever it throws
// (out of memory, any exception nothing expected) into kExitInternal: the
// report given to `out` so far is flushed, and a message on `err` says
// that dbfcheck itself failed, not the tables or the arguments.
int GuardAgainstInternalFaults(const std::function<int()>& body, std::FILE* out,
                               std::FILE* err);

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_INTERNAL_FAULT_H_
