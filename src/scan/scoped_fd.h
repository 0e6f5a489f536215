#ifndef VORLUND_SCAN_SCOPED_FD_H_
#define VORLUND_SCAN_SCOPED_FD_H_

// A POSIX descriptor closed when its owner goes, and the open that makes
// one. POSIX only.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace vorlund {

class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // -1 when the open it holds failed.
  int fd() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// openat(2), tried again when a signal cut it short.
inline int OpenAtRetrying(int at, const char* path, int flags,
                          mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(at, path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace vorlund

#endif  // VORLUND_SCAN_SCOPED_FD_H_
