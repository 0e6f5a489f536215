// The POSIX file system: plain system calls, retried on EINTR, with each
// handle owned by a small RAII class. Directories are held open and every
// name is looked up relative to its directory's handle (openat, fstatat), one
// component at a time: no call of a run walks a path, so nothing renamed or
// replaced above a table can lead a call elsewhere, and on a file server no
// component is looked up again.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "scan/file_system.h"
#include "scan/scoped_fd.h"

namespace vorlund {
namespace {

Failure FailureOf(int error) {
  Failure failure;
  // Not strerror: the walk's workers name their failures too, and the
  // library's text is had here without a buffer shared between threads.
  failure.cause = std::generic_category().message(error);
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      failure.kind = Failure::Kind::kNotFound;
      break;
    case ELOOP:
      failure.kind = Failure::Kind::kLink;
      break;
    case EMFILE:
    case ENFILE:
      failure.kind = Failure::Kind::kNoHandles;
      break;
    // The server, the share or the mount is gone, not the file.
    case ENOTCONN:
    case ESTALE:
    case ENODEV:
    case EHOSTDOWN:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNABORTED:
      failure.kind = Failure::Kind::kGone;
      break;
    default:
      failure.kind = Failure::Kind::kOther;
      break;
  }
  return failure;
}

StatStatus StatError() {
  return (errno == ENOENT || errno == ENOTDIR) ? StatStatus::kNotFound
                                               : StatStatus::kError;
}

// A name of a directory's own: a run never hands anything else to a
// directory handle, and a name with a separator or a dot entry would reach
// beyond the directory, so such a name is refused whatever asked for it.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

Failure InvalidName() {
  return {Failure::Kind::kOther, std::generic_category().message(EINVAL)};
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void FillInfo(const struct stat& st, FileInfo* info) {
  info->kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
               : S_ISDIR(st.st_mode) ? FileKind::kDirectory
               : S_ISLNK(st.st_mode) ? FileKind::kLink
                                     : FileKind::kOther;
  // The owner's write bit is this platform's read-only attribute.
  info->read_only = (st.st_mode & S_IWUSR) == 0;
  info->size = st.st_size;
  info->modified_ns = Nanoseconds(st.st_mtim);
  info->changed_ns = Nanoseconds(st.st_ctim);
  info->born_ns = 0;
  info->owner = std::to_string(st.st_uid);
  info->id = {static_cast<std::uint64_t>(st.st_dev),
              static_cast<std::uint64_t>(st.st_ino)};
}

std::int64_t Nanoseconds(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void FillInfo(const struct statx& stx, FileInfo* info) {
  struct stat st = {};
  st.st_mode = stx.stx_mode;
  st.st_size = static_cast<off_t>(stx.stx_size);
  st.st_mtim = {static_cast<time_t>(stx.stx_mtime.tv_sec),
                static_cast<long>(stx.stx_mtime.tv_nsec)};
  st.st_ctim = {static_cast<time_t>(stx.stx_ctime.tv_sec),
                static_cast<long>(stx.stx_ctime.tv_nsec)};
  st.st_uid = stx.stx_uid;
  st.st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  st.st_ino = stx.stx_ino;
  FillInfo(st, info);
  // Where the file system keeps no birth, 0: not known.
  info->born_ns =
      (stx.stx_mask & STATX_BTIME) != 0 ? Nanoseconds(stx.stx_btime) : 0;
}

// The target of the link `name` (relative to `at`), read in full whatever
// its length (the size lstat gives may be 0, or stale).
bool ReadLink(int at, const std::string& name, std::string* target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n =
        ::readlinkat(at, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      target->assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Where the system says descriptor `fd` leads: /proc/self/fd/N names the
// file's path as the kernel knows it. "" when it cannot say, or when the
// file has been removed since it was opened.
std::string LocationOf(int fd) {
  std::string target;
  if (!ReadLink(AT_FDCWD, "/proc/self/fd/" + std::to_string(fd), &target) ||
      target.empty() || target[0] != '/') {
    return "";
  }
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) {
    // Or a name that really ends so: the link count tells.
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return "";
  }
  return target;
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}

  std::int64_t Size() override {
    struct stat st;
    if (::fstat(fd_.fd(), &st) != 0) return Failed();
    return st.st_size;
  }

  std::int64_t ReadAt(std::int64_t offset, void* buffer,
                      std::size_t count) override {
    if (offset < 0) return -1;
    ssize_t n;
    do {
      n = ::pread(fd_.fd(), buffer, count, offset);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? Failed() : n;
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
      if (n <= 0) {
        if (n < 0) Failed();
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
  }

  // statx in place of fstat, one call for one: it also gives the file's
  // birth, which tells a table from a copy put in its place under the
  // same inode.
  bool Stat(FileInfo* info) override {
    struct statx stx;
    if (::statx(fd_.fd(), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT,
                STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
      Failed();
      return false;
    }
    FillInfo(stx, info);
    return true;
  }

  bool ClearReadOnly() override { return ChangeMode(S_IWUSR, 0); }
  bool SetReadOnly() override { return ChangeMode(0, S_IWUSR); }

  std::string Location() override { return LocationOf(fd_.fd()); }

 private:
  bool ChangeMode(mode_t add, mode_t remove) {
    struct stat st;
    if (::fstat(fd_.fd(), &st) != 0 ||
        ::fchmod(fd_.fd(), ((st.st_mode & 07777) | add) & ~remove) != 0) {
      Failed();
      return false;
    }
    return true;
  }

  // Keeps errno's failure; returns -1.
  std::int64_t Failed() {
    set_failure(FailureOf(errno));
    return -1;
  }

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

// The kind from the listing's own type where it gives one; a link (or
// an entry of unknown type) costs a look at what it leads to.
EntryKind KindOf(int dir_fd, const LinuxDirent64& d) {
  switch (d.d_type) {
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_REG:
      return EntryKind::kFile;
    case DT_LNK:
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::kSpecial;
  }
  struct stat st;
  if (d.d_type == DT_UNKNOWN) {
    if (::fstatat(dir_fd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return EntryKind::kFile;  // gone, or cannot tell: its open will say
    }
    if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
    if (S_ISREG(st.st_mode)) return EntryKind::kFile;
    if (!S_ISLNK(st.st_mode)) return EntryKind::kSpecial;
  }
  if (::fstatat(dir_fd, d.d_name, &st, 0) != 0) {
    // Nothing at the end, or a loop of links that never arrives.
    return (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
               ? EntryKind::kDanglingLink
               : EntryKind::kFileLink;
  }
  return S_ISDIR(st.st_mode) ? EntryKind::kDirectoryLink : EntryKind::kFileLink;
}

// Lists the directory open at `fd`; with `rewind`, from its start again
// (a listing moves the handle's position to the end).
bool ListInto(int fd, bool rewind, DirectoryListing* listing, int* error) {
  if (rewind && ::lseek(fd, 0, SEEK_SET) != 0) {
    *error = errno;
    return false;
  }
  alignas(LinuxDirent64) static thread_local char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    if (n == 0) return true;
    for (ssize_t pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' &&
          (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
        continue;
      }
      listing->entries.push_back({name, KindOf(fd, *d)});
    }
  }
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kFileFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Keeps errno's failure in `failure`, when given.
void Failed(Failure* failure) {
  if (failure != nullptr) *failure = FailureOf(errno);
}

class PosixDirectory final : public Directory {
 public:
  explicit PosixDirectory(int fd) : fd_(fd) {}

  bool Stat(FileInfo* info, Failure* failure) override {
    struct stat st;
    if (::fstat(fd_.fd(), &st) != 0) {
      Failed(failure);
      return false;
    }
    FillInfo(st, info);
    return true;
  }

  bool List(DirectoryListing* listing, Failure* failure) override {
    // One listing at a time through the handle: a listing moves its
    // position.
    std::lock_guard lock(list_mu_);
    int error = 0;
    const bool rewind = listed_;
    listed_ = true;
    if (ListInto(fd_.fd(), rewind, listing, &error)) return true;
    if (failure != nullptr) *failure = FailureOf(error);
    return false;
  }

  std::unique_ptr<Directory> OpenDirectory(std::string_view name,
                                           bool follow_link,
                                           Failure* failure) override {
    if (!IsEntryName(name)) return Refused(failure);
    const std::string entry(name);
    const int fd = OpenAtRetrying(fd_.fd(), entry.c_str(),
                                  kDirectoryFlags |
                                      (follow_link ? 0 : O_NOFOLLOW));
    if (fd < 0) {
      // O_NOFOLLOW with O_DIRECTORY says "not a directory" of a link.
      const int error = errno;
      struct stat st;
      if (!follow_link && error == ENOTDIR &&
          ::fstatat(fd_.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        errno = ELOOP;
      } else {
        errno = error;
      }
      Failed(failure);
      return nullptr;
    }
    return std::make_unique<PosixDirectory>(fd);
  }

  std::unique_ptr<File> OpenFile(std::string_view name, bool writable,
                                 bool follow_link, Failure* failure) override {
    if (!IsEntryName(name)) return Refused(failure);
    const std::string entry(name);
    const int flags = (writable ? O_RDWR : O_RDONLY) | kFileFlags;
    if (!follow_link) {
      const int fd =
          OpenAtRetrying(fd_.fd(), entry.c_str(), flags | O_NOFOLLOW);
      if (fd < 0) {
        Failed(failure);
        return nullptr;
      }
      return std::make_unique<PosixFile>(fd);
    }
    return OpenThroughLink(entry, flags, failure);
  }

  StatStatus StatEntry(std::string_view name, FileInfo* info,
                       Failure* failure) override {
    if (!IsEntryName(name)) {
      Refused(failure);
      return StatStatus::kError;
    }
    const std::string entry(name);
    struct stat st;
    if (::fstatat(fd_.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Failed(failure);
      return StatError();
    }
    FillInfo(st, info);
    return StatStatus::kOk;
  }

  bool FollowLinks(std::string_view name, LinkChain* chain,
                   Failure* failure) override {
    if (!IsEntryName(name)) {
      Refused(failure);
      return false;
    }
    *chain = LinkChain();
    // Hop by hop as the kernel follows them: a relative target from the
    // link's own directory. Links among the directories of a target are
    // followed by the kernel unexamined; only the chain that names the
    // file is looked at. The kernel gives up after 40 links.
    std::string path(name);
    for (int hop = 0; hop < 40; ++hop) {
      struct stat st;
      if (::fstatat(fd_.fd(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Failed(failure);
        return hop > 0;  // the chain leads nowhere; the name itself is there
      }
      FileInfo info;
      FillInfo(st, &info);
      if (!S_ISLNK(st.st_mode)) {
        chain->resolved = true;
        chain->end = std::move(info);
        return true;
      }
      chain->hops.push_back({path, info.id, info.owner});
      std::string target;
      if (!ReadLink(fd_.fd(), path, &target)) {
        Failed(failure);
        return true;
      }
      if (target.starts_with('/')) {
        path = std::move(target);
      } else {
        const std::size_t slash = path.rfind('/');
        path = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) +
               target;
      }
    }
    return true;  // a loop, or a chain longer than the kernel follows
  }

  std::unique_ptr<Directory> OpenParent(Failure* failure) override {
    const int fd = OpenAtRetrying(fd_.fd(), "..", kDirectoryFlags);
    if (fd < 0) {
      Failed(failure);
      return nullptr;
    }
    return std::make_unique<PosixDirectory>(fd);
  }

  std::string Location() override { return LocationOf(fd_.fd()); }

 private:
  // A link is followed only to a regular file, and what it leads to is
  // looked at before it is opened for reading: through a handle that can
  // neither read nor write (O_PATH), so that a link to a device or a FIFO
  // opens nothing. The file is then opened again through that very handle.
  std::unique_ptr<File> OpenThroughLink(const std::string& entry, int flags,
                                        Failure* failure) {
    const ScopedFd path_fd(
        OpenAtRetrying(fd_.fd(), entry.c_str(), O_PATH | O_CLOEXEC));
    struct stat st;
    if (path_fd.fd() < 0 || ::fstat(path_fd.fd(), &st) != 0) {
      Failed(failure);
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      if (failure) *failure = {Failure::Kind::kOther, "not a regular file"};
      return nullptr;
    }
    const std::string again = "/proc/self/fd/" + std::to_string(path_fd.fd());
    int fd = OpenAtRetrying(AT_FDCWD, again.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
      // No /proc: by the name once more, and only if it is still the same
      // file.
      fd = OpenAtRetrying(fd_.fd(), entry.c_str(), flags);
      struct stat now;
      if (fd >= 0 && (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev ||
                      now.st_ino != st.st_ino)) {
        ::close(fd);
        if (failure) {
          *failure = {Failure::Kind::kOther, "replaced while it was opened"};
        }
        return nullptr;
      }
    }
    if (fd < 0) {
      Failed(failure);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
  }

  static std::nullptr_t Refused(Failure* failure) {
    if (failure != nullptr) *failure = InvalidName();
    return nullptr;
  }

  ScopedFd fd_;
  std::mutex list_mu_;
  bool listed_ = false;  // guarded by list_mu_
};

// A directory held open: fchdir finds it again even after it was renamed or
// removed. O_PATH needs no read permission on it, only the search
// permission the process had to be in it at all.
class FdHold final : public DirectoryHold {
 public:
  explicit FdHold(int fd) : fd_(fd) {}
  bool MakeWorkingDirectory() override { return ::fchdir(fd_.fd()) == 0; }

 private:
  ScopedFd fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<Directory> OpenDirectory(const std::string& path,
                                           Failure* failure) override {
    const int fd = OpenAtRetrying(
        AT_FDCWD, path.empty() ? "." : path.c_str(), kDirectoryFlags);
    if (fd < 0) {
      if (failure) *failure = FailureOf(errno);
      return nullptr;
    }
    return std::make_unique<PosixDirectory>(fd);
  }

  StatStatus Stat(const std::string& path, FileInfo* info) override {
    struct stat st;
    if (::fstatat(AT_FDCWD, path.empty() ? "." : path.c_str(), &st, 0) != 0) {
      return StatError();
    }
    FillInfo(st, info);
    return StatStatus::kOk;
  }

  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override {
    const ScopedFd fd(OpenAtRetrying(
        AT_FDCWD, directory.empty() ? "." : directory.c_str(),
        kDirectoryFlags));
    if (fd.fd() < 0) return false;
    int error = 0;
    if (ListInto(fd.fd(), /*rewind=*/false, listing, &error)) return true;
    errno = error;
    return false;
  }

  bool NamesIgnoreCase() const override { return false; }

  bool IsRunningUser(const std::string& owner) override {
    return owner == std::to_string(::geteuid());
  }

  std::string WorkingDirectory() override {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) return "";
      buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
  }

  bool SetWorkingDirectory(const std::string& directory) override {
    return ::chdir(directory.c_str()) == 0;
  }

  std::unique_ptr<DirectoryHold> HoldWorkingDirectory() override {
    const int fd =
        OpenAtRetrying(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FileSystem::HoldWorkingDirectory();
    return std::make_unique<FdHold>(fd);
  }

  std::string FullPath(const std::string& path) override {
    if (path.empty()) return "";
    std::string joined =
        path[0] == '/' ? path : WorkingDirectory() + "/" + path;
    return Normalize(joined);
  }

 private:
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
};

}  // namespace

std::unique_ptr<FileSystem> NewPlatformFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace vorlund
