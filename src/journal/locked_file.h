#ifndef VORLUND_JOURNAL_LOCKED_FILE_H_
#define VORLUND_JOURNAL_LOCKED_FILE_H_

// The journal's own handle on its file. Opening never blocks (a FIFO or a
// device named by mistake is refused, not waited on), only a regular file
// is taken, and the handle holds an exclusive lock on the file for as long
// as it is open (flock on POSIX, LockFileEx on Windows), so that two runs
// never use one journal at once. locked_file_posix.cc and
// locked_file_windows.cc implement it.
//
// A journal is trusted as ssh and sudo trust their files: a run may be
// root's, over folders that others can write, so the journal is never
// reached through a symbolic link at its name (one planted in a shared
// directory would aim the run at a file of the planter's choosing), it must
// belong to the user the run is, and no one else may write it. A journal is
// made only as a new file, never over anything that is there.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "scan/file_system.h"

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
    kRead,    // reading only
    kAppend,  // reading and appending
  };

  // Opens and locks the existing journal `path`. Returns nullptr with the
  // reason in `*error` (which starts with the path) when it cannot be
  // opened, is a symbolic link, is not a regular file, belongs to another
  // user or may be written by others, or is still locked by another run
  // once `wait.limit` has passed. `*missing` says whether nothing was
  // there at all.
  static std::unique_ptr<LockedFile> Open(const std::string& path,
                                          Access access, const LockWait& wait,
                                          bool* missing, std::string* error);

  // Makes `path` as a new, empty regular file that its owner alone may
  // read and write, open for appending and locked. Fails, with `*exists`
  // set, when anything at all is there already, a link that leads nowhere
  // included. (Another run may find the new file at once; the lock is
  // waited for as Open does.)
  static std::unique_ptr<LockedFile> Create(const std::string& path,
                                            const LockWait& wait, bool* exists,
                                            std::string* error);

  // Whether a journal could be made at `path` now: its directory is
  // there and may be written. False, with the reason in `*error` (which
  // starts with the path), when not; a true answer promises nothing.
  static bool MayCreate(const std::string& path, std::string* error);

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

  // The open file's identity (see FileId); false when it cannot be had.
  virtual bool Identity(FileId* id) = 0;
};

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_LOCKED_FILE_H_
