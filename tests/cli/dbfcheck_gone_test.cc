// The file server goes away in the middle of a run: the share's server is
// killed while dbfcheck reads tables through it (the project's file server
// stand-in, a FUSE file system). The run stops there, as after Cancel: it
// says on standard error what failed, and where, counts only the tables
// it checked, exits 3, and does not report every later table as one that
// could not be opened. Report mode, on a scratch tree.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/share_mount.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::ScratchDir;

class GoneTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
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
    const std::string why =
        share_.Mount(SHARE_FS_PATH, dir_.path() + "/source", mount_,
                     dir_.path() + "/share.log", /*delay_ms=*/5,
                     /*cache_seconds=*/0);
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // Declared first, gone last: the mount is dropped before its directory.
  ScratchDir dir_;
  std::string mount_;
  testing::ShareMount share_;
};

TEST_P(GoneTest, TheRunStopsWhereTheServerWentAway) {
  // The server goes half a second into the run, while tables are read.
  std::thread killer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    share_.KillServer();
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
