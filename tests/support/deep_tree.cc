/*
 * Builds and removes directory trees with *at calls relative to open directory descriptors, so the
 * kernel is never handed a path longer than one name. MakeNested goes down one level at a time,
 * creating and opening each. RemoveBelow empties a directory depth first. DeepTreeRoot runs
 * RemoveBelow on its descriptor when it is destroyed.
 */
#include "support/deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlund::testing {

int MakeNested(int fd, const std::string& name, int depth) {
  // Duplicated so that each step can close current without closing the caller's fd; with depth 0
  // the duplicate is returned.
  int current = ::dup(fd);
  for (int i = 0; i < depth && current >= 0; ++i) {
    // If the name already exists, mkdirat fails and the result is -1; the existing directory is
    // not reused.
    const int next =
        ::mkdirat(current, name.c_str(), 0755) == 0
            ? ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY)
            : -1;
    ::close(current);
    current = next;
  }
  return current;
}

bool WriteFileAt(int fd, const std::string& name,
                 const std::vector<std::uint8_t>& bytes) {
  const int file =
      ::openat(fd, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (file < 0) return false;
  const bool ok = ::write(file, bytes.data(), bytes.size()) ==
                  static_cast<ssize_t>(bytes.size());
  return ::close(file) == 0 && ok;
}

void RemoveBelow(int fd) {
  // fdopendir takes over the descriptor it gets, so a duplicate keeps fd open for the openat calls
  // and for the caller.
  DIR* dir = ::fdopendir(::dup(fd));
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const int sub =
        ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (sub >= 0) {
      RemoveBelow(sub);
      ::close(sub);
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
  ::closedir(dir);
}

DeepTreeRoot::DeepTreeRoot(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY)) {}

DeepTreeRoot::~DeepTreeRoot() {
  if (fd_ < 0) return;
  // Only the contents are removed; the directory at path itself stays.
  RemoveBelow(fd_);
  ::close(fd_);
}

}  // namespace vorlund::testing
