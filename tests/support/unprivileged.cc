#include "support/unprivileged.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vorlund::testing {

namespace {

// A tree left partly with its old owner would fail the tests run in it
// for a reason they do not name; say it here instead.
void ChownOrThrow(const char* path, uid_t uid, gid_t gid) {
  if (::lchown(path, uid, gid) != 0) {
    throw std::runtime_error(std::string("lchown ") + path + ": " +
                             std::strerror(errno));
  }
}

}  // namespace

void ChownTree(const std::string& path, uid_t uid, gid_t gid) {
  namespace fs = std::filesystem;
  ChownOrThrow(path.c_str(), uid, gid);
  std::error_code ignored;
  // Directory links are not followed: only what lies in the tree changes.
  for (auto it = fs::recursive_directory_iterator(
           path, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    ChownOrThrow(it->path().c_str(), uid, gid);
  }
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
