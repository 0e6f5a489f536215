#ifndef VORLUND_TESTS_SUPPORT_UNPRIVILEGED_H_
#define VORLUND_TESTS_SUPPORT_UNPRIVILEGED_H_

// Runs a program as the unprivileged user nobody (through setpriv) on a
// scratch tree handed over to that user (POSIX). The tests run as root;
// a repair run this way can change only what nobody may change, which is
// the scratch tree: a fault that widens a path (an empty directory text
// turned into "/", say) then cannot reach the machine's own files.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace vorlund::testing {

class Unprivileged {
 public:
  // Copies `program` to a directory nobody can read but not change (the
  // build directory may lie where nobody cannot reach it) and hands
  // `tree`, everything below it included, over to nobody.
  Unprivileged(const std::string& program, const std::string& tree);

  // Why programs cannot be run this way here, or "" when they can: the
  // tests do not run as root, there is no user nobody or no setpriv, or
  // nobody cannot reach the tree. A test skips then; it must not run its
  // repair with the tests' own rights instead.
  const std::string& unavailable() const { return unavailable_; }

  // Hands the tree over again: files root made since belong to nobody.
  void HandOver();

  // The argv that runs the copy of the program with `args` as nobody.
  std::vector<std::string> Command(const std::vector<std::string>& args) const;

  // The same as a user of its own, that no account and no process has: a
  // limit on that user's processes then counts this program's alone.
  std::vector<std::string> CommandAsLoneUser(
      const std::vector<std::string>& args) const;

  // RunProgram with Command(args).
  ProgramResult Run(const std::vector<std::string>& args,
                    const std::string& cwd = "/", const std::string& input = "",
                    const std::function<void()>& in_child = nullptr) const;

  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  std::string tree_;
  std::unique_ptr<ScratchDir> bin_;
  std::string program_;
  std::vector<std::string> as_nobody_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string unavailable_;
};

// Hands `path` and everything below it over to `uid`:`gid`, links
// themselves rather than what they point to.
void ChownTree(const std::string& path, uid_t uid, gid_t gid);

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_UNPRIVILEGED_H_
