#ifndef VORLUND_SCAN_SCOPED_FD_H_
#define VORLUND_SCAN_SCOPED_FD_H_

// A POSIX descriptor closed when its owner goes. POSIX only.

#include <unistd.h>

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

 private:
  int fd_;
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_SCOPED_FD_H_
