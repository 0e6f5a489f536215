// Where the directory chooser opens for the text in the directory box, over
// the fake file system (working directory "/fake").

#include "scan/chooser_start.h"

#include <gtest/gtest.h>

#include "support/fake_file_system.h"
#include "support/platform_path.h"

namespace vorlund {
namespace {

using testing::FakeFileSystem;
using testing::P;

class ChooserStartTest : public ::testing::Test {
 protected:
  ChooserStartTest() {
    fs_.SetWorkingDirectory(P("/fake"));
    fs_.AddDirectory("/fake/sub");
    fs_.AddFile("/fake/sub/t.dbf", {1});
    fs_.AddDirectory("/other");
  }

  FakeFileSystem fs_;
};

TEST_F(ChooserStartTest, ThePathTypedWhenItExistsElseTheWorkingDirectory) {
  const struct {
    const char* typed;
    const char* start;
  } cases[] = {
      {"", "/fake"},                     // nothing typed
      {"none", "/fake"},                 // leads nowhere
      {"sub/none/t.dbf", "/fake"},       // nor does its directory
      {"sub", "/fake/sub"},              // a directory, made absolute
      {"sub/t.dbf", "/fake/sub/t.dbf"},  // a file: the chooser opens its
                                         // directory itself
      {"/other", "/other"},              // absolute already
      {"/other/none", "/fake"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooserStart(fs_, P(c.typed)), P(c.start)) << c.typed;
  }
}

// A name that may be there but cannot be examined is no place to start.
TEST_F(ChooserStartTest, APathThatCannotBeExaminedGivesTheWorkingDirectory) {
  fs_.FailCallOn(FakeFileSystem::Op::kStat, P("/fake/sub"));
  EXPECT_EQ(ChooserStart(fs_, "sub"), P("/fake"));
}

// Without a working directory of its own the process has nowhere to fall
// back to: the chooser then makes its own choice.
TEST_F(ChooserStartTest, NoWorkingDirectoryGivesNothingForAMissingPath) {
  ASSERT_TRUE(fs_.SetWorkingDirectory(""));
  EXPECT_EQ(ChooserStart(fs_, P("/other/none")), "");
  EXPECT_EQ(ChooserStart(fs_, P("/other")), P("/other"));
}

}  // namespace
}  // namespace vorlund
