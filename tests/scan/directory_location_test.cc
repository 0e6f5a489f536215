// Where an open directory lies, however deep, and absolute paths taken
// apart into the names a walk from their top opens.

#include "scan/directory_location.h"

#include <gtest/gtest.h>

#include "support/fake_file_system.h"
#include "support/platform_path.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "support/deep_tree.h"
#include "support/scratch_dir.h"
#endif

namespace vorlund {
namespace {

using testing::FakeFileSystem;
using testing::P;

// When the system cannot say, the way up through ".." says it: the
// directory the handle is on, never the text it was opened by.
TEST(DirectoryLocationTest, TheWayUpNamesWhereAHandleLiesWhenTheSystemCannot) {
  FakeFileSystem fs;
  fs.AddDirectory("/top/x");
  fs.AddDirectory("/other/deep/x");
  fs.AddLink("/top/link", "/other/deep");
  fs.set_hide_locations(true);
  for (const char* given : {"/top/link/x", "/other/deep/x", "/other/deep"}) {
    SCOPED_TRACE(given);
    const std::unique_ptr<Directory> dir = fs.OpenDirectory(P(given), nullptr);
    ASSERT_NE(dir, nullptr);
    ASSERT_EQ(dir->Location(), "");
    const std::string expected =
        std::string(given) == "/other/deep" ? "/other/deep" : "/other/deep/x";
    EXPECT_EQ(DirectoryLocation(*dir), P(expected));
  }
  // A directory removed since: no one can tell.
  const std::unique_ptr<Directory> gone =
      fs.OpenDirectory(P("/top/x"), nullptr);
  fs.Remove("/top/x");
  EXPECT_EQ(DirectoryLocation(*gone), "");
}

TEST(DirectoryLocationTest, AbsolutePathsComeApartIntoTheirNames) {
  const struct {
    std::string path;
    bool absolute;
    std::string top;
    std::vector<std::string> names;
  } cases[] = {
#if defined(_WIN32)
    {"C:\\srv\\t.dbf", true, "C:\\", {"srv", "t.dbf"}},
    {"\\\\server\\share\\t.dbf", true, "\\\\server\\share\\", {"t.dbf"}},
    {"\\\\?\\C:\\t.dbf", true, "\\\\?\\C:\\", {"t.dbf"}},
    {"\\\\?\\UNC\\server\\share\\t.dbf",
     true,
     "\\\\?\\UNC\\server\\share\\",
     {"t.dbf"}},
    {"C:t.dbf", false, "", {}},
    {"\\\\server", false, "", {}},
#endif
    {P("/srv/data/t.dbf"), true, P("/"), {"srv", "data", "t.dbf"}},
    {P("/"), true, P("/"), {}},
    {"srv/t.dbf", false, "", {}},
    {"", false, "", {}},
    {P("/srv//t.dbf"), false, "", {}},
    {P("/srv/../etc/t.dbf"), false, "", {}},
    {P("/srv/./t.dbf"), false, "", {}},
    {P("/srv/"), false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string top;
    std::vector<std::string> names;
    ASSERT_EQ(SplitAbsolutePath(c.path, &top, &names), c.absolute);
    if (!c.absolute) continue;
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(names, c.names);
  }
}

#if !defined(_WIN32)
TEST(DirectoryLocationTest, ADirectoryDeeperThanPathMaxIsNamedInFull) {
  testing::ScratchDir dir;
  testing::DeepTreeRoot root(dir.path());
  ASSERT_GE(root.fd(), 0);
  const std::string component(200, 'd');
  const int levels = PATH_MAX / 201 + 2;
  const int deep = testing::MakeNested(root.fd(), component, levels);
  ASSERT_GE(deep, 0);
  std::string expected = dir.path();
  for (int i = 0; i < levels; ++i) expected += "/" + component;
  ASSERT_GT(expected.size(), static_cast<size_t>(PATH_MAX));

  // The working directory there, and the run's root opened as "".
  const int back = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::fchdir(deep), 0);
  std::unique_ptr<FileSystem> fs = NewPlatformFileSystem();
  const std::unique_ptr<Directory> here = fs->OpenDirectory("", nullptr);
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);
  ::close(deep);
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(here->Location(), "");  // more than /proc can say
  EXPECT_EQ(DirectoryLocation(*here), expected);
}
#endif

}  // namespace
}  // namespace vorlund
