#include "scan/directory_handles.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vorlund {
namespace {

// O_PATH: a handle only to look names up from, which needs no read
// permission on the directory (a search-only one works, as it does by
// path).
#ifdef O_PATH
constexpr int kHandleFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kHandleFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

int OpenDirectory(int at, const std::string& name) {
  int fd;
  do {
    fd = ::openat(at, name.c_str(), kHandleFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

DirectoryHandles::DirectoryHandles(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::shared_ptr<const DirectoryHandle> DirectoryHandles::Get(
    std::string_view directory) {
  // A path the kernel would refuse is refused here too, even where the
  // handle of a parent could reach it: every other part of the program
  // names files by path.
  if (directory.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  if (auto kept = Find(directory)) return kept;

  // "a/b/" is opened as "b" relative to "a/" when that is kept, else by
  // its path.
  std::string_view parent_name, own_name;
  std::shared_ptr<const DirectoryHandle> parent;
  if (SplitDirectory(directory, &parent_name, &own_name)) {
    parent = Find(parent_name);
  }
  const std::string name(parent ? own_name : directory);
  const int at = parent ? parent->fd() : AT_FDCWD;

  int fd = OpenDirectory(at, name);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && DropIdle()) {
    fd = OpenDirectory(at, name);
  }
  if (fd < 0) return nullptr;
  auto handle = std::make_shared<const DirectoryHandle>(fd);
  Order gone;  // closed after the lock is let go
  std::lock_guard lock(mu_);
  // Another thread may have opened it meanwhile: one is as good as the
  // other, and the kept one stays.
  if (auto kept = FindLocked(directory)) return kept;
  PutLocked(directory, handle, gone);
  return handle;
}

void DirectoryHandles::Put(std::string_view directory,
                           std::shared_ptr<const DirectoryHandle> handle) {
  Order gone;
  std::lock_guard lock(mu_);
  PutLocked(directory, std::move(handle), gone);
}

std::shared_ptr<const DirectoryHandle> DirectoryHandles::Find(
    std::string_view directory) {
  std::lock_guard lock(mu_);
  return FindLocked(directory);
}

void DirectoryHandles::Clear() {
  Order gone;
  {
    std::lock_guard lock(mu_);
    index_.clear();
    gone.swap(order_);
  }
  // Closed here, outside the lock: a close can wait on a file server.
}

bool DirectoryHandles::DropIdle() {
  Order gone;
  {
    std::lock_guard lock(mu_);
    for (auto it = order_.begin(); it != order_.end();) {
      auto next = std::next(it);
      if (it->handle.use_count() == 1) {
        index_.erase(it->directory);
        gone.splice(gone.end(), order_, it);
      }
      it = next;
    }
  }
  return !gone.empty();
}

std::shared_ptr<const DirectoryHandle> DirectoryHandles::FindLocked(
    std::string_view directory) {
  const auto it = index_.find(directory);
  if (it == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->handle;
}

void DirectoryHandles::PutLocked(std::string_view directory,
                                 std::shared_ptr<const DirectoryHandle> handle,
                                 Order& gone) {
  if (const auto it = index_.find(directory); it != index_.end()) {
    order_.splice(order_.begin(), order_, it->second);
    // The entry's name stays (the index points into it); its handle goes.
    gone.push_back({"", std::move(it->second->handle)});
    it->second->handle = std::move(handle);
    return;
  }
  order_.push_front({std::string(directory), std::move(handle)});
  index_.emplace(order_.front().directory, order_.begin());
  if (order_.size() > capacity_) {
    index_.erase(order_.back().directory);
    gone.splice(gone.end(), order_, std::prev(order_.end()));
  }
}

bool SplitDirectory(std::string_view directory, std::string_view* parent,
                    std::string_view* name) {
  if (directory.size() < 2 || directory.back() != '/') return false;
  const std::string_view trimmed = directory.substr(0, directory.size() - 1);
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == trimmed.size()) {
    return false;
  }
  *parent = trimmed.substr(0, slash + 1);
  *name = trimmed.substr(slash + 1);
  return true;
}

std::size_t DirectoryHandleCapacity() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return 64;
  }
  return std::clamp<std::size_t>(limit.rlim_cur / 16, 4, 64);
}

}  // namespace vorlund
