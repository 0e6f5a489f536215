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
#include "support/walked_tree.h"

namespace vorlund {
namespace {

using testing::ScratchDir;
using Paths = std::vector<std::string>;

class CollectFilesTest : public ::testing::Test {
 protected:
  Paths Collect(const std::string& directory, bool recurse,
                bool follow_links = false) {
    return testing::WalkedTree(
               *fs_, directory,
               {.recurse = recurse, .follow_links = follow_links})
        .tables;
  }
  // Paths relative to the scratch directory, sorted for comparison where
  // the enumeration order of one directory is the file system's.
  Paths Relative(Paths list) {
    for (auto& p : list) p = p.substr(dir_.path().size() + 1);
    return list;
  }

  ScratchDir dir_;
  std::unique_ptr<FileSystem> fs_ = NewPlatformFileSystem();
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

std::string Resolved(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string result = resolved;
  std::free(resolved);
  return result;
}

// The platform's file system, recording where each directory the walk
// lists lies (as the system says) and refusing to list any that lies
// outside `fence`, or any after the first 1,000, so that a walk that went
// wrong stops at once instead of going through the whole machine or round
// a loop.
class FencedFileSystem : public FileSystemWrapper {
 public:
  FencedFileSystem(FileSystem& fs, const std::string& fence)
      : FileSystemWrapper(fs), fence_(Resolved(fence)) {}

  std::unique_ptr<Directory> OpenDirectory(const std::string& path,
                                           Failure* failure) override {
    return Fence(FileSystemWrapper::OpenDirectory(path, failure));
  }

  Paths listed;

 private:
  class FencedDirectory : public DirectoryWrapper {
   public:
    FencedDirectory(std::unique_ptr<Directory> target, FencedFileSystem& fs)
        : DirectoryWrapper(std::move(target)), fs_(fs) {}
    bool List(DirectoryListing* listing, Failure* failure) override {
      const std::string where = Location();
      fs_.listed.push_back(where);
      if (fs_.listed.size() > 1000) return false;
      if (where != fs_.fence_ && !where.starts_with(fs_.fence_ + "/")) {
        return false;
      }
      return DirectoryWrapper::List(listing, failure);
    }
    std::unique_ptr<Directory> OpenDirectory(std::string_view name,
                                             bool follow_link,
                                             Failure* failure) override {
      return fs_.Fence(
          DirectoryWrapper::OpenDirectory(name, follow_link, failure));
    }

   private:
    FencedFileSystem& fs_;
  };

  std::unique_ptr<Directory> Fence(std::unique_ptr<Directory> directory) {
    if (!directory) return nullptr;
    return std::make_unique<FencedDirectory>(std::move(directory), *this);
  }

  std::string fence_;
};

Paths WalkFenced(FencedFileSystem& fenced, const std::string& directory,
                 WalkOptions options) {
  return testing::WalkedTree(fenced, directory, options).tables;
}

TEST_F(CollectFilesTest, FollowedLinkBackToAnAncestorIsNotEnteredAgain) {
  dir_.Write("a/t.dbf", {});
  ASSERT_EQ(::symlink("..", (dir_.path() + "/a/up").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.path().c_str(), (dir_.path() + "/a/root").c_str()),
            0);
  FencedFileSystem fenced(*fs_, dir_.path());
  const Paths found = WalkFenced(fenced, dir_.path(),
                                 {.recurse = true, .follow_links = true});
  EXPECT_EQ(Relative(found), (Paths{"a/t.dbf"}));
  // The top and a, each listed once; the two links lead back to a
  // directory entered already, and are not listed.
  EXPECT_EQ(fenced.listed,
            (Paths{Resolved(dir_.path()), Resolved(dir_.path() + "/a")}));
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
  const Paths list = WalkFenced(fenced, top, {.recurse = true});
  EXPECT_EQ(list, (Paths{top + "/t.dbf", top + "/sub/u.dbf"}));
  EXPECT_EQ(fenced.listed, (Paths{Resolved(top), Resolved(top + "/sub")}));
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
  DirectoryTree tree(fs, 64);
  ASSERT_TRUE(tree.OpenRoot("D"));
  EXPECT_EQ(CollectFiles(tree, pump, "*.dbf", {.recurse = true}),
            WalkEnd::kComplete);
  // Pattern walk: 5 tables; directory walk: all 7 entries; 12 in all, so
  // the pump runs once (at 7); "D/sub" has its own counter.
  EXPECT_EQ(pump.calls.size(), 1u);
  Paths list;
  tree.Finish(list);
  EXPECT_EQ(list.size(), 5u);
}

// An interrupt is heard at once, not only when the pump next turns: the
// walk asks at every entry whether to stop.
TEST(CollectFilesPumpTest, AsksWhetherToStopAtEveryEntry) {
  testing::FakeFileSystem fs;
  for (int i = 0; i < 3; ++i) {
    fs.AddFile("D/d" + std::to_string(i) + "/t.dbf", {});
  }
  struct StopAfter : EventPump {
    void ProcessEvents(const Progress&) override {}
    bool StopRequested() override { return ++asked > 2; }
    int asked = 0;
  } pump;
  DirectoryTree tree(fs, 64);
  ASSERT_TRUE(tree.OpenRoot("D"));
  EXPECT_EQ(CollectFiles(tree, pump, "*.dbf", {.recurse = true}),
            WalkEnd::kStopped);
  // Stopped at the third entry of D, before the pump's first turn (at 7):
  // nothing below D was listed.
  EXPECT_EQ(pump.asked, 3);
  EXPECT_EQ(fs.listed(), (Paths{"D"}));
}

}  // namespace
}  // namespace vorlund
