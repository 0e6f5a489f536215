#include "support/share_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/run_program.h"

namespace vorlund::testing {

// A mounted directory has a different st_dev from its parent's. A path that cannot be stat'ed
// counts as not mounted.
bool IsMountPoint(const std::string& path) {
  struct stat here, parent;
  return ::stat(path.c_str(), &here) == 0 &&
         ::stat((path + "/..").c_str(), &parent) == 0 &&
         here.st_dev != parent.st_dev;
}

std::string ShareMount::Mount(const std::string& share_fs,
                              const std::string& source,
                              const std::string& mount_point,
                              const std::string& log, int delay_ms,
                              int cache_seconds) {
  if (::geteuid() != 0) return "needs root to mount";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no FUSE";
  const std::string delay = "--delay=" + std::to_string(delay_ms);
  const std::string cache = "--cache=" + std::to_string(cache_seconds);
  server_ = ::fork();
  if (server_ < 0) {
    server_ = 0;
    return "cannot fork";
  }
  if (server_ == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // If the log cannot be opened, the server keeps the test's standard error.
    if (fd >= 0) ::dup2(fd, 2);
    ::execl(share_fs.c_str(), share_fs.c_str(), delay.c_str(), cache.c_str(),
            source.c_str(), mount_point.c_str(), nullptr);
    _exit(127);
  }
  mount_point_ = mount_point;
  for (int tries = 0; !IsMountPoint(mount_point); ++tries) {
    int status = 0;
    // Polls every 50 ms for up to 200 tries, about ten seconds. A nonzero waitpid means the server
    // has already exited or cannot be waited on, so waiting longer is pointless. Only a server
    // that timed out still needs killing.
    if (tries == 200 || ::waitpid(server_, &status, WNOHANG) != 0) {
      if (tries == 200) KillServer();
      server_ = 0;
      return "the file server stand-in did not mount";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

void ShareMount::KillServer() {
  if (server_ <= 0) return;
  ::kill(server_, SIGKILL);
  int status = 0;
  ::waitpid(server_, &status, 0);
  server_ = 0;
}

ShareMount::~ShareMount() {
  KillServer();
  // A share whose server died is dropped by the kernel; make sure, so that
  // the scratch directory can go.
  if (!mount_point_.empty() && IsMountPoint(mount_point_)) {
    // -l detaches the mount even while something below it is still busy.
    RunProgram("umount", {"-l", mount_point_}, "/");
  }
}

}  // namespace vorlund::testing
