#include "support/unprivileged.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "scan/scoped_fd.h"

namespace vorlund::testing {

namespace {

// A tree left partly with its old owner would fail the tests run in it
// for a reason they do not name; say it here instead.
[[noreturn]] void Fail(const char* call, const std::string& path) {
  throw std::runtime_error(std::string(call) + " " + path + ": " +
                           std::strerror(errno));
}

// Gives every entry below the open directory `dir` to uid:gid. Each entry
// is named relative to its own directory, so that trees deeper than
// PATH_MAX are changed whole; links are changed themselves, never
// followed.
void ChownEntries(int dir, const std::string& shown, uid_t uid, gid_t gid) {
  const int listing_fd = ::dup(dir);
  if (listing_fd < 0) Fail("dup", shown);
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    Fail("fdopendir", shown);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, ::closedir);
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = shown + "/" + name;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Fail("lstat", path);
    }
    // Only what is not nobody's yet: a chown moves a file's change time,
    // which tells an undo that the table changed after the repair.
    if ((st.st_uid != uid || st.st_gid != gid) &&
        ::fchownat(dir, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) {
      Fail("lchown", path);
    }
    if (S_ISDIR(st.st_mode)) {
      const ScopedFd child(::openat(
          dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.fd() < 0) Fail("open", path);
      ChownEntries(child.fd(), path, uid, gid);
    }
    errno = 0;
  }
  if (errno != 0) Fail("readdir", shown);
}

}  // namespace

void ChownTree(const std::string& path, uid_t uid, gid_t gid) {
  if (::lchown(path.c_str(), uid, gid) != 0) Fail("lchown", path);
  const ScopedFd root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd() < 0) Fail("open", path);
  ChownEntries(root.fd(), path, uid, gid);
}

Unprivileged::Unprivileged(const std::string& program, const std::string& tree)
    : tree_(tree) {
  if (::geteuid() != 0) {
    unavailable_ = "needs root to become nobody";
    return;
  }
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    unavailable_ = "no user nobody";
    return;
  }
  uid_ = nobody->pw_uid;
  gid_ = nobody->pw_gid;
  as_nobody_ = {"setpriv", "--reuid=" + std::to_string(uid_),
                "--regid=" + std::to_string(gid_), "--clear-groups"};

  bin_ = std::make_unique<ScratchDir>();
  ::chmod(bin_->path().c_str(), 0755);
  program_ = bin_->Write("program", ReadFileBytes(program));
  ::chmod(program_.c_str(), 0755);
  HandOver();

  std::vector<std::string> probe = as_nobody_;
  probe.insert(probe.end(), {"test", "-w", tree_, "-a", "-x", program_});
  if (RunProgram(probe, "/").status != 0) {
    unavailable_ = "setpriv is missing, or nobody cannot reach " + tree_;
  }
}

void Unprivileged::HandOver() {
  if (unavailable_.empty()) ChownTree(tree_, uid_, gid_);
}

std::vector<std::string> Unprivileged::CommandAsLoneUser(
    const std::vector<std::string>& args) const {
  // Far above the accounts a system makes, below nobody's 65534.
  const std::string lone = "64999";
  std::vector<std::string> argv = {"setpriv", "--reuid=" + lone,
                                   "--regid=" + lone, "--clear-groups",
                                   program_};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> Unprivileged::Command(
    const std::vector<std::string>& args) const {
  // Never the program with the tests' own rights in its place.
  if (!unavailable_.empty()) throw std::logic_error(unavailable_);
  std::vector<std::string> argv = as_nobody_;
  argv.push_back(program_);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ProgramResult Unprivileged::Run(const std::vector<std::string>& args,
                                const std::string& cwd,
                                const std::string& input,
                                const std::function<void()>& in_child) const {
  const std::vector<std::string> argv = Command(args);
  return RunProgram(argv.at(0), {argv.begin() + 1, argv.end()}, cwd, input,
                    in_child);
}

}  // namespace vorlund::testing
