#ifndef VORLUND_SCAN_DIRECTORY_HANDLES_H_
#define VORLUND_SCAN_DIRECTORY_HANDLES_H_

// Open handles on directories, so that a table can be stat'ed and opened
// relative to its directory (fstatat, openat) instead of by its whole path:
// on a local disk the kernel then walks no path per call, and on a file
// server no component of it is looked up again. POSIX only.
//
// The set is small and bounded (least recently used goes first), since the
// sorted order of a run visits directories one after another and a tree of
// any size must stay within the process's descriptor limit. It is safe from
// several threads; a handle stays open while anyone still uses it, even
// after it has left the set.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "scan/scoped_fd.h"

namespace vorlund {

// An open directory; destroying it closes it.
using DirectoryHandle = ScopedFd;

class DirectoryHandles {
 public:
  // At most `capacity` handles are kept (at least one).
  explicit DirectoryHandles(std::size_t capacity);
  DirectoryHandles(const DirectoryHandles&) = delete;
  DirectoryHandles& operator=(const DirectoryHandles&) = delete;

  // The handle of `directory`, a directory part that ends in '/' (never
  // ""), opened on first use: relative to its parent's handle when that is
  // kept, else by its path. Null when it cannot be opened (errno says why);
  // the caller then goes by path, so that what fails, and how, stays as it
  // would without handles.
  std::shared_ptr<const DirectoryHandle> Get(std::string_view directory);

  // Keeps `handle` as the handle of `directory`, in place of any kept one
  // (a fresher handle of the same name wins).
  void Put(std::string_view directory,
           std::shared_ptr<const DirectoryHandle> handle);

  // The kept handle of `directory`, without opening anything; null if none.
  std::shared_ptr<const DirectoryHandle> Find(std::string_view directory);

  // Lets go of every kept handle (each closes once no one uses it).
  void Clear();

  // Lets go of the kept handles no one else is using; true if any went.
  // For a call that failed for want of descriptors.
  bool DropIdle();

 private:
  struct Entry {
    std::string directory;
    std::shared_ptr<const DirectoryHandle> handle;
  };
  using Order = std::list<Entry>;  // most recently used first

  // With mu_ held.
  std::shared_ptr<const DirectoryHandle> FindLocked(std::string_view directory);
  // An evicted or replaced handle is moved to `gone`, to be let go of once
  // the lock is: the last close of a handle may wait on a file server.
  void PutLocked(std::string_view directory,
                 std::shared_ptr<const DirectoryHandle> handle, Order& gone);

  const std::size_t capacity_;
  std::mutex mu_;
  Order order_;
  std::unordered_map<std::string_view, Order::iterator> index_;
};

// Splits a directory part "a/b/" into its parent's directory part "a/" and
// its own name "b". False for a text that has no parent part or no name
// ("", "b/", "/", "a//").
bool SplitDirectory(std::string_view directory, std::string_view* parent,
                    std::string_view* name);

// A descriptor limit's worth of handles to keep: a small share of the
// process's soft limit on open files, between 4 and 64.
std::size_t DirectoryHandleCapacity();

}  // namespace vorlund

#endif  // VORLUND_SCAN_DIRECTORY_HANDLES_H_
