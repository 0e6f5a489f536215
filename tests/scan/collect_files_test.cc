// Collection on the real file system, in a scratch directory.

#include "scan/collect_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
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
  Paths Collect(const std::string& directory, bool recurse,
                bool follow_links = false) {
    Paths list;
    CollectFiles(*fs_, pump_, list, directory, "*.dbf",
                 {.recurse = recurse, .follow_links = follow_links});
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

// The platform's file system, recording every directory the walk lists and
// refusing to list any that lies outside `fence` once links are resolved, or
// any after the first 1,000, so that a walk that went wrong stops at once
// instead of going through the whole machine or round a loop.
class FencedFileSystem : public FileSystemWrapper {
 public:
  FencedFileSystem(FileSystem& fs, const std::string& fence)
      : FileSystemWrapper(fs), fence_(Resolved(fence)) {}
  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override {
    listed.push_back(directory);
    if (listed.size() > 1000) return false;
    const std::string resolved = Resolved(directory);
    if (resolved != fence_ && !resolved.starts_with(fence_ + "/")) {
      return false;
    }
    return FileSystemWrapper::ListDirectory(directory, listing);
  }
  Paths listed;

 private:
  static std::string Resolved(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return "";
    std::string result = resolved;
    std::free(resolved);
    return result;
  }
  std::string fence_;
};

TEST_F(CollectFilesTest, FollowedLinkBackToAnAncestorIsNotEnteredAgain) {
  dir_.Write("a/t.dbf", {});
  ASSERT_EQ(::symlink("..", (dir_.path() + "/a/up").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.path().c_str(), (dir_.path() + "/a/root").c_str()),
            0);
  FencedFileSystem fenced(*fs_, dir_.path());
  Paths found;
  CollectFiles(fenced, pump_, found, dir_.path(), "*.dbf",
               {.recurse = true, .follow_links = true});
  EXPECT_EQ(Relative(found), (Paths{"a/t.dbf"}));
  // The top, a, and the two links back, each listed once to learn that.
  EXPECT_EQ(fenced.listed.size(), 4u);
}

// Links to directories are entered only when asked; a link to a table is a
// table either way, and the directory given is entered even when it is a
// link.
TEST_F(CollectFilesTest, DirectoryLinksAreEnteredOnlyWhenFollowing) {
  ScratchDir other;
  other.Write("far.dbf", {});
  const std::string far_table = other.path() + "/far.dbf";
  dir_.Write("near.dbf", {});
  ASSERT_EQ(::symlink(other.path().c_str(), (dir_.path() + "/link").c_str()),
            0);
  ASSERT_EQ(::symlink(far_table.c_str(), (dir_.path() + "/t.dbf").c_str()), 0);
  const std::string given = dir_.path() + "/given";
  ASSERT_EQ(::symlink(dir_.path().c_str(), given.c_str()), 0);

  for (bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "following" : "not following");
    Paths expected{"near.dbf", "t.dbf"};
    if (follow) expected.push_back("link/far.dbf");
    Paths found = Relative(Collect(dir_.path(), true, follow));
    std::sort(found.begin(), found.begin() + 2);
    EXPECT_EQ(found, expected);
    // Through the link given as the directory: the same, one level down.
    for (const std::string& start : {given, given + "/"}) {
      Paths through = Collect(start, true, follow);
      std::sort(through.begin(), through.end());
      Paths expected_through;
      for (const auto& p : expected)
        expected_through.push_back(given + "/" + p);
      std::sort(expected_through.begin(), expected_through.end());
      EXPECT_EQ(through, expected_through) << start;
    }
  }
}

// A link to / (as in a Wine prefix's dosdevices) or into /proc inside the
// tree: not walked.
TEST_F(CollectFilesTest, LinkToTheRootIsNotWalked) {
  dir_.Write("top/t.dbf", {});
  dir_.Write("top/sub/u.dbf", {});
  ASSERT_EQ(::symlink("/", (dir_.path() + "/top/z:").c_str()), 0);
  ASSERT_EQ(::symlink("/proc/self", (dir_.path() + "/top/sub/me").c_str()), 0);
  const std::string top = dir_.path() + "/top";
  // Links under the fence lead out of it; listing them is the fault.
  FencedFileSystem fenced(*fs_, top);
  Paths list;
  CollectFiles(fenced, pump_, list, top, "*.dbf", {.recurse = true});
  EXPECT_EQ(list, (Paths{top + "/t.dbf", top + "/sub/u.dbf"}));
  EXPECT_EQ(fenced.listed, (Paths{top + "/", top + "/sub/"}));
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
  CollectFiles(fs, pump, list, "D", "*.dbf", {.recurse = true});
  // Pattern walk: 5 tables; directory walk: all 7 entries; 12 in all, so
  // the pump runs once (at 7); "D/sub" has its own counter.
  EXPECT_EQ(pump.calls.size(), 1u);
  EXPECT_EQ(list.size(), 5u);
}

}  // namespace
}  // namespace vorlund
