/*
 * Builds the journal's lock wait with a callback that, once the wait begins, names the path and
 * the limit in seconds.
 */
#include "cli/lock_wait_notice.h"

#include "cli/messages.h"

namespace vorlund::cli {

journal::LockWait NoticedLockWait(const std::string& path, std::FILE* err) {
  journal::LockWait wait;
  // Whole seconds, truncated: a limit count of 5500 gives 5.
  const long long seconds = wait.limit.count() / 1000;
  wait.on_wait = [path, err, seconds] {
    Message(err, path + ": in use by another run; waiting up to " +
                     std::to_string(seconds) + " seconds");
  };
  return wait;
}

}  // namespace vorlund::cli
