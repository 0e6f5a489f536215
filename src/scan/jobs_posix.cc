// Jobs on POSIX: the file system's kind from statfs, the limit on open
// files from RLIMIT_NOFILE.

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "scan/jobs.h"

namespace vorlund {
namespace {

// statfs's f_type of the file systems whose every request goes over a
// network or through a user-space server (linux/magic.h and the file
// systems' own sources; not every one has a header constant).
bool IsRemoteFileSystem(std::uint64_t type) {
  switch (type) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB (smbfs)
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2 (the cifs client's newer protocol)
    case 0x65735546:  // FUSE (sshfs, rclone, davfs, gvfs, ntfs-3g, ...)
    case 0x01021997:  // 9P (v9fs)
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP (NetWare)
    case 0x0BD00BD0:  // Lustre
    case 0x47504653:  // GPFS
    case 0x013111A8:  // IBRIX
    case 0x7461636F:  // OCFS2
    case 0x01161970:  // GFS2
      return true;
    default:
      return false;
  }
}

// The descriptors this process has open now; a guess where /proc is not.
int OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 16;
  int count = -1;  // the listing's own
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

}  // namespace

int AutomaticJobs(const std::string& directory) {
  struct statfs fs;
  if (::statfs(directory.empty() ? "." : directory.c_str(), &fs) == 0 &&
      IsRemoteFileSystem(static_cast<std::uint64_t>(fs.f_type))) {
    return 32;
  }
  return 1;
}

int UsableJobs(int jobs) {
  if (jobs <= 1) return 1;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return jobs;
  }
  // Each job holds at most two descriptors at once (a table read ahead and
  // a directory being listed, or a table's own and one waiting for its
  // turn); the kept directory handles and a few spare (the journal, a
  // table opened at its turn) come on top.
  const long spare = static_cast<long>(limit.rlim_cur) - OpenDescriptors() -
                     static_cast<long>(KeptDirectoryCapacity()) - 8;
  return static_cast<int>(std::clamp<long>(spare / 2, 1, jobs));
}

std::size_t KeptDirectoryCapacity() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return 64;
  }
  return std::clamp<std::size_t>(limit.rlim_cur / 16, 4, 64);
}

WorkerThreads::WorkerThreads(int count, const std::function<void(int)>& body) {
  // A new thread starts with its creator's signal mask: block everything
  // that can be blocked while starting them, then restore ours.
  sigset_t all, saved;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    try {
      threads_.emplace_back(body, i);
    } catch (const std::exception&) {
      // No more threads to be had (a limit on processes, or no memory for
      // another stack): go on with those there are.
      break;
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace vorlund
