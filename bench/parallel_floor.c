/*
 * parallel_floor: the least time a check of a tree of tables on a file
 * server has to wait, as the yardstick for dbfcheck's parallel run. Its
 * threads (32, or --threads=N) walk the tree and read the 33 bytes of every
 * table, and do nothing else: no sort, no check, no report.
 *
 *   parallel_floor [--threads=N] DIR
 *
 * Per directory: one listing, through a handle opened relative to its
 * parent's. Per table, relative to its directory's handle: fstatat, openat,
 * pread of the last byte, pread of the 32-byte header, close; the requests
 * floor.c makes one after another. A thread takes a waiting directory before
 * a waiting table, so that the walk spreads over all threads early.
 *
 * Prints "tables=N directories=D bytes=B", B being the bytes read (33 for
 * every table of at least 32 bytes), so that a run can be checked to have
 * done all its work. A directory or table it cannot read makes the figures
 * meaningless: it is named on standard error and the exit status is 3.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

/* An open directory, closed when the last job that needs it is done: its
 * listing, its tables and its subdirectories (opened relative to it). */
struct Dir {
  int fd;
  atomic_int refs;
};

struct Job {
  struct Job *next;
  struct Dir *parent; /* NULL for the root, whose name is its path */
  int is_dir;
  char name[];
};

/* Two queues, directories first; `pending` counts the jobs queued or
 * running, and the work is over when it reaches zero. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
static struct Job *dir_head, **dir_tail = &dir_head;
static struct Job *table_head, **table_tail = &table_head;
static size_t pending;

static atomic_size_t table_count, dir_count;
static atomic_ullong byte_count;
static atomic_int failed;

static void Fail(const char *name) {
  fprintf(stderr, "parallel_floor: %s: %s\n", name, strerror(errno));
  atomic_store(&failed, 1);
}

static void DirRelease(struct Dir *dir) {
  if (dir != NULL && atomic_fetch_sub(&dir->refs, 1) == 1) {
    close(dir->fd);
    free(dir);
  }
}

static struct Job *NewJob(struct Dir *parent, int is_dir, const char *name,
                          size_t len) {
  struct Job *job = malloc(sizeof *job + len + 1);
  if (job == NULL) abort();
  job->next = NULL;
  job->parent = parent;
  job->is_dir = is_dir;
  memcpy(job->name, name, len);
  job->name[len] = '\0';
  if (parent != NULL) atomic_fetch_add(&parent->refs, 1);
  return job;
}

/* Queues a chain of jobs (first .. *last) of one kind at once. */
static void Push(struct Job *first, struct Job **last, size_t count,
                 int is_dir) {
  if (count == 0) return;
  pthread_mutex_lock(&lock);
  struct Job ***tail = is_dir ? &dir_tail : &table_tail;
  **tail = first;
  *tail = last;
  pending += count;
  pthread_cond_broadcast(&wake);
  pthread_mutex_unlock(&lock);
}

static int IsTable(const char *name, size_t len) {
  return len >= 4 && name[len - 4] == '.' &&
         strncasecmp(name + len - 3, "dbf", 3) == 0;
}

static void List(struct Job *job) {
  int fd = job->parent == NULL
               ? open(job->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
               : openat(job->parent->fd, job->name,
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Fail(job->name);
    return;
  }
  struct Dir *dir = malloc(sizeof *dir);
  if (dir == NULL) abort();
  dir->fd = fd;
  atomic_init(&dir->refs, 1); /* the listing's own */
  atomic_fetch_add(&dir_count, 1);

  struct Job *subdirs = NULL, **subdir_tail = &subdirs;
  struct Job *tables = NULL, **tables_tail = &tables;
  size_t subdir_count = 0, tables_count = 0;
  char buffer[64 * 1024] __attribute__((aligned(8)));
  for (;;) {
    ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n < 0) Fail(job->name);
    if (n <= 0) break;
    for (ssize_t pos = 0; pos < n;) {
      struct dirent64 *d = (struct dirent64 *)(buffer + pos);
      pos += d->d_reclen;
      const char *name = d->d_name;
      size_t len = strlen(name);
      unsigned char type = d->d_type;
      if (type == DT_UNKNOWN || type == DT_LNK) {
        struct stat st;
        if (fstatat(fd, name, &st, 0) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        if (name[0] == '.') continue;
        *subdir_tail = NewJob(dir, 1, name, len);
        subdir_tail = &(*subdir_tail)->next;
        ++subdir_count;
      } else if (IsTable(name, len)) {
        *tables_tail = NewJob(dir, 0, name, len);
        tables_tail = &(*tables_tail)->next;
        ++tables_count;
      }
    }
  }
  Push(subdirs, subdir_tail, subdir_count, 1);
  Push(tables, tables_tail, tables_count, 0);
  DirRelease(dir);
}

static void Read(struct Job *job) {
  int dir_fd = job->parent->fd;
  struct stat st;
  if (fstatat(dir_fd, job->name, &st, 0) != 0) {
    Fail(job->name);
    return;
  }
  int fd = openat(dir_fd, job->name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail(job->name);
    return;
  }
  unsigned char last = 0, header[32];
  ssize_t got_last = st.st_size > 0 ? pread(fd, &last, 1, st.st_size - 1) : 0;
  ssize_t got_header = pread(fd, header, sizeof header, 0);
  if (got_last < 0 || got_header < 0) Fail(job->name);
  close(fd);
  atomic_fetch_add(&byte_count,
                   (unsigned long long)(got_last > 0 ? got_last : 0) +
                       (got_header > 0 ? got_header : 0));
  atomic_fetch_add(&table_count, 1);
}

static void *Worker(void *arg) {
  (void)arg;
  for (;;) {
    pthread_mutex_lock(&lock);
    while (dir_head == NULL && table_head == NULL && pending > 0) {
      pthread_cond_wait(&wake, &lock);
    }
    if (pending == 0) {
      pthread_mutex_unlock(&lock);
      return NULL;
    }
    struct Job *job;
    if (dir_head != NULL) {
      job = dir_head;
      if ((dir_head = job->next) == NULL) dir_tail = &dir_head;
    } else {
      job = table_head;
      if ((table_head = job->next) == NULL) table_tail = &table_head;
    }
    pthread_mutex_unlock(&lock);

    if (job->is_dir) {
      List(job);
    } else {
      Read(job);
    }
    DirRelease(job->parent);
    free(job);

    pthread_mutex_lock(&lock);
    if (--pending == 0) pthread_cond_broadcast(&wake);
    pthread_mutex_unlock(&lock);
  }
}

static void Usage(void) {
  fprintf(stderr, "usage: parallel_floor [--threads=N] DIR\n");
  exit(2);
}

int main(int argc, char **argv) {
  long threads = 32;
  const char *root = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--threads=", 10) == 0) {
      char *end;
      threads = strtol(argv[i] + 10, &end, 10);
      if (*end != '\0' || threads < 1 || threads > 1024) Usage();
    } else if (argv[i][0] == '-' || root != NULL) {
      Usage();
    } else {
      root = argv[i];
    }
  }
  if (root == NULL) Usage();

  /* Directories stay open while their tables wait, so a wide tree may need
   * more descriptors than the usual soft limit. */
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  struct Job *first = NewJob(NULL, 1, root, strlen(root));
  Push(first, &first->next, 1, 1);
  pthread_t *ids = calloc((size_t)threads, sizeof *ids);
  if (ids == NULL) abort();
  for (long i = 0; i < threads; ++i) {
    if (pthread_create(&ids[i], NULL, Worker, NULL) != 0) {
      errno = EAGAIN;
      Fail("pthread_create");
      return 3;
    }
  }
  for (long i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  free(ids);

  printf("tables=%zu directories=%zu bytes=%llu\n", atomic_load(&table_count),
         atomic_load(&dir_count), atomic_load(&byte_count));
  return atomic_load(&failed) ? 3 : 0;
}
