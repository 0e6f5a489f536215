// Text out on the standard streams: UTF-8 bytes to a file or a pipe, UTF-16
// to a Windows console whatever its code page, and a closed pipe named as
// such; and, on Windows, the arguments read as UTF-16.

#include "cli/console_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/report_stream.h"
#include "support/capture_file.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "cli/options.h"
#endif

namespace vorlund::cli {
namespace {

using testing::CaptureFile;

// "Müller.dbf", "日本.dbf" and an emoji, as UTF-8.
constexpr char kNames[] =
    "M\xC3\xBCller.dbf \xE6\x97\xA5\xE6\x9C\xAC.dbf \xF0\x9F\x98\x80.dbf\n";

TEST(ConsoleTextTest, AFileGetsTheUtf8Bytes) {
  CaptureFile file;
  EXPECT_EQ(WriteText(file.get(), kNames), "");
  ReportStream out(file.get());
  out.Write(kNames);
  out.Flush();
  EXPECT_FALSE(out.failed()) << out.error();
  EXPECT_EQ(file.Text(), std::string(kNames) + kNames);
}

#if defined(_WIN32)

// A console of this process's own (the tests run on the prefix's X server,
// where Wine gives it one) with code page 850, the one of a Western
// European command prompt. Bytes written to it would be taken in that code
// page and show "M├╝ller.dbf".
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole());
    ::SetConsoleOutputCP(850);
    console_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console_, INVALID_HANDLE_VALUE);
    DWORD mode = 0;
    ASSERT_TRUE(::GetConsoleMode(console_, &mode)) << "no console here";
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(console_),
                                     _O_WRONLY | _O_TEXT);
    file_ = ::_fdopen(fd, "w");
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    if (file_ != nullptr) std::fclose(file_);  // closes the handle too
    ::FreeConsole();
  }

  // The text of the console's row `row`, trailing blanks taken off.
  std::wstring Row(SHORT row) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    ::GetConsoleScreenBufferInfo(console_, &info);
    std::wstring text(static_cast<size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(console_, text.data(),
                                  static_cast<DWORD>(text.size()), {0, row},
                                  &read);
    text.resize(read);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
  }
  SHORT CursorRow() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    ::GetConsoleScreenBufferInfo(console_, &info);
    return info.dwCursorPosition.Y;
  }

  HANDLE console_ = INVALID_HANDLE_VALUE;
  std::FILE* file_ = nullptr;
};

TEST_F(ConsoleTest, NamesShowAsTheyAreWhateverTheCodePage) {
  const SHORT row = CursorRow();
  ReportStream out(file_);
  out.Write("Directory: C:\\\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1\\\n");
  out.Write(kNames);
  out.Flush();
  EXPECT_FALSE(out.failed()) << out.error();
  EXPECT_EQ(Row(row), L"Directory: C:\\\u0395\u03bb\u03bb\u03ac\u03b4\u03b1\\");
  // The emoji takes one cell or two, as the console has it: up to it.
  const std::wstring line = L"M\u00fcller.dbf \u65e5\u672c.dbf ";
  EXPECT_EQ(Row(row + 1).substr(0, line.size()), line);
}

// A pipe whose reader has gone: the C library says "Invalid argument".
TEST(ClosedPipeTest, ThePipeWasClosed) {
  HANDLE reader = nullptr, writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 0));
  ::CloseHandle(reader);
  std::FILE* file =
      ::_fdopen(::_open_osfhandle(reinterpret_cast<intptr_t>(writer), 0), "w");
  ASSERT_NE(file, nullptr);
  ReportStream out(file);
  out.Write("a.dbf        R/O\n");
  out.Flush();
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error(), "the pipe was closed");
  std::fclose(file);
}

TEST(Utf8ArgumentsTest, ArgumentsInEveryScriptAndNoHalfCharacters) {
  wchar_t program[] = L"dbfcheck.exe";
  wchar_t greek[] = L"C:\\\u0395\u03bb\u03bb\u03ac\u03b4\u03b1";
  wchar_t emoji[] = L"\xD83D\xDE00";
  wchar_t half[] = L"C:\\a\xD800z";
  wchar_t* good[] = {program, greek, emoji};
  std::string error;
  EXPECT_EQ(Utf8Arguments(3, good, &error),
            (std::vector<std::string>{
                "dbfcheck.exe",
                "C:\\\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
                "\xF0\x9F\x98\x80"}));
  EXPECT_EQ(error, "");
  wchar_t* bad[] = {program, greek, half};
  EXPECT_TRUE(Utf8Arguments(3, bad, &error).empty());
  EXPECT_NE(error.find("argument 2 "), std::string::npos) << error;
}

#endif

}  // namespace
}  // namespace vorlund::cli
