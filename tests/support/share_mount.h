#ifndef VORLUND_TESTS_SUPPORT_SHARE_MOUNT_H_
#define VORLUND_TESTS_SUPPORT_SHARE_MOUNT_H_

// A file server stand-in for tests: a scratch directory mounted again
// through bench/share_fs.c (a FUSE file system whose every request waits a
// while, as a round trip to a server does). Needs root and /dev/fuse.

#include <sys/types.h>

#include <string>

namespace vorlund::testing {

class ShareMount {
 public:
  ShareMount() = default;
  ShareMount(const ShareMount&) = delete;
  ShareMount& operator=(const ShareMount&) = delete;
  // Kills the server and makes sure the mount is gone.
  ~ShareMount();

  // Mounts `source` at `mount_point` (an empty directory) through the
  // stand-in at `share_fs`, each request waiting `delay_ms` and names and
  // attributes kept `cache_seconds`; the server's messages go to `log`.
  // Returns "" once the mount is there, or why it could not be made (no
  // root, no FUSE, the server gave up), for the test to be skipped.
  std::string Mount(const std::string& share_fs, const std::string& source,
                    const std::string& mount_point, const std::string& log,
                    int delay_ms, int cache_seconds);

  // The server killed outright, as a server that goes away.
  void KillServer();

  pid_t server() const { return server_; }

 private:
  std::string mount_point_;
  pid_t server_ = 0;
};

bool IsMountPoint(const std::string& path);

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_SHARE_MOUNT_H_
