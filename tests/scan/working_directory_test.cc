// The keeper of the working directory, over the fake file system, whose
// hold on a directory is its path.

#include "scan/working_directory.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>

#include <cstdio>
#endif

#include "support/fake_file_system.h"
#include "support/scratch_dir.h"

namespace vorlund {
namespace {

using testing::FakeFileSystem;

TEST(WorkingDirectoryKeeperTest, PutsTheWorkingDirectoryBackWhenItGoes) {
  FakeFileSystem fs;
  ASSERT_TRUE(fs.SetWorkingDirectory("/start"));
  {
    const WorkingDirectoryKeeper keeper(fs);
    ASSERT_TRUE(fs.SetWorkingDirectory("/browsed/one"));
    ASSERT_TRUE(fs.SetWorkingDirectory("/browsed/two"));
    EXPECT_EQ(fs.WorkingDirectory(), "/browsed/two");
  }
  EXPECT_EQ(fs.WorkingDirectory(), "/start");
}

#if !defined(_WIN32)
// On POSIX the keeper goes back to the directory it held, not to its name:
// the chooser's user may rename the directory the program started in, and
// make another under the old name, while browsing.
TEST(WorkingDirectoryKeeperTest, ReturnsToTheDirectoryNotToItsOldName) {
  const std::unique_ptr<FileSystem> fs = NewPlatformFileSystem();
  const std::string before = fs->WorkingDirectory();
  testing::ScratchDir dir;
  const std::string start = dir.MakeDir("start");
  struct stat held;
  ASSERT_EQ(::stat(start.c_str(), &held), 0);
  ASSERT_TRUE(fs->SetWorkingDirectory(start));
  {
    const WorkingDirectoryKeeper keeper(*fs);
    ASSERT_TRUE(fs->SetWorkingDirectory(dir.path()));
    ASSERT_EQ(std::rename(start.c_str(), (dir.path() + "/moved").c_str()), 0);
    dir.MakeDir("start");
  }
  struct stat here;
  const bool back = ::stat(".", &here) == 0 && here.st_dev == held.st_dev &&
                    here.st_ino == held.st_ino;
  ASSERT_TRUE(fs->SetWorkingDirectory(before));
  EXPECT_TRUE(back);
}
#endif

// No working directory to hold (its path cannot be had): the one the user
// went to stays, rather than a guess.
TEST(WorkingDirectoryKeeperTest,
     LeavesTheWorkingDirectoryAloneWhenNoneWasHeld) {
  FakeFileSystem fs;
  ASSERT_TRUE(fs.SetWorkingDirectory(""));
  {
    const WorkingDirectoryKeeper keeper(fs);
    ASSERT_TRUE(fs.SetWorkingDirectory("/browsed"));
  }
  EXPECT_EQ(fs.WorkingDirectory(), "/browsed");
}

}  // namespace
}  // namespace vorlund
