// The journal's file on POSIX: open(2) with O_NOFOLLOW and O_NONBLOCK,
// fstat(2) to judge what was opened, flock(2) for the lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "journal/locked_file.h"
#include "scan/scoped_fd.h"

namespace vorlund::journal {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// Never waits on a FIFO's writer, never makes a terminal the controlling
// one, never follows a link at the name itself.
constexpr int kBaseFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;

// A new file's name lives in its directory, which needs a sync of its own
// for the file to be found after a crash.
void SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const ScopedFd fd(OpenAtRetrying(AT_FDCWD, directory.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd() >= 0) ::fsync(fd.fd());
}

// Why an open of `path` failed with `error`, as the reason to give.
std::string OpenFailure(const std::string& path, int error) {
  struct stat st;
  if (error == ELOOP &&
      ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    return "a symbolic link; a journal is named by its own path, never "
           "through a link";
  }
  return error == EISDIR ? "not a regular file" : Reason(error);
}

// Why the open file `st` may not serve as the running user's journal, or
// "" when it may.
std::string Untrusted(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) {
    return "belongs to user " + std::to_string(st.st_uid) +
           ", not to the user running dbfcheck (" +
           std::to_string(::geteuid()) + "); a journal must be its own";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o",
                  static_cast<unsigned>(st.st_mode & 07777));
    return std::string("may be written by other users (mode ") + mode +
           "); a journal must be writable by its owner alone";
  }
  return "";
}

// Takes the lock, waiting as `wait` says while another run holds it.
// Returns "" or the reason it could not be taken.
std::string Lock(int fd, const LockWait& wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + wait.limit;
  bool waiting = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return "";
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return "cannot be locked: " + Reason(errno);
    if (Clock::now() >= give_up) return StillInUse(wait);
    if (!waiting && wait.on_wait) wait.on_wait();
    waiting = true;
    const struct timespec pause = {0, 50'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

class PosixLockedFile final : public LockedFile {
 public:
  explicit PosixLockedFile(int fd) : fd_(fd) {}

  std::int64_t Read(char* buffer, std::size_t count) override {
    ssize_t n;
    do {
      n = ::read(fd_.fd(), buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  bool Append(std::string_view bytes, std::string* error) override {
    // O_APPEND: every write lands at the end, wherever reading stopped.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.fd(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = "write: " + Reason(n < 0 ? errno : EIO);
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (::fsync(fd_.fd()) != 0) {
      *error = "sync: " + Reason(errno);
      return false;
    }
    return true;
  }

  bool Identity(FileId* id) override {
    struct stat st;
    if (::fstat(fd_.fd(), &st) != 0) return false;
    *id = {static_cast<std::uint64_t>(st.st_dev),
           static_cast<std::uint64_t>(st.st_ino)};
    return true;
  }

 private:
  ScopedFd fd_;
};

// Judges and locks the file just opened at `path`. Returns it, or nullptr
// with the reason in `*error`.
std::unique_ptr<LockedFile> Take(int fd, const std::string& path,
                                 const LockWait& wait, std::string* error) {
  auto file = std::make_unique<PosixLockedFile>(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = path + ": " + Reason(errno);
    return nullptr;
  }
  if (const std::string untrusted = Untrusted(st); !untrusted.empty()) {
    *error = path + ": " + untrusted;
    return nullptr;
  }
  // Regular files never block; reads and writes may now wait for the disk.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (const std::string refused = Lock(fd, wait); !refused.empty()) {
    *error = path + ": " + refused;
    return nullptr;
  }
  return file;
}

}  // namespace

std::unique_ptr<LockedFile> LockedFile::Open(const std::string& path,
                                             Access access,
                                             const LockWait& wait,
                                             bool* missing,
                                             std::string* error) {
  const int flags =
      (access == Access::kAppend ? O_RDWR | O_APPEND : O_RDONLY) | kBaseFlags;
  const int fd = OpenAtRetrying(AT_FDCWD, path.c_str(), flags);
  *missing = fd < 0 && errno == ENOENT;
  if (fd < 0) {
    *error = path + ": " + OpenFailure(path, errno);
    return nullptr;
  }
  return Take(fd, path, wait, error);
}

bool LockedFile::MayCreate(const std::string& path, std::string* error) {
  const size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // As the process's own rights stand (AT_EACCESS), not its real user's.
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
    return true;
  }
  *error = path + ": cannot be made: " + Reason(errno);
  return false;
}

std::unique_ptr<LockedFile> LockedFile::Create(const std::string& path,
                                               const LockWait& wait,
                                               bool* exists,
                                               std::string* error) {
  // O_EXCL: nothing that is there is opened, not even what a link leads
  // to, nor a link that leads nowhere.
  const int fd =
      OpenAtRetrying(AT_FDCWD, path.c_str(),
                     O_RDWR | O_APPEND | O_CREAT | O_EXCL | kBaseFlags, 0600);
  *exists = fd < 0 && errno == EEXIST;
  if (fd < 0) {
    *error = path + ": " + Reason(errno);
    return nullptr;
  }
  std::unique_ptr<LockedFile> file = Take(fd, path, wait, error);
  if (file) SyncDirectoryOf(path);
  return file;
}

}  // namespace vorlund::journal
