// make_tree: writes a benchmark tree of small tables, the same for the same
// arguments.
//
//   make_tree [--seed=S] [--damage=few|all|count-and-flag] TABLES DIRS OUT
//
// OUT must not exist yet. Prints what it wrote on one line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tree_layout.h"

namespace vorlund::bench {
namespace {

// Reports errno's text, so it must be called right after the failing system call; exits with
// status 1, apart from Usage's 2.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "make_tree: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::exit(1);
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: make_tree [--seed=S] [--damage=few|all|count-and-flag]"
               " TABLES DIRS OUT\n");
  std::exit(2);
}

void WriteFile(const std::string& path,
               const std::vector<std::uint8_t>& bytes) {
  // O_EXCL makes an existing file an error, so two tables or indexes with the same path in one
  // directory stop the run.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail(path);
  // An empty byte vector skips the write and leaves an empty file; a short write counts as a
  // failure.
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) !=
                            static_cast<ssize_t>(bytes.size())) {
    Fail(path);
  }
  if (::close(fd) != 0) Fail(path);
}

// Flags may come before, between or after the three positionals; a repeated flag keeps its last
// value.
int Run(int argc, char** argv) {
  TreeParams params;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--seed=")) {
      params.seed = std::strtoull(arg.substr(7).data(), nullptr, 10);
    } else if (arg == "--damage=few") {
      params.mode = DamageMode::kFew;
    } else if (arg == "--damage=all") {
      params.mode = DamageMode::kAll;
    } else if (arg == "--damage=count-and-flag") {
      params.mode = DamageMode::kCountAndFlag;
    } else if (arg.starts_with("-")) {
      Usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 3) Usage();
  // atoi gives 0 for non-numeric text, so TABLES "x" makes an empty tree, while DIRS "x" is a
  // usage error.
  params.tables = std::atoi(positional[0].data());
  params.directories = std::atoi(positional[1].data());
  if (params.tables < 0 || params.directories < 1) Usage();
  // The trailing '/' lets directory and file names be joined straight onto root.
  const std::string root = std::string(positional[2]) + "/";

  const TreeLayout layout = MakeLayout(params);
  // mkdir fails with EEXIST when OUT exists, which enforces that it must be new.
  if (::mkdir(root.c_str(), 0755) != 0) Fail(root);
  // Entry 0 is skipped; each mkdir needs its parent already made, so the layout's order matters.
  for (size_t i = 1; i < layout.directories.size(); ++i) {
    const std::string path = root + layout.directories[i];
    if (::mkdir(path.c_str(), 0755) != 0) Fail(path);
  }
  int indexes = 0;
  for (const TableLayout& t : layout.tables) {
    const std::string directory = root + layout.directories[t.directory];
    WriteFile(directory + t.name, TableBytes(t));
    if (!t.index_name.empty()) {
      WriteFile(directory + t.index_name, {});  // only its presence counts
      ++indexes;
    }
  }
  // Prints the requested table count, not layout.tables.size().
  std::printf("tables=%d directories=%zu indexes=%d\n", params.tables,
              layout.directories.size(), indexes);
  return 0;
}

}  // namespace
}  // namespace vorlund::bench

int main(int argc, char** argv) { return vorlund::bench::Run(argc, argv); }
