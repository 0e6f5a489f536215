// The meeting of UTF-8 and UTF-16, and the system form of paths: nothing
// converted by guesswork, every path absolute and extended-length.

#include "scan/windows_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/scratch_dir.h"

namespace vorlund {
namespace {

TEST(WindowsTextTest, ConversionsAreExactOrRefused) {
  const struct {
    const wchar_t* wide;
    const char* utf8;  // nullptr: refused
  } cases[] = {
      {L"", ""},
      {L"Stock.dbf", "Stock.dbf"},
      {L"\u015ctock.dbf", "\xC5\x9Ctock.dbf"},               // Ŝtock
      {L"M\u00fcller.dbf", "M\xC3\xBCller.dbf"},             // Müller
      {L"\u65e5\u672c.dbf", "\xE6\x97\xA5\xE6\x9C\xAC.dbf"},  // 日本
      {L"\xD83D\xDE00.dbf", "\xF0\x9F\x98\x80.dbf"},          // a pair: 😀
      {L"a\xD83D.dbf", nullptr},                              // high alone
      {L"a\xDE00.dbf", nullptr},                              // low alone
      {L"\xDE00\xD83D", nullptr},                             // the wrong way
      {L"\xD83D", nullptr},                                   // at the end
  };
  for (const auto& c : cases) {
    const std::optional<std::string> utf8 = Utf8FromWide(c.wide);
    if (c.utf8 == nullptr) {
      EXPECT_FALSE(utf8.has_value()) << *utf8;
      continue;
    }
    ASSERT_TRUE(utf8.has_value()) << c.utf8;
    EXPECT_EQ(*utf8, c.utf8);
    EXPECT_EQ(WideFromUtf8(c.utf8), std::wstring(c.wide)) << c.utf8;
  }
  // Bytes that are not UTF-8, the encoded surrogate of CESU-8 among them.
  for (const char* bad : {"caf\xE9.dbf", "\xFF", "\xC0\xAF", "\xED\xA0\x80",
                          "\xE6\x97"}) {
    EXPECT_FALSE(WideFromUtf8(bad).has_value()) << bad;
    ::SetLastError(0);
    EXPECT_EQ(SystemPath(bad), L"") << bad;
    EXPECT_EQ(::GetLastError(), DWORD{ERROR_NO_UNICODE_TRANSLATION}) << bad;
  }
}

TEST(WindowsPathTest, AbsolutePathsAreCleanedUpAndNamesKept) {
  const struct {
    const wchar_t* path;
    const wchar_t* absolute;
  } cases[] = {
      {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"},
      {L"C:/a//b/", L"C:\\a\\b"},
      {L"c:\\", L"c:\\"},
      {L"C:\\..\\..\\a", L"C:\\a"},  // no higher than the root
      {L"C:\\d\\trailing. ", L"C:\\d\\trailing. "},  // the name as it is
      {L"C:\\d\\..dbf", L"C:\\d\\..dbf"},
      {L"\\\\server\\share\\x\\..\\y", L"\\\\server\\share\\y"},
      {L"\\\\server\\share", L"\\\\server\\share\\"},
      {L"\\\\server\\share\\..\\..", L"\\\\server\\share\\"},
      {L"//server/share/a", L"\\\\server\\share\\a"},
      // Already in the system's own form: as it is.
      {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
      {L"\\\\.\\COM1", L"\\\\.\\COM1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AbsoluteWidePath(c.path), c.absolute);
  }
}

TEST(WindowsPathTest, ExtendedLengthForm) {
  const struct {
    const wchar_t* absolute;
    const wchar_t* extended;
  } cases[] = {
      {L"C:\\a", L"\\\\?\\C:\\a"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"\\\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
      {L"\\\\?\\C:\\a", L"\\\\?\\C:\\a"},
      {L"\\\\.\\COM1", L"\\\\.\\COM1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtendedLengthPath(c.absolute), c.extended);
    // And back, for a path that had no prefix of its own.
    if (std::wstring_view(c.extended) != c.absolute) {
      EXPECT_EQ(WithoutExtendedPrefix(c.extended), c.absolute);
    }
  }
}

// Relative texts, which the extended-length form would take literally, are
// resolved first: against the working directory, its drive's root, or the
// drive's own working directory.
TEST(WindowsPathTest, RelativePathsAreResolvedFirst) {
  testing::ScratchDir dir;
  const std::string sub = dir.MakeDir("sub");
  std::wstring before(MAX_PATH, L'\0');
  before.resize(::GetCurrentDirectoryW(MAX_PATH, before.data()));
  ASSERT_TRUE(::SetCurrentDirectoryW(WideFromUtf8(sub)->c_str()));
  const std::wstring cwd = *WideFromUtf8(sub);
  const std::wstring parent = *WideFromUtf8(dir.path());
  const std::wstring drive = cwd.substr(0, 2);  // "C:"
  const struct {
    std::wstring path;
    std::wstring absolute;
  } cases[] = {
      {L"x.dbf", cwd + L"\\x.dbf"},
      {L"a\\.\\b\\..\\c", cwd + L"\\a\\c"},
      {L"..", parent},
      {L"..\\sub\\x.dbf", cwd + L"\\x.dbf"},
      {L"", cwd},
      {L".", cwd},
      {L"\\x.dbf", drive + L"\\x.dbf"},
      {drive + L"y.dbf", cwd + L"\\y.dbf"},
      {drive + L"..\\z", parent + L"\\z"},
  };
  std::vector<std::wstring> got;
  for (const auto& c : cases) got.push_back(AbsoluteWidePath(c.path));
  const std::string system = [&] {
    const std::wstring s = SystemPath("x.dbf");
    return std::string(s.begin(), s.end());  // ASCII here
  }();
  ::SetCurrentDirectoryW(before.c_str());

  for (size_t i = 0; i < got.size(); ++i) {
    // The drive letter's case is the system's; the rest must match.
    EXPECT_EQ(_wcsicmp(got[i].c_str(), cases[i].absolute.c_str()), 0)
        << std::string(cases[i].path.begin(), cases[i].path.end()) << " -> "
        << std::string(got[i].begin(), got[i].end());
  }
  EXPECT_EQ(system.substr(0, 4), "\\\\?\\");
  EXPECT_TRUE(system.ends_with("\\sub\\x.dbf")) << system;
}

TEST(WindowsPathTest, SystemErrorTextIsTheSystemsInUtf8) {
  EXPECT_FALSE(WindowsErrorText(ERROR_FILE_NOT_FOUND).empty());
  EXPECT_NE(WindowsErrorText(ERROR_FILE_NOT_FOUND).back(), '\n');
  EXPECT_NE(WindowsErrorText(ERROR_FILE_NOT_FOUND).back(), '.');
  EXPECT_EQ(WindowsErrorText(0x2FFFFFFF), "error 805306367");
}

}  // namespace
}  // namespace vorlund
