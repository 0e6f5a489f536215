// The Windows path rules and the locale sort, beyond the cases shared with
// other platforms in path_test.cc: drive letters, UNC names, and the ':'
// that also ends a directory part.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "scan/findings.h"
#include "scan/path.h"
#include "scan/scan_run.h"
#include "scan/sort_paths.h"
#include "scan/windows_path.h"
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

// The keys must order paths exactly as CompareStringEx does on their UTF-16
// form with case ignored, in every script; where it finds two paths equal,
// the keys may only tie.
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
      "\u00e9t\u00e9.dbf",        // été
      "ete.dbf",
      "\u00c9T\u00c9.DBF",        // ÉTÉ
      "zz.dbf",
      "Stock.dbf",
      "\u015ctock.dbf",           // Ŝtock: not Stock, whatever best fit says
      "\u015dtock.dbf",           // ŝtock
      "\u0141odz.dbf",            // Łodz
      "lodz.dbf",
      "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1.dbf",  // Ελλάδα
      "\u03b5\u03bb\u03bb\u03ac\u03b4\u03b1.dbf",  // ελλάδα
      "\u041c\u043e\u0441\u043a\u0432\u0430.dbf",  // Москва
      "\u043c\u043e\u0441\u043a\u0432\u0430.dbf",  // москва
      "\u65e5\u672c.dbf",        // 日本
      "\u6771\u4eac.dbf",        // 東京
      "\U0001F600.dbf",          // an emoji, outside the BMP
      "\U0001F4BE.dbf",
      "C:\\D\\b.dbf",
      "C:\\D\\SUB\\a.dbf",
      "C:\\D\\\u65e5\\a.dbf",
      "C:\\D\\z.dbf",
      "C:\\D.dbf",
      "[x].dbf",
      "~x.dbf",
      "",
  };
  const Collator collator;
  for (const std::string& a : texts) {
    const std::wstring wa = WideFromUtf8(a).value();
    for (const std::string& b : texts) {
      const std::wstring wb = WideFromUtf8(b).value();
      const int windows = ::CompareStringEx(
          LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, wa.data(),
          static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()),
          nullptr, nullptr, 0);
      ASSERT_NE(windows, 0) << a << " | " << b;
      const int keys = collator.Key(a).compare(collator.Key(b));
      const int keys_sign = (keys > 0) - (keys < 0);
      EXPECT_EQ(keys_sign, windows - CSTR_EQUAL) << a << " | " << b;
    }
  }
}

// A sort of names in several scripts comes out as CompareStringEx orders
// them, and Stock and Ŝtock stay two names.
TEST(WindowsSortTest, MixedScriptsSortAsTheSystemDoes) {
  std::vector<std::string> paths = {
      "d\\\u65e5\u672c.dbf", "d\\Stock.dbf",   "d\\\u015ctock.dbf",
      "d\\\U0001F600.dbf",    "d\\\u0141odz.dbf", "d\\zeta.dbf",
      "d\\\u041c\u043e\u0441\u043a\u0432\u0430\\a.dbf",
      "d\\\u0395\u03bb\u03bb\u03ac\u03b4\u03b1.dbf", "d\\alpha.dbf"};
  std::vector<std::string> expected = paths;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::string& a, const std::string& b) {
                     const std::wstring wa = WideFromUtf8(a).value();
                     const std::wstring wb = WideFromUtf8(b).value();
                     return ::CompareStringEx(
                                LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE,
                                wa.data(), static_cast<int>(wa.size()),
                                wb.data(), static_cast<int>(wb.size()),
                                nullptr, nullptr, 0) == CSTR_LESS_THAN;
                   });
  SortPaths(paths);
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "d\\Stock.dbf"), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "d\\\u015ctock.dbf"), 1);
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
