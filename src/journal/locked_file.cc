/*
 * Builds the reason a journal's open gives when the lock wait ran out, stating the wait's limit in
 * seconds.
 */
#include "journal/locked_file.h"

#include <cstdio>

namespace vorlund::journal {

std::string StillInUse(const LockWait& wait) {
  const auto ms = wait.limit.count();
  char seconds[32];
  // A whole number of seconds prints without a fraction: 5000 ms gives "5", and 2500 ms gives
  // "2.5".
  if (ms % 1000 == 0) {
    std::snprintf(seconds, sizeof seconds, "%lld",
                  static_cast<long long>(ms / 1000));
  } else {
    std::snprintf(seconds, sizeof seconds, "%.1f", ms / 1000.0);
  }
  // Singular only at exactly 1000 ms; 1500 ms reads "1.5 seconds".
  return std::string("still in use by another run after ") + seconds +
         (ms == 1000 ? " second" : " seconds");
}

}  // namespace vorlund::journal
