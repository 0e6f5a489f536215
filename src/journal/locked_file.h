#ifndef VORLUND_JOURNAL_LOCKED_FILE_H_
#define VORLUND_JOURNAL_LOCKED_FILE_H_

// The journal's own handle on its file. Opening never blocks (a FIFO or a
// device named by mistake is refused, not waited on), only a regular file
// is taken, and the handle holds an exclusive lock on the file for as long
// as it is open (flock on POSIX, LockFileEx on Windows), so that two runs
// never use one journal at once. locked_file_posix.cc and
// locked_file_windows.cc implement it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorlund::journal {

struct LockWait {
  // How long to wait for another run to let the file go.
  std::chrono::milliseconds limit{5000};
  // Called once, when the lock is found taken and the wait begins.
  std::function<void()> on_wait;
};

// "still in use by another run after 5 seconds": the reason Open gives
// when the wait ran out.
std::string StillInUse(const LockWait& wait);

class LockedFile {
 public:
  enum class Access {
    kRead,    // the file must exist
    kAppend,  // reading and appending; a missing file is created
  };

  // Opens and locks `path`. Returns nullptr with the reason in `*error`
  // (which starts with the path) when it cannot be opened, is not a regular
  // file, or is still locked by another run once `wait.limit` has passed.
  // `*created` says whether this call made the file.
  static std::unique_ptr<LockedFile> Open(const std::string& path,
                                          Access access, const LockWait& wait,
                                          bool* created, std::string* error);

  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  virtual ~LockedFile() = default;  // closing lets the lock go

  // Reads the file's next bytes, from its start on: up to `count`; 0 at
  // its end, -1 on failure.
  virtual std::int64_t Read(char* buffer, std::size_t count) = 0;

  // Writes `bytes` at the file's end and pushes them on to the disk.
  // Returns false on failure, with what failed ("write" or "sync") and the
  // system's reason, as "write: No space left on device", in `*error`;
  // part of `bytes` may have reached the file.
  virtual bool Append(std::string_view bytes, std::string* error) = 0;
};

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_LOCKED_FILE_H_
