/*
 * Makes a uniquely named directory by trying random names until one is new, and writes files and
 * directories below it. On destruction it gives the owner full rights on every directory beneath
 * it again, then removes the whole tree. ReadFileBytes and TreeBytes read files back, so tests can
 * compare them with what they expect.
 */
#include "support/scratch_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace vorlund::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : ScratchDir(fs::temp_directory_path().string()) {}

ScratchDir::ScratchDir(const std::string& parent) {
  std::random_device random;
  // create_directory returns false when the name already exists, so a clash just tries another
  // number. Any other error throws filesystem_error.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::path(parent) /
                               ("vorlund-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

ScratchDir::~ScratchDir() {
  // Every call in the destructor uses an error_code overload, so removal never throws. A part that
  // cannot go is simply left behind.
  std::error_code ignored;
  // Directories a test made unreadable must be opened up again to go.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are skipped because permissions follows them and could change rights on something
    // outside the scratch tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
    }
  }
  // The iterator visits only entries below the root, so the root's own rights are restored
  // separately.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ScratchDir::Write(const std::string& relative,
                              const std::vector<std::uint8_t>& bytes) {
  // make_preferred: the platform's separator throughout ('\\' on Windows).
  const fs::path p = (fs::path(path_) / relative).make_preferred();
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failure to open the file or to write to it shows in the stream state, and is reported as an
  // exception.
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p.string();
}

std::string ScratchDir::MakeDir(const std::string& relative) {
  const fs::path p = (fs::path(path_) / relative).make_preferred();
  fs::create_directories(p);
  return p.string();
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::vector<std::uint8_t>> TreeBytes(
    const std::string& root) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Only entries that are regular files, after following links, are kept. Directories and
    // special files are left out.
    if (!entry.is_regular_file()) continue;
    // Keys are relative paths in the platform's form: "d/t.dbf" on POSIX, "d\t.dbf" on Windows.
    files[fs::relative(entry.path(), root).string()] =
        ReadFileBytes(entry.path().string());
  }
  return files;
}

}  // namespace vorlund::testing
