/*
 * floor: the least work a report-only recursive check of a tree of tables
 * can do, as the yardstick for dbfcheck's speed. It is not a product: no
 * link loops, no read-only repair, no localised sort, no error lines beyond
 * the essentials.
 *
 *   floor DIR
 *
 * Per directory: one open, relative to its parent's handle, and one listing
 * (getdents64) that yields both the tables and the index names; the handle
 * stays open for the whole run. Per table, relative to its directory's
 * handle, so that no call resolves more than the table's own name: fstatat,
 * openat, pread of the last byte, pread of the 32-byte header, close.
 * Between the two: one case-insensitive sort of all paths (qsort over
 * ASCII-folded copies, made once). Each table with a finding gets one
 * printf'd line on a fully buffered stdout.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

/* All path text lives in one growing arena, addressed by offsets so that
 * growing it never invalidates anything. */
static char *arena;
static size_t arena_used, arena_size;

static size_t ArenaAdd(const char *text, size_t len) {
  if (arena_used + len + 1 > arena_size) {
    arena_size = (arena_size + len + 1) * 2;
    arena = realloc(arena, arena_size);
    if (arena == NULL) abort();
  }
  size_t at = arena_used;
  memcpy(arena + at, text, len);
  arena[at + len] = '\0';
  arena_used += len + 1;
  return at;
}

static char Fold(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

static int EndsWithFolded(const char *name, size_t len, const char *ext) {
  if (len < 4) return 0;
  for (int i = 0; i < 4; ++i) {
    if (Fold(name[len - 4 + i]) != ext[i]) return 0;
  }
  return 1;
}

/* A directory's open handle and its index names: folded stems (".cdx" cut
 * off), sorted. */
struct Directory {
  int fd;
  size_t *stems; /* arena offsets */
  size_t count;
};
static struct Directory *dirs;
static size_t dir_count, dir_capacity;

struct Table {
  size_t key; /* folded path */
  size_t path;
  size_t name; /* offset of the file name inside the path */
  uint32_t dir;
};
static struct Table *tables;
static size_t table_count, table_capacity;

static int CompareStems(const void *a, const void *b) {
  return strcmp(arena + *(const size_t *)a, arena + *(const size_t *)b);
}

static int CompareTables(const void *a, const void *b) {
  const struct Table *x = a, *y = b;
  int c = strcmp(arena + x->key, arena + y->key);
  return c != 0 ? c : strcmp(arena + x->path, arena + y->path);
}

static void AddTable(const char *path, size_t path_len, size_t name_at,
                     uint32_t dir) {
  if (table_count == table_capacity) {
    table_capacity = table_capacity ? table_capacity * 2 : 1024;
    tables = realloc(tables, table_capacity * sizeof *tables);
    if (tables == NULL) abort();
  }
  struct Table *t = &tables[table_count++];
  t->path = ArenaAdd(path, path_len);
  t->key = ArenaAdd(path, path_len);
  for (char *c = arena + t->key; *c; ++c) *c = Fold(*c);
  t->name = name_at;
  t->dir = dir;
}

/* A directory that cannot be opened is left out, as dbfcheck leaves it out;
 * running out of descriptors would leave the rest of the tree out too. */
static int OpenDirectory(int parent_fd, const char *name) {
  int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    perror("floor: too many open directories");
    exit(3);
  }
  return fd;
}

/* `path` holds the directory with its trailing '/', `len` bytes of it; `fd`
 * is its open handle, which the directory keeps. */
static void Walk(int fd, char *path, size_t len) {
  if (dir_count == dir_capacity) {
    dir_capacity = dir_capacity ? dir_capacity * 2 : 64;
    dirs = realloc(dirs, dir_capacity * sizeof *dirs);
    if (dirs == NULL) abort();
  }
  uint32_t dir = (uint32_t)dir_count++;
  size_t stem_capacity = 0;
  dirs[dir].fd = fd;
  dirs[dir].stems = NULL;
  dirs[dir].count = 0;

  /* Subdirectory names, entered once the listing is closed. */
  size_t *subdirs = NULL, subdir_count = 0, subdir_capacity = 0;
  static char buffer[64 * 1024] __attribute__((aligned(8)));
  for (;;) {
    ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t pos = 0; pos < n;) {
      struct dirent64 *d = (struct dirent64 *)(buffer + pos);
      pos += d->d_reclen;
      const char *name = d->d_name;
      size_t name_len = strlen(name);
      unsigned char type = d->d_type;
      if (type == DT_UNKNOWN || type == DT_LNK) {
        struct stat st;
        if (fstatat(fd, name, &st, 0) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        if (name[0] == '.') continue;
        if (subdir_count == subdir_capacity) {
          subdir_capacity = subdir_capacity ? subdir_capacity * 2 : 16;
          subdirs = realloc(subdirs, subdir_capacity * sizeof *subdirs);
          if (subdirs == NULL) abort();
        }
        subdirs[subdir_count++] = ArenaAdd(name, name_len);
      } else if (EndsWithFolded(name, name_len, ".dbf")) {
        memcpy(path + len, name, name_len + 1);
        AddTable(path, len + name_len, len, dir);
      } else if (EndsWithFolded(name, name_len, ".cdx")) {
        struct Directory *dp = &dirs[dir];
        if (dp->count == stem_capacity) {
          stem_capacity = stem_capacity ? stem_capacity * 2 : 16;
          dp->stems = realloc(dp->stems, stem_capacity * sizeof *dp->stems);
          if (dp->stems == NULL) abort();
        }
        size_t at = ArenaAdd(name, name_len - 4);
        for (char *c = arena + at; *c; ++c) *c = Fold(*c);
        dp->stems[dp->count++] = at;
      }
    }
  }
  qsort(dirs[dir].stems, dirs[dir].count, sizeof(size_t), CompareStems);

  for (size_t i = 0; i < subdir_count; ++i) {
    const char *name = arena + subdirs[i];
    size_t name_len = strlen(name);
    if (len + name_len + 2 > PATH_MAX) continue;
    int sub_fd = OpenDirectory(fd, name);
    if (sub_fd < 0) continue;
    memcpy(path + len, name, name_len);
    path[len + name_len] = '/';
    path[len + name_len + 1] = '\0';
    Walk(sub_fd, path, len + name_len + 1);
  }
  free(subdirs);
}

static int HasIndex(const struct Table *t) {
  const struct Directory *d = &dirs[t->dir];
  if (d->count == 0) return 0;
  /* The folded name without its extension, as the stems are kept. */
  char stem[NAME_MAX + 1];
  const char *name = arena + t->key + t->name;
  size_t len = strlen(name) - 4;
  memcpy(stem, name, len);
  stem[len] = '\0';
  const char *key = stem;
  size_t lo = 0, hi = d->count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = strcmp(key, arena + d->stems[mid]);
    if (c == 0) return 1;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return 0;
}

static void Check(const struct Table *t) {
  const int dir_fd = dirs[t->dir].fd;
  const char *name = arena + t->path + t->name;
  const char *lower = arena + t->key + t->name;
  struct stat st;
  if (fstatat(dir_fd, name, &st, 0) != 0) {
    printf("%-12s Not Found!\n", lower);
    return;
  }
  const char *ro = (st.st_mode & S_IWUSR) ? "" : " R/O";
  int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    printf("%-12s%s - Open ERROR\n", lower, ro);
    return;
  }
  unsigned char last = 0, h[32] = {0};
  /* As in the real check, a short or failed read leaves zeros behind. */
  ssize_t got = 0;
  if (st.st_size > 0) got = pread(fd, &last, 1, st.st_size - 1);
  got = pread(fd, h, sizeof h, 0);
  (void)got;
  close(fd);

  if (h[0] != 0x03 && h[0] != 0x30 && h[0] != 0xF5) {
    printf("%-12s%s INVALID .DBF - %X first byte\n", lower, ro, h[0]);
    return;
  }
  int64_t data_end =
      st.st_size > 0 && last == 0x1A ? st.st_size - 1 : st.st_size;
  int32_t stored =
      (int32_t)(h[4] | h[5] << 8 | h[6] << 16 | (uint32_t)h[7] << 24);
  int16_t header_length = (int16_t)(h[8] | h[9] << 8);
  int16_t record_length = (int16_t)(h[10] | h[11] << 8);
  char count_text[64] = "";
  if (record_length > 0) {
    int64_t computed = (data_end - header_length) / record_length;
    if (computed != stored) {
      snprintf(count_text, sizeof count_text, " Recs is %d, s/b %lld",
               (int)stored, (long long)computed);
    }
  }
  int expected = HasIndex(t);
  int old = h[28];
  /* A re-link needs consent and none is given here; only an unlink shows. */
  int unlink = (old & 1) && !expected;
  if (*ro || *count_text || unlink) {
    if (unlink) {
      printf("%-12s%s%s UNLINKED - CDXFlag %d s/b %d\n", lower, ro, count_text,
             old, old & ~1);
    } else {
      printf("%-12s%s%s\n", lower, ro, count_text);
    }
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor DIR\n");
    return 2;
  }
  static char out[1 << 16];
  setvbuf(stdout, out, _IOFBF, sizeof out);

  /* Every directory keeps its handle open for the whole run, so a tree of
   * a thousand directories needs more than the usual soft limit. */
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  static char path[PATH_MAX];
  size_t len = strlen(argv[1]);
  if (len + 2 > sizeof path) return 2;
  memcpy(path, argv[1], len + 1);
  if (len > 0 && path[len - 1] != '/') path[len++] = '/';
  path[len] = '\0';
  int root_fd = OpenDirectory(AT_FDCWD, argv[1]);
  if (root_fd < 0) {
    perror(argv[1]);
    return 2;
  }
  Walk(root_fd, path, len);

  qsort(tables, table_count, sizeof *tables, CompareTables);
  for (size_t i = 0; i < table_count; ++i) Check(&tables[i]);
  printf("Checked %zu files...\n", table_count);
  return 0;
}
