// The Windows path rules and the locale sort, beyond the cases shared with
// other platforms in path_test.cc: drive letters, UNC names, and the ':'
// that also ends a directory part.

#include <gtest/gtest.h>
#include <windows.h>

#include "scan/findings.h"
#include "scan/path.h"
#include "scan/scan_run.h"
#include "scan/sort_paths.h"
#include "support/fake_file_system.h"
#include "support/recorders.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using Lines = std::vector<std::string>;

TEST(WindowsPathTest, TrailingSeparator) {
  const struct {
    const char* typed;
    const char* directory;
  } cases[] = {
      {"C:\\D", "C:\\D\\"},
      {"C:\\D\\", "C:\\D\\"},
      {"C:foo", "C:foo\\"},  // drive-relative: foo below C:'s current dir
      {"C:", "C:\\"},        // any text not ending in '\' gets one
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      // '/' is not this platform's separator, so it gets one appended.
      {"C:/D/", "C:/D/\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithTrailingSeparator(c.typed), c.directory) << c.typed;
  }
}

TEST(WindowsPathTest, DirectoryPartEndsAtTheLastBackslashOrColon) {
  const struct {
    const char* path;
    const char* directory;
    const char* name;
    const char* index;
  } cases[] = {
      {"C:\\D\\a.dbf", "C:\\D\\", "a.dbf", "C:\\D\\a.cdx"},
      {"C:a.dbf", "C:", "a.dbf", "C:a.cdx"},
      {"C:foo\\a.dbf", "C:foo\\", "a.dbf", "C:foo\\a.cdx"},
      {"\\\\server\\share\\a.dbf", "\\\\server\\share\\", "a.dbf",
       "\\\\server\\share\\a.cdx"},
      {"\\\\server\\share\\x.y\\noext", "\\\\server\\share\\x.y\\", "noext",
       "\\\\server\\share\\x.y\\noext.cdx"},
      // A dot before the last ':' is not the extension.
      {"C:d.x:noext", "C:d.x:", "noext", "C:d.x:noext.cdx"},
      {"C:.dbf", "C:", ".dbf", "C:.cdx"},
      // '/' belongs to the name here.
      {"C:\\D\\a/b.dbf", "C:\\D\\", "a/b.dbf", "C:\\D\\a/b.cdx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(FileName(c.path), c.name) << c.path;
    EXPECT_EQ(ReplaceExtension(c.path, ".cdx"), c.index) << c.path;
  }
}

TEST(WindowsPathTest, QuestionNamesTheTableWithoutItsDrive) {
  EXPECT_EQ(RelinkQuestion("C:ab.dbf"),
            "File AB.DBF has index AB.CDX that is not 'linked' in the .DBF\r\n"
            "Should I 're-link' them?");
}

TEST(WindowsSortTest, WholePathInTheUsersLocale) {
  std::vector<std::string> paths = {"C:\\D\\z.dbf", "C:\\D\\SUB\\a.dbf",
                                    "C:\\D\\b.dbf"};
  SortPaths(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "C:\\D\\b.dbf", "C:\\D\\SUB\\a.dbf", "C:\\D\\z.dbf"}));
}

// The keys must order paths exactly as CompareStringA does with case
// ignored; where it finds two paths equal, the keys may only tie.
TEST(WindowsSortTest, KeysAgreeWithCompareString) {
  const std::vector<std::string> texts = {
      "a.dbf",
      "A.DBF",
      "b.dbf",
      "B.dbf",
      "ab.dbf",
      "a-b.dbf",
      "a'b.dbf",
      "a_b.dbf",
      "a b.dbf",
      "a1.dbf",
      "a10.dbf",
      "a2.dbf",
      "\xE9t\xE9.dbf",
      "ete.dbf",
      "\xC9T\xC9.DBF",
      "zz.dbf",
      "C:\\D\\b.dbf",
      "C:\\D\\SUB\\a.dbf",
      "C:\\D\\z.dbf",
      "C:\\D.dbf",
      "[x].dbf",
      "~x.dbf",
      "",
      "\xFF.dbf",
  };
  const Collator collator;
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const int windows = ::CompareStringA(
          LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
          static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
      ASSERT_NE(windows, 0) << a << " | " << b;
      const int keys = collator.Key(a).compare(collator.Key(b));
      const int keys_sign = (keys > 0) - (keys < 0);
      EXPECT_EQ(keys_sign, windows - CSTR_EQUAL) << a << " | " << b;
    }
  }
}

// "Directory: " headers keep the directory text's own form: a UNC name and
// a drive-relative text are shown as typed, with backslashes.
TEST(WindowsScanTest, HeadersShowTheDirectoryTextAsTyped) {
  const struct {
    const char* typed;
    const char* header;
  } cases[] = {
      {"\\\\server\\share", "Directory: \\\\server\\share\\"},
      {"X:data", "Directory: X:data\\"},
  };
  for (const auto& c : cases) {
    testing::FakeFileSystem fs;
    testing::RecordingSink sink;
    testing::ScriptedQuestion question;
    testing::CountingPump pump;
    const std::string base = WithTrailingSeparator(c.typed);
    fs.AddFile(base + "a.dbf", testing::GoodTable(1), /*read_only=*/true);
    fs.AddFile(base + "Sub\\b.dbf", testing::GoodTable(1),
               /*read_only=*/true);
    ScanInputs inputs;
    inputs.directory = c.typed;
    inputs.recursive = true;
    RunScan(inputs, {fs, sink, question, pump});
    EXPECT_EQ(sink.lines,
              (Lines{"============", c.header, "a.dbf        R/O",
                     "============", std::string(c.header) + "Sub\\",
                     "b.dbf        R/O", "Checked 2 files..."}))
        << c.typed;
  }
}

}  // namespace
}  // namespace vorlund
