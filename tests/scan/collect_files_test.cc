// Collection on the real file system, in a scratch directory.

#include "scan/collect_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/fake_file_system.h"
#include "support/recorders.h"
#include "support/scratch_dir.h"

namespace vorlund {
namespace {

using testing::ScratchDir;
using Paths = std::vector<std::string>;

class CollectFilesTest : public ::testing::Test {
 protected:
  Paths Collect(const std::string& directory, bool recurse) {
    Paths list;
    CollectFiles(*fs_, pump_, list, directory, "*.dbf", recurse);
    return list;
  }
  // Paths relative to the scratch directory, sorted for comparison where
  // the enumeration order of one directory is the file system's.
  Paths Relative(Paths list) {
    for (auto& p : list) p = p.substr(dir_.path().size() + 1);
    return list;
  }

  ScratchDir dir_;
  std::unique_ptr<FileSystem> fs_ = NewPlatformFileSystem();
  testing::CountingPump pump_;
};

TEST_F(CollectFilesTest, TakesTablesInAnyCaseAndSkipsTheRest) {
  dir_.Write("a.dbf", {});
  dir_.Write("B.DBF", {});
  dir_.Write(".hidden.dbf", {});  // dot-named files are taken
  dir_.Write("c.cdx", {});
  dir_.Write("d.dbf.bak", {});
  dir_.MakeDir("old.dbf");  // a directory named like a table is not one
  Paths found = Relative(Collect(dir_.path(), true));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Paths{".hidden.dbf", "B.DBF", "a.dbf"}));
}

TEST_F(CollectFilesTest, DepthFirstAndDotDirectoriesNeverEntered) {
  dir_.Write("top.dbf", {});
  dir_.Write("s1/one.dbf", {});
  dir_.Write("s1/deep/two.dbf", {});
  dir_.Write(".data/hidden.dbf", {});
  dir_.Write("s1/.git/x.dbf", {});
  const Paths found = Relative(Collect(dir_.path(), true));
  EXPECT_EQ(found, (Paths{"top.dbf", "s1/one.dbf", "s1/deep/two.dbf"}));
}

TEST_F(CollectFilesTest, LinkBackToAnAncestorIsNotFollowedAgain) {
  dir_.Write("a/t.dbf", {});
  ASSERT_EQ(::symlink("..", (dir_.path() + "/a/up").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.path().c_str(), (dir_.path() + "/a/root").c_str()),
            0);
  const Paths found = Relative(Collect(dir_.path(), true));
  EXPECT_EQ(found, (Paths{"a/t.dbf"}));
}

TEST_F(CollectFilesTest, LinkedDirectoryElsewhereIsFollowed) {
  ScratchDir other;
  other.Write("far.dbf", {});
  ASSERT_EQ(::symlink(other.path().c_str(), (dir_.path() + "/link").c_str()),
            0);
  EXPECT_EQ(Relative(Collect(dir_.path(), true)), (Paths{"link/far.dbf"}));
}

TEST_F(CollectFilesTest, UnreadableSubdirectoryIsSkippedSiblingsSearched) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  dir_.Write("a/x.dbf", {});
  dir_.Write("b/y.dbf", {});
  ASSERT_EQ(::chmod((dir_.path() + "/a").c_str(), 0), 0);
  EXPECT_EQ(Relative(Collect(dir_.path(), true)), (Paths{"b/y.dbf"}));
}

TEST_F(CollectFilesTest, EmptyDirectoryTextGivesRelativePaths) {
  dir_.Write("t.dbf", {});
  dir_.Write("SUB/x.dbf", {});
  const std::string before = fs_->WorkingDirectory();
  ASSERT_TRUE(fs_->SetWorkingDirectory(dir_.path()));
  const Paths found = Collect("", true);
  ASSERT_TRUE(fs_->SetWorkingDirectory(before));
  EXPECT_EQ(found, (Paths{"t.dbf", "SUB/x.dbf"}));
}

TEST_F(CollectFilesTest, MissingDirectoryContributesNothing) {
  EXPECT_TRUE(Collect(dir_.path() + "/nowhere", true).empty());
}

TEST(CollectFilesPumpTest, CountsEntriesOfBothWalksPerDirectory) {
  testing::FakeFileSystem fs;
  testing::CountingPump pump;
  for (int i = 0; i < 5; ++i)
    fs.AddFile("D/t" + std::to_string(i) + ".dbf", {});
  fs.AddFile("D/other.txt", {});
  fs.AddDirectory("D/sub");
  Paths list;
  CollectFiles(fs, pump, list, "D", "*.dbf", true);
  // Pattern walk: 5 tables; directory walk: all 7 entries; 12 in all, so
  // the pump runs once (at 7); "D/sub" has its own counter.
  EXPECT_EQ(pump.calls.size(), 1u);
  EXPECT_EQ(list.size(), 5u);
}

}  // namespace
}  // namespace vorlund
