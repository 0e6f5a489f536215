// The journal's file on POSIX: open(2) with O_NONBLOCK, fstat(2) to make
// sure it is a regular file, flock(2) for the lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "journal/locked_file.h"

namespace vorlund::journal {
namespace {

std::string Reason(int error) { return std::strerror(error); }

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A new file's name lives in its directory, which needs a sync of its own
// for the file to be found after a crash.
void SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = OpenRetrying(directory.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Opens `path` without waiting on a FIFO's writer and without making it
// the controlling terminal; with `create`, makes it when missing and says
// so in `*created`.
int OpenFile(const std::string& path, bool create, bool* created) {
  const int base = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  *created = false;
  if (!create) return OpenRetrying(path.c_str(), O_RDONLY | base);
  for (;;) {
    const int flags = O_RDWR | O_APPEND | base;
    int fd = OpenRetrying(path.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = OpenRetrying(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    // Made by someone else in between (or a dangling link): open it anew.
    if (errno != EEXIST) return fd;
  }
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
  ~PosixLockedFile() override { ::close(fd_); }

  std::int64_t Read(char* buffer, std::size_t count) override {
    ssize_t n;
    do {
      n = ::read(fd_, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  bool Append(std::string_view bytes, std::string* error) override {
    // O_APPEND: every write lands at the end, wherever reading stopped.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = "write: " + Reason(n < 0 ? errno : EIO);
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (::fsync(fd_) != 0) {
      *error = "sync: " + Reason(errno);
      return false;
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<LockedFile> LockedFile::Open(const std::string& path,
                                             Access access,
                                             const LockWait& wait,
                                             bool* created,
                                             std::string* error) {
  const int fd = OpenFile(path, access == Access::kAppend, created);
  if (fd < 0) {
    *error =
        path + ": " + (errno == EISDIR ? "not a regular file" : Reason(errno));
    return nullptr;
  }
  auto file = std::make_unique<PosixLockedFile>(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = path + ": " + Reason(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    return nullptr;
  }
  // Regular files never block; reads and writes may now wait for the disk.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const std::string refused = Lock(fd, wait);
  if (!refused.empty()) {
    *error = path + ": " + refused;
    return nullptr;
  }
  if (*created) SyncDirectoryOf(path);
  return file;
}

}  // namespace vorlund::journal
