/*
 * share_fs: a file server stand-in for the speed figures. It mounts a local
 * directory again through FUSE and passes every request through to it after
 * a fixed delay, so that each request costs what a round trip to a file
 * server costs, and a program that makes its requests one after another
 * waits for each, as it would on a network share.
 *
 *   share_fs [--delay=MS] [--cache=SECONDS] [--threads=N] SOURCE MOUNTPOINT
 *
 *   --delay    added to every request before it is answered (default 1 ms;
 *              fractions allowed, 0 = none)
 *   --cache    how long the kernel may keep names, attributes and missing
 *              names (default 0 = not at all, every look-up is a request);
 *              1 is what an SMB client keeps them for by default
 *   --threads  how many requests are served at once (default and least 64)
 *
 * File data is never cached (direct I/O), so every read and write is a
 * request; directory listings are not cached either. Listings carry names
 * and kinds only (no READDIRPLUS), so each name a program looks at costs a
 * look-up of its own unless it is cached.
 *
 * It runs in the foreground until it is unmounted, until SIGINT, SIGTERM or
 * SIGHUP, or until the process that started it ends (even if that one is
 * killed outright), and then unmounts. The mount is made through fusermount3
 * with auto_unmount, so the kernel drops it even if this process is killed.
 *
 * On SIGUSR1 it writes one line to standard error with the requests it
 * answered since the last SIGUSR1 (or the start): all, the most that waited
 * at once, and each kind; then it starts counting again:
 *   share_fs: requests=N at_once=N getattr=N opendir=N readdir=N ...
 * "getattr" counts both name look-ups and attribute requests, which reach
 * the file system as the same call.
 *
 * It needs root (or fusermount3) and /dev/fuse. It is a measuring tool, not
 * a product: it passes everything through as the user it runs as.
 */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 312
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <limits.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

enum { kMinThreads = 64 };

static int source_fd = -1;
static struct timespec delay;
static double cache_seconds;
static unsigned threads = kMinThreads;

/* The requests answered, by kind, since the last report. */
enum Kind {
  kGetattr,
  kAccess,
  kReadlink,
  kOpendir,
  kReaddir,
  kReleasedir,
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kFlush,
  kRelease,
  kFsync,
  kStatfs,
  kChmod,
  kChown,
  kTruncate,
  kUtimens,
  kMkdir,
  kRmdir,
  kUnlink,
  kRename,
  kSymlink,
  kLink,
  kKindCount
};
static const char *const kKindNames[kKindCount] = {
    [kGetattr] = "getattr",   [kAccess] = "access",
    [kReadlink] = "readlink", [kOpendir] = "opendir",
    [kReaddir] = "readdir",   [kReleasedir] = "releasedir",
    [kOpen] = "open",         [kCreate] = "create",
    [kRead] = "read",         [kWrite] = "write",
    [kFlush] = "flush",       [kRelease] = "release",
    [kFsync] = "fsync",       [kStatfs] = "statfs",
    [kChmod] = "chmod",       [kChown] = "chown",
    [kTruncate] = "truncate", [kUtimens] = "utimens",
    [kMkdir] = "mkdir",       [kRmdir] = "rmdir",
    [kUnlink] = "unlink",     [kRename] = "rename",
    [kSymlink] = "symlink",   [kLink] = "link",
};
static atomic_ulong counts[kKindCount];
/* Requests waiting at once: now, and the most since the last report. */
static atomic_uint waiting, most_waiting;

/* Every request goes through here first: count it, then wait as a round
 * trip to the server would. */
static void Request(enum Kind kind) {
  atomic_fetch_add_explicit(&counts[kind], 1, memory_order_relaxed);
  if (delay.tv_sec == 0 && delay.tv_nsec == 0) return;
  unsigned now = atomic_fetch_add(&waiting, 1) + 1;
  unsigned most = atomic_load(&most_waiting);
  while (now > most &&
         !atomic_compare_exchange_weak(&most_waiting, &most, now)) {
  }
  struct timespec left = delay;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  atomic_fetch_sub(&waiting, 1);
}

/* Paths from FUSE start with '/'; the source is reached relative to its
 * open handle. */
static const char *Rel(const char *path) {
  while (*path == '/') ++path;
  return *path ? path : ".";
}

static int Result(int ok) { return ok ? 0 : -errno; }

static void *Init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
  cfg->use_ino = 1;
  cfg->entry_timeout = cache_seconds;
  cfg->attr_timeout = cache_seconds;
  cfg->negative_timeout = cache_seconds;
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  /* Look-ups stay requests of their own; listings are names and kinds. */
  conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
  /* Look-ups and listings in one directory may run at once, as they do on
   * a server. */
  if (conn->capable & FUSE_CAP_PARALLEL_DIROPS) {
    conn->want |= FUSE_CAP_PARALLEL_DIROPS;
  }
  /* Requests the kernel sends in the background (releases) must not queue
   * behind a smaller limit than the threads that serve them. */
  conn->max_background = threads;
  conn->congestion_threshold = threads * 3 / 4;
  return NULL;
}

static int GetAttr(const char *path, struct stat *st,
                   struct fuse_file_info *fi) {
  Request(kGetattr);
  if (fi != NULL) return Result(fstat((int)fi->fh, st) == 0);
  return Result(fstatat(source_fd, Rel(path), st, AT_SYMLINK_NOFOLLOW) == 0);
}

static int Access(const char *path, int mask) {
  Request(kAccess);
  return Result(faccessat(source_fd, Rel(path), mask, 0) == 0);
}

static int ReadLink(const char *path, char *buf, size_t size) {
  Request(kReadlink);
  if (size == 0) return -EINVAL;
  ssize_t n = readlinkat(source_fd, Rel(path), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

/* A listing's state: the stream, and an entry that did not fit into the
 * last reply, so that the next request starts with it. */
struct Listing {
  DIR *dir;
  struct dirent *pending;
  off_t offset;
};

static int OpenDir(const char *path, struct fuse_file_info *fi) {
  Request(kOpendir);
  struct Listing *listing = calloc(1, sizeof *listing);
  if (listing == NULL) return -ENOMEM;
  int fd = openat(source_fd, Rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || (listing->dir = fdopendir(fd)) == NULL) {
    int error = errno;
    if (fd >= 0) close(fd);
    free(listing);
    return -error;
  }
  fi->fh = (uintptr_t)listing;
  return 0;
}

/* Every chunk of a listing the kernel asks for is a request of its own,
 * so entries are handed out with their offsets rather than all at once. */
static int ReadDir(const char *path, void *buf, fuse_fill_dir_t filler,
                   off_t offset, struct fuse_file_info *fi,
                   enum fuse_readdir_flags flags) {
  (void)path;
  (void)flags;
  Request(kReaddir);
  struct Listing *listing = (struct Listing *)(uintptr_t)fi->fh;
  if (offset != listing->offset) {
    seekdir(listing->dir, offset);
    listing->pending = NULL;
    listing->offset = offset;
  }
  for (;;) {
    if (listing->pending == NULL) {
      errno = 0;
      listing->pending = readdir(listing->dir);
      if (listing->pending == NULL) return errno ? -errno : 0;
    }
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = listing->pending->d_ino;
    st.st_mode = (mode_t)listing->pending->d_type << 12;
    off_t next = telldir(listing->dir);
    if (filler(buf, listing->pending->d_name, &st, next, 0) != 0) return 0;
    listing->pending = NULL;
    listing->offset = next;
  }
}

static int ReleaseDir(const char *path, struct fuse_file_info *fi) {
  (void)path;
  Request(kReleasedir);
  struct Listing *listing = (struct Listing *)(uintptr_t)fi->fh;
  closedir(listing->dir);
  free(listing);
  return 0;
}

static void NoDataCache(struct fuse_file_info *fi) {
  fi->direct_io = 1;
  fi->keep_cache = 0;
}

static int Open(const char *path, struct fuse_file_info *fi) {
  Request(kOpen);
  int fd = openat(source_fd, Rel(path), fi->flags | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  NoDataCache(fi);
  return 0;
}

static int Create(const char *path, mode_t mode, struct fuse_file_info *fi) {
  Request(kCreate);
  int fd = openat(source_fd, Rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  NoDataCache(fi);
  return 0;
}

static int Read(const char *path, char *buf, size_t size, off_t offset,
                struct fuse_file_info *fi) {
  (void)path;
  Request(kRead);
  ssize_t n = pread((int)fi->fh, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int Write(const char *path, const char *buf, size_t size, off_t offset,
                 struct fuse_file_info *fi) {
  (void)path;
  Request(kWrite);
  ssize_t n = pwrite((int)fi->fh, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

/* A close() waits for this answer; the descriptor itself is closed when the
 * kernel releases the file. */
static int Flush(const char *path, struct fuse_file_info *fi) {
  (void)path;
  (void)fi;
  Request(kFlush);
  return 0;
}

static int Release(const char *path, struct fuse_file_info *fi) {
  (void)path;
  Request(kRelease);
  close((int)fi->fh);
  return 0;
}

static int Fsync(const char *path, int datasync, struct fuse_file_info *fi) {
  (void)path;
  Request(kFsync);
  int fd = (int)fi->fh;
  return Result((datasync ? fdatasync(fd) : fsync(fd)) == 0);
}

static int StatFs(const char *path, struct statvfs *st) {
  (void)path;
  Request(kStatfs);
  return Result(fstatvfs(source_fd, st) == 0);
}

static int Chmod(const char *path, mode_t mode, struct fuse_file_info *fi) {
  Request(kChmod);
  if (fi != NULL) return Result(fchmod((int)fi->fh, mode) == 0);
  return Result(fchmodat(source_fd, Rel(path), mode, 0) == 0);
}

static int Chown(const char *path, uid_t uid, gid_t gid,
                 struct fuse_file_info *fi) {
  Request(kChown);
  if (fi != NULL) return Result(fchown((int)fi->fh, uid, gid) == 0);
  return Result(fchownat(source_fd, Rel(path), uid, gid, AT_SYMLINK_NOFOLLOW) ==
                0);
}

static int Truncate(const char *path, off_t size, struct fuse_file_info *fi) {
  Request(kTruncate);
  if (fi != NULL) return Result(ftruncate((int)fi->fh, size) == 0);
  int fd = openat(source_fd, Rel(path), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int result = Result(ftruncate(fd, size) == 0);
  close(fd);
  return result;
}

static int Utimens(const char *path, const struct timespec tv[2],
                   struct fuse_file_info *fi) {
  Request(kUtimens);
  if (fi != NULL) return Result(futimens((int)fi->fh, tv) == 0);
  return Result(utimensat(source_fd, Rel(path), tv, AT_SYMLINK_NOFOLLOW) == 0);
}

static int Mkdir(const char *path, mode_t mode) {
  Request(kMkdir);
  return Result(mkdirat(source_fd, Rel(path), mode) == 0);
}

static int Rmdir(const char *path) {
  Request(kRmdir);
  return Result(unlinkat(source_fd, Rel(path), AT_REMOVEDIR) == 0);
}

static int Unlink(const char *path) {
  Request(kUnlink);
  return Result(unlinkat(source_fd, Rel(path), 0) == 0);
}

static int Rename(const char *from, const char *to, unsigned int flags) {
  Request(kRename);
  return Result(renameat2(source_fd, Rel(from), source_fd, Rel(to), flags) ==
                0);
}

static int Symlink(const char *target, const char *path) {
  Request(kSymlink);
  return Result(symlinkat(target, source_fd, Rel(path)) == 0);
}

static int Link(const char *from, const char *to) {
  Request(kLink);
  return Result(linkat(source_fd, Rel(from), source_fd, Rel(to), 0) == 0);
}

static const struct fuse_operations kOperations = {
    .init = Init,
    .getattr = GetAttr,
    .access = Access,
    .readlink = ReadLink,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .releasedir = ReleaseDir,
    .open = Open,
    .create = Create,
    .read = Read,
    .write = Write,
    .flush = Flush,
    .release = Release,
    .fsync = Fsync,
    .statfs = StatFs,
    .chmod = Chmod,
    .chown = Chown,
    .truncate = Truncate,
    .utimens = Utimens,
    .mkdir = Mkdir,
    .rmdir = Rmdir,
    .unlink = Unlink,
    .rename = Rename,
    .symlink = Symlink,
    .link = Link,
};

/* One line with the counts since the last one, then start again. */
static void ReportCounts(void) {
  char line[1024];
  unsigned long values[kKindCount], total = 0;
  for (int i = 0; i < kKindCount; ++i) {
    values[i] = atomic_exchange(&counts[i], 0);
    total += values[i];
  }
  int len = snprintf(line, sizeof line, "share_fs: requests=%lu at_once=%u",
                     total, atomic_exchange(&most_waiting, 0));
  for (int i = 0; i < kKindCount && len < (int)sizeof line; ++i) {
    if (values[i] != 0) {
      len += snprintf(line + len, sizeof line - len, " %s=%lu", kKindNames[i],
                      values[i]);
    }
  }
  if (len >= (int)sizeof line) len = (int)sizeof line - 1;
  line[len++] = '\n';
  ssize_t written = write(STDERR_FILENO, line, (size_t)len);
  (void)written;
}

/* SIGUSR1 is blocked everywhere and taken here, outside any handler. */
static void *CountReporter(void *arg) {
  sigset_t *set = arg;
  for (;;) {
    int sig;
    if (sigwait(set, &sig) == 0) ReportCounts();
  }
  return NULL;
}

/* The serving threads: all started at once, so that the first burst of
 * requests finds as many servers as the last (a pool that grows on demand
 * would make the first run slower than the rest). */
static sem_t server_ended;

static void *Server(void *arg) {
  struct fuse_session *session = arg;
  struct fuse_buf buf = {.mem = NULL};
  while (!fuse_session_exited(session)) {
    /* Cancelled only while waiting for a request, never within one. */
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, NULL);
    int got = fuse_session_receive_buf(session, &buf);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, NULL);
    if (got == -EINTR) continue;
    if (got <= 0) {
      if (got < 0) fuse_session_exit(session);
      break;
    }
    fuse_session_process_buf(session, &buf);
  }
  free(buf.mem);
  sem_post(&server_ended);
  return NULL;
}

/* Serves until unmounted or told to stop by a signal; false if the
 * servers could not start. */
static int Serve(struct fuse_session *session) {
  pthread_t *servers = calloc(threads, sizeof *servers);
  if (servers == NULL || sem_init(&server_ended, 0, 0) != 0) return 0;
  /* Signals go to this thread alone, where they end the wait below. */
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  unsigned started = 0;
  while (started < threads &&
         pthread_create(&servers[started], NULL, Server, session) == 0) {
    ++started;
  }
  pthread_sigmask(SIG_SETMASK, &old, NULL);
  if (started < threads) fuse_session_exit(session);
  while (!fuse_session_exited(session)) sem_wait(&server_ended);
  for (unsigned i = 0; i < started; ++i) pthread_cancel(servers[i]);
  for (unsigned i = 0; i < started; ++i) pthread_join(servers[i], NULL);
  free(servers);
  return started == threads;
}

static void Usage(void) {
  fprintf(stderr,
          "usage: share_fs [--delay=MS] [--cache=SECONDS] [--threads=N]"
          " SOURCE MOUNTPOINT\n");
  exit(2);
}

/* A non-negative decimal number, or exit with the usage line. */
static double Number(const char *text) {
  char *end;
  errno = 0;
  double value = strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(value >= 0) ||
      value > 1e6) {
    Usage();
  }
  return value;
}

int main(int argc, char **argv) {
  double delay_ms = 1;
  const char *source = NULL, *mountpoint = NULL;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (strncmp(arg, "--delay=", 8) == 0) {
      delay_ms = Number(arg + 8);
    } else if (strncmp(arg, "--cache=", 8) == 0) {
      cache_seconds = Number(arg + 8);
    } else if (strncmp(arg, "--threads=", 10) == 0) {
      double n = Number(arg + 10);
      if (n < kMinThreads || n > 4096 || n != (unsigned)n) Usage();
      threads = (unsigned)n;
    } else if (arg[0] == '-') {
      Usage();
    } else if (source == NULL) {
      source = arg;
    } else if (mountpoint == NULL) {
      mountpoint = arg;
    } else {
      Usage();
    }
  }
  if (source == NULL || mountpoint == NULL) Usage();
  long delay_ns = (long)(delay_ms * 1e6 + 0.5);
  delay.tv_sec = delay_ns / 1000000000;
  delay.tv_nsec = delay_ns % 1000000000;

  source_fd = open(source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source_fd < 0) {
    fprintf(stderr, "share_fs: %s: %s\n", source, strerror(errno));
    return 1;
  }

  /* Go when the program that started us goes, however it ends: by SIGTERM,
   * which must not stay ignored if the starter ignored it, or no handler
   * would unmount on it (the same for SIGHUP). */
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  pid_t parent = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) {
    fprintf(stderr, "share_fs: the program that started it has ended\n");
    return 1;
  }

  /* SIGUSR1 is blocked before any thread starts, so that the reporter alone
   * takes it; the reporter blocks every other signal, which must reach this
   * thread to end the wait in Serve. */
  static sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, NULL);
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  pthread_t reporter;
  int started = pthread_create(&reporter, NULL, CountReporter, &usr1) == 0;
  pthread_sigmask(SIG_SETMASK, &old, NULL);
  if (!started) return 1;

  struct fuse_args args = FUSE_ARGS_INIT(0, NULL);
  if (fuse_opt_add_arg(&args, argv[0]) != 0 ||
      fuse_opt_add_arg(&args, "-o") != 0 ||
      fuse_opt_add_arg(&args,
                       "fsname=share_fs,subtype=share_fs,"
                       "auto_unmount") != 0) {
    return 1;
  }
  struct fuse *fuse = fuse_new(&args, &kOperations, sizeof kOperations, NULL);
  if (fuse == NULL) return 1;
  if (fuse_mount(fuse, mountpoint) != 0) {
    fuse_destroy(fuse);
    return 1;
  }
  int status = 1;
  struct fuse_session *session = fuse_get_session(fuse);
  if (fuse_set_signal_handlers(session) == 0) {
    status = Serve(session) ? 0 : 1;
    fuse_remove_signal_handlers(session);
  }
  fuse_unmount(fuse);
  fuse_destroy(fuse);
  fuse_opt_free_args(&args);
  return status;
}
