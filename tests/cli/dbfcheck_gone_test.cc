// The file server goes away in the middle of a run: the share's server is
// killed while dbfcheck reads tables through it (the project's file server
// stand-in, a FUSE file system). The run stops there, as after Cancel: it
// says on standard error what failed, and where, counts only the tables
// it checked, exits 3, and does not report every later table as one that
// could not be opened. Report mode, on a scratch tree.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::ScratchDir;

bool IsMountPoint(const std::string& path) {
  struct stat here, parent;
  return ::stat(path.c_str(), &here) == 0 &&
         ::stat((path + "/..").c_str(), &parent) == 0 &&
         here.st_dev != parent.st_dev;
}

class GoneTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no FUSE";
    const auto table = testing::MakeTable({.count = 1, .size = 106});
    for (int d = 0; d < 10; ++d) {
      for (int t = 0; t < 200; ++t) {
        char name[64];
        std::snprintf(name, sizeof name, "source/d%d/t%03d.dbf", d, t);
        dir_.Write(name, table);
      }
    }
    mount_ = dir_.MakeDir("share");
    // Every request waits 5 ms, nothing is cached.
    server_ = ::fork();
    if (server_ == 0) {
      const int log = ::open((dir_.path() + "/share.log").c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, 2);
      ::execl(SHARE_FS_PATH, SHARE_FS_PATH, "--delay=5", "--cache=0",
              (dir_.path() + "/source").c_str(), mount_.c_str(), nullptr);
      _exit(127);
    }
    ASSERT_GT(server_, 0);
    for (int tries = 0; !IsMountPoint(mount_); ++tries) {
      int status = 0;
      if (tries == 200 || ::waitpid(server_, &status, WNOHANG) != 0) {
        server_ = 0;
        GTEST_SKIP() << "the file server stand-in did not mount";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGKILL);
      int status = 0;
      ::waitpid(server_, &status, 0);
    }
    // A share whose server died is dropped by the kernel; make sure, so
    // that the scratch directory can go.
    if (!mount_.empty() && IsMountPoint(mount_)) {
      testing::RunProgram("umount", {"-l", mount_}, "/");
    }
  }

  ScratchDir dir_;
  std::string mount_;
  pid_t server_ = 0;
};

TEST_P(GoneTest, TheRunStopsWhereTheServerWentAway) {
  // The server goes half a second into the run, while tables are read.
  std::thread killer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(server_, SIGKILL);
  });
  const testing::ProgramResult result = testing::RunProgram(
      DBFCHECK_PATH, {"-r", "--jobs", GetParam(), mount_}, "/");
  killer.join();

  EXPECT_EQ(result.status, 3) << result.err;
  // The system's words for it: the connection aborted, or not connected.
  EXPECT_NE(result.err.find("; the file system went away, and no table was "
                            "checked after that"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("dbfcheck: " + mount_ + "/"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("Open ERROR"), std::string::npos) << result.out;
  // Some tables were checked before, not all of them.
  const std::size_t closing = result.out.rfind("Checked ");
  ASSERT_NE(closing, std::string::npos) << result.out;
  const int checked = std::atoi(result.out.c_str() + closing + 8);
  EXPECT_LT(checked, 2000);
}

INSTANTIATE_TEST_SUITE_P(Jobs, GoneTest, ::testing::Values("1", "32"),
                         [](const auto& info) {
                           return std::string("jobs_") + info.param;
                         });

}  // namespace
}  // namespace vorlund
