// The POSIX file system: plain system calls, retried on EINTR, with each
// handle owned by a small RAII class. A table is reached relative to a kept
// handle on its directory (see directory_handles.h), so that a check costs
// no path resolution beyond the table's own name.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "scan/directory_handles.h"
#include "scan/file_system.h"
#include "scan/scoped_fd.h"

namespace vorlund {
namespace {

int OpenRetrying(int at, const char* path, int flags) {
  int fd;
  do {
    fd = ::openat(at, path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

StatStatus StatError() {
  return (errno == ENOENT || errno == ENOTDIR) ? StatStatus::kNotFound
                                               : StatStatus::kError;
}

// The target of the link at `path`, read in full whatever its length (the
// size lstat gives may be 0, or stale).
bool ReadLink(const std::string& path, std::string* target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      target->assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The rule the kernel's protected_symlinks applies in shared directories:
// a link may be followed by its owner, and by anyone when it belongs to the
// owner of what it leads to. Follows `path` hop by hop as the kernel does
// (a relative target from the link's own directory) and checks each link
// against the running user and `target_owner`, the owner of the end.
// Links among the directories of a target are followed as the kernel
// follows them, unchecked: only the chain that names the file is.
LinkTrust TrustOfLinks(std::string path, uid_t target_owner) {
  const uid_t me = ::geteuid();
  // The kernel gives up after 40 links; a longer chain did not resolve.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return LinkTrust::kUntrusted;
    if (!S_ISLNK(st.st_mode)) return LinkTrust::kTrusted;
    if (st.st_uid != me && st.st_uid != target_owner) {
      return LinkTrust::kUntrusted;
    }
    std::string next;
    if (!ReadLink(path, &next)) return LinkTrust::kUntrusted;
    if (next.starts_with('/')) {
      path = next;
    } else {
      const std::size_t slash = path.rfind('/');
      path =
          (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + next;
    }
  }
  return LinkTrust::kUntrusted;
}

void FillInfo(const struct stat& st, FileInfo* info) {
  info->kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
               : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                                     : FileKind::kOther;
  // The owner's write bit is this platform's read-only attribute.
  info->read_only = (st.st_mode & S_IWUSR) == 0;
  info->size = st.st_size;
  info->modified_ns =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
      st.st_mtim.tv_nsec;
}

bool OutOfDescriptors() { return errno == EMFILE || errno == ENFILE; }

// Where a call names `path`: a kept handle on its directory and the name in
// it, or, where there is none, the working directory and the whole path, so
// that the call fails as it would by path.
class At {
 public:
  At(DirectoryHandles& handles, const std::string& path) : name_(path.c_str()) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size() ||
        path.size() >= PATH_MAX) {
      return;
    }
    directory_ = handles.Get(std::string_view(path).substr(0, slash + 1));
    if (directory_) name_ = path.c_str() + slash + 1;
  }
  int fd() const { return directory_ ? directory_->fd() : AT_FDCWD; }
  const char* name() const { return name_; }

 private:
  std::shared_ptr<const DirectoryHandle> directory_;
  const char* name_;
};

// A directory held open: fchdir finds it again even after it was renamed or
// removed. O_PATH needs no read permission on it, only the search
// permission the process had to be in it at all.
#ifdef O_PATH
constexpr int kHoldFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kHoldFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

class FdHold final : public DirectoryHold {
 public:
  FdHold(int fd, DirectoryHandles& handles) : fd_(fd), handles_(handles) {}
  bool MakeWorkingDirectory() override {
    // Kept handles are named relative to the working directory too.
    handles_.Clear();
    return ::fchdir(fd_.fd()) == 0;
  }

 private:
  ScopedFd fd_;
  DirectoryHandles& handles_;
};

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}

  std::int64_t Size() override {
    struct stat st;
    if (::fstat(fd_.fd(), &st) != 0) return -1;
    return st.st_size;
  }

  std::int64_t ReadAt(std::int64_t offset, void* buffer,
                      std::size_t count) override {
    if (offset < 0) return -1;
    ssize_t n;
    do {
      n = ::pread(fd_.fd(), buffer, count, offset);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer,
                       std::size_t count) override {
    if (offset < 0) return -1;
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::pwrite(fd_.fd(), bytes + done, count - done,
                           offset + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      // A write that moves nothing would loop forever; count it as failed.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
  }

  bool Stat(FileInfo* info) override {
    struct stat st;
    if (::fstat(fd_.fd(), &st) != 0) return false;
    FillInfo(st, info);
    info->link = LinkTrust::kNoLink;
    info->id = {static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino)};
    return true;
  }

  bool SetReadOnly() override {
    struct stat st;
    if (::fstat(fd_.fd(), &st) != 0) return false;
    return ::fchmod(fd_.fd(), (st.st_mode & 07777) & ~S_IWUSR) == 0;
  }

 private:
  ScopedFd fd_;
};

// getdents64 straight into one buffer: opendir() would add an fstat of its
// own per directory, and the listing is the hot loop of a large scan.
struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() : handles_(DirectoryHandleCapacity()) {}

  StatStatus Stat(const std::string& path, FileInfo* info) override {
    // Without following first: for the name that is the file itself
    // (nearly every table) it is the only call, and it tells a link apart.
    const At at(handles_, path);
    struct stat st;
    if (::fstatat(at.fd(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return StatError();
    }
    info->link = LinkTrust::kNoLink;
    if (S_ISLNK(st.st_mode)) {
      if (::fstatat(at.fd(), at.name(), &st, 0) != 0) return StatError();
      info->link = TrustOfLinks(path, st.st_uid);
    }
    FillInfo(st, info);
    info->id = {static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino)};
    return StatStatus::kOk;
  }

  bool ClearReadOnly(const std::string& path) override {
    const At at(handles_, path);
    struct stat st;
    if (::fstatat(at.fd(), at.name(), &st, 0) != 0) return false;
    return ::fchmodat(at.fd(), at.name(), (st.st_mode & 07777) | S_IWUSR, 0) ==
           0;
  }

  std::unique_ptr<File> Open(const std::string& path, bool writable) override {
    // O_NONBLOCK: a FIFO named like a table must not hold the scan.
    const int flags =
        (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = OpenAt(path, flags);
    if (fd < 0 && OutOfDescriptors() && handles_.DropIdle()) {
      fd = OpenAt(path, flags);
    }
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override {
    // A listing reads through a handle of its own (getdents moves the
    // handle's position), opened relative to its parent's kept handle when
    // there is one; it is then kept for the tables inside.
    const std::string key = directory.empty() || directory.back() == '/'
                                ? directory
                                : directory + '/';
    const bool keep = !key.empty() && key.size() < PATH_MAX;
    std::string_view parent_name, own_name;
    std::shared_ptr<const DirectoryHandle> parent;
    if (keep && SplitDirectory(key, &parent_name, &own_name)) {
      parent = handles_.Find(parent_name);
    }
    const int at = parent ? parent->fd() : AT_FDCWD;
    const std::string open_name(parent ? own_name
                                : directory.empty()
                                    ? std::string_view(".")
                                    : std::string_view(directory));
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = OpenRetrying(at, open_name.c_str(), flags);
    if (fd < 0 && OutOfDescriptors() && handles_.DropIdle()) {
      fd = OpenRetrying(at, open_name.c_str(), flags);
    }
    if (fd < 0) return false;
    auto handle = std::make_shared<const DirectoryHandle>(fd);
    const int dir = handle->fd();
    if (keep) handles_.Put(key, handle);
    struct stat st;
    if (::fstat(dir, &st) != 0) return false;
    listing->id = {static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino)};

    alignas(LinuxDirent64) static thread_local char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::getdents64(dir, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      for (ssize_t pos = 0; pos < n;) {
        const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer + pos);
        pos += d->d_reclen;
        const char* name = d->d_name;
        if (name[0] == '.' &&
            (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
          continue;
        }
        listing->entries.push_back({name, KindOf(dir, *d)});
      }
    }
  }

  bool NamesIgnoreCase() const override { return false; }

  std::string WorkingDirectory() override {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) return "";
      buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
  }

  bool SetWorkingDirectory(const std::string& directory) override {
    // Kept handles are named relative to the working directory too.
    handles_.Clear();
    return ::chdir(directory.c_str()) == 0;
  }

  void ReleaseHandles() override { handles_.Clear(); }

  std::unique_ptr<DirectoryHold> HoldWorkingDirectory() override {
    const int fd = OpenRetrying(AT_FDCWD, ".", kHoldFlags);
    if (fd < 0) return FileSystem::HoldWorkingDirectory();
    return std::make_unique<FdHold>(fd, handles_);
  }

  std::string FullPath(const std::string& path) override {
    if (path.empty()) return "";
    std::string joined =
        path[0] == '/' ? path : WorkingDirectory() + "/" + path;
    return Normalize(joined);
  }

 private:
  int OpenAt(const std::string& path, int flags) {
    const At at(handles_, path);
    return OpenRetrying(at.fd(), at.name(), flags);
  }

  // The kind from the listing's own type where it gives one; a link (or
  // an entry of unknown type) costs a look at what it leads to.
  static EntryKind KindOf(int dir_fd, const LinuxDirent64& d) {
    if (d.d_type == DT_DIR) return EntryKind::kDirectory;
    if (d.d_type != DT_LNK && d.d_type != DT_UNKNOWN) return EntryKind::kFile;
    struct stat st;
    if (d.d_type == DT_UNKNOWN) {
      if (::fstatat(dir_fd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryKind::kFile;  // gone, or cannot tell: not a directory
      }
      if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
      if (!S_ISLNK(st.st_mode)) return EntryKind::kFile;
    }
    if (::fstatat(dir_fd, d.d_name, &st, 0) != 0) {
      // Nothing at the end, or a loop of links that never arrives.
      return (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                 ? EntryKind::kDanglingLink
                 : EntryKind::kFile;
    }
    return S_ISDIR(st.st_mode) ? EntryKind::kDirectoryLink : EntryKind::kFile;
  }

  // Removes "." and empty components and resolves ".." lexically, as a
  // full-path expansion does; links are left alone.
  static std::string Normalize(const std::string& absolute) {
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= absolute.size()) {
      size_t end = absolute.find('/', start);
      if (end == std::string::npos) end = absolute.size();
      std::string part = absolute.substr(start, end - start);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(std::move(part));
      }
      start = end + 1;
    }
    std::string result;
    for (const auto& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
  }

  DirectoryHandles handles_;
};

}  // namespace

std::unique_ptr<FileSystem> NewPlatformFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace vorlund
