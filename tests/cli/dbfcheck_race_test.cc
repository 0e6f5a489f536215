// A hostile local user against a repair run by root: while root's dbfcheck
// repairs a tree that user owns, the user swaps tables and directories in
// it for links to root's files outside it, as fast as the system allows,
// with atomic exchanges. Round after round, with one job and with many,
// nothing outside the tree is ever written. The outside "victims" are
// scratch files of the test, never the machine's own.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/unprivileged.h"

namespace vorlund {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;

// A table whose stored count (1) is wrong: a repair would write it.
std::vector<std::uint8_t> WrongCount() {
  return testing::MakeTable({.count = 1, .size = 65 + 40 + 1});
}

// Swaps the two names atomically: each always names something.
int Exchange(const std::string& a, const std::string& b) {
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(),
                                    AT_FDCWD, b.c_str(), 2 /* EXCHANGE */));
}

struct Victim {
  std::string path;
  std::vector<std::uint8_t> bytes;
  mode_t mode;
};

class RaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to repair as root";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    tree_ = dir_.MakeDir("tree");
    // Root's files outside the tree, that the user may not change.
    victims_.push_back(MakeVictim("outside/t.dbf"));
    victims_.push_back(MakeVictim("outside/x.dbf"));
    victims_.push_back(MakeVictim("outside/d00/t.dbf"));
  }

  Victim MakeVictim(const std::string& relative) {
    const std::string path = outside_.Write(relative, WrongCount());
    EXPECT_EQ(::chmod(path.c_str(), 0444), 0);
    return {path, WrongCount(), 0444};
  }

  void ExpectVictimsUntouched() {
    for (const Victim& v : victims_) {
      struct stat st;
      ASSERT_EQ(::stat(v.path.c_str(), &st), 0) << v.path;
      EXPECT_EQ(st.st_mode & 07777, v.mode) << v.path;
      EXPECT_EQ(ReadFileBytes(v.path), v.bytes) << v.path;
    }
  }

  // Starts the user's process: as nobody, swapping forever until killed.
  // Returns its pid.
  pid_t StartAttacker(const std::vector<std::pair<std::string, std::string>>&
                          swaps) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 ||
          ::setuid(uid_) != 0) {
        _exit(125);
      }
      for (;;) {
        for (const auto& [a, b] : swaps) Exchange(a, b);
      }
    }
    return pid;
  }

  void StopAttacker(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  // Root's repair of the tree, a few hundred times (at most `budget`).
  int RepairRounds(int rounds, std::chrono::seconds budget) {
    const auto end = std::chrono::steady_clock::now() + budget;
    int done = 0;
    for (; done < rounds && std::chrono::steady_clock::now() < end; ++done) {
      const char* jobs = done % 2 == 0 ? "1" : "32";
      const testing::ProgramResult result = testing::RunProgram(
          DBFCHECK_PATH,
          {"-r", "--repair", "--relink=yes", "--jobs", jobs, tree_}, "/");
      EXPECT_GE(result.status, 0) << result.err;
      if (HasFailure()) break;
    }
    return done;
  }

  ScratchDir dir_;
  ScratchDir outside_;
  std::string tree_;
  std::vector<Victim> victims_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST_F(RaceTest, SwapsDuringARepairNeverLeadItOutside) {
  // More directories than a run keeps open, so that d00's handle is let go
  // of and opened again while the user swaps it.
  for (int i = 0; i < 70; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/t.dbf", i);
    dir_.Write("tree/" + std::string(name), WrongCount());
  }
  dir_.Write("tree/x.dbf", WrongCount());
  dir_.Write("tree/sub/t.dbf", WrongCount());
  const std::string outside = outside_.path() + "/outside";
  // The other half of each swap: a link to root's side.
  auto link = [&](const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), (tree_ + "/" + at).c_str()), 0);
  };
  link(outside + "/x.dbf", "x.lnk");          // a table, then a link
  link(outside + "/d00", "d00.lnk");          // a directory after its listing
  link(outside, "sub.lnk");                   // a directory during the walk
  testing::ChownTree(tree_, uid_, gid_);

  const pid_t attacker =
      StartAttacker({{tree_ + "/x.dbf", tree_ + "/x.lnk"},
                     {tree_ + "/d00", tree_ + "/d00.lnk"},
                     {tree_ + "/sub", tree_ + "/sub.lnk"}});
  ASSERT_GT(attacker, 0);
  const int rounds = RepairRounds(300, std::chrono::seconds(40));
  StopAttacker(attacker);
  EXPECT_GE(rounds, 30);
  ExpectVictimsUntouched();
}

// With -L, each directory holding two links to the next: the run enters
// each directory once, checks each table once, and one job and many give
// the same report and the same bytes.
TEST(LinkGraphTest, EachDirectoryOnceWithAnyJobs) {
  ScratchDir dir;
  constexpr int kLevels = 20;
  for (int level = 0; level < kLevels; ++level) {
    dir.Write("g/" + std::to_string(level) + "/t.dbf", WrongCount());
    for (const char* name : {"a", "b"}) {
      const std::string at =
          dir.path() + "/g/" + std::to_string(level) + "/" + name;
      ASSERT_EQ(::symlink(("../" + std::to_string(level + 1)).c_str(),
                          at.c_str()),
                0);
    }
  }
  dir.MakeDir("g/" + std::to_string(kLevels));
  std::vector<testing::ProgramResult> results;
  for (const char* jobs : {"1", "32"}) {
    results.push_back(testing::RunProgram(
        DBFCHECK_PATH, {"-r", "-L", "--jobs", jobs, dir.path() + "/g/0"},
        "/"));
  }
  EXPECT_EQ(results[0].status, 1) << results[0].err;
  EXPECT_EQ(results[1].out, results[0].out);
  EXPECT_EQ(results[1].err, results[0].err);
  EXPECT_NE(results[0].out.find("Checked " + std::to_string(kLevels) +
                                " files..."),
            std::string::npos)
      << results[0].out;
}

}  // namespace
}  // namespace vorlund
