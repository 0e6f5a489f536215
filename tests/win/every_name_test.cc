// The window over a tree of names in many scripts and paths past MAX_PATH:
// every table checked once and repaired on disk, each name shown as it is;
// a folder pasted in Explorer's quotes; a folder text that is not valid
// UTF-16.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/windows_path.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "win/fMain.h"
#include "win/text.h"
#include "win_test_util.h"

namespace vorlund::testing {
namespace {

struct Table {
  std::string relative;  // below the scratch directory, '\' between names
  std::int32_t count;    // what its header says
  std::int32_t records;  // what it holds
};

// Three levels of 100 characters: every path below is longer than 300.
const std::string kDeep = std::string(100, 'd') + "\\" +
                          std::string(100, 'e') + "\\" + std::string(100, 'f');

const std::vector<Table>& Tables() {
  static const std::vector<Table> tables = {
      {"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1.dbf", 5, 3},  // Ελλάδα
      {"\u65e5\u672c.dbf", 4, 4},                          // 日本
      {"\u0141odz.dbf", 6, 2},                             // Łodz
      {"Stock.dbf", 7, 5},
      {"\u015ctock.dbf", 9, 5},  // Ŝtock, which best fit made Stock
      {"\U0001F600.dbf", 1, 2},  // 😀
      {"\u041c\u043e\u0441\u043a\u0432\u0430\\\u0414\u0443\u043c\u0430.dbf", 8,
       1},                                                 // Москва\Дума
      {"\u041c\u043e\u0441\u043a\u0432\u0430\\ok.dbf", 2, 2},
      {kDeep + "\\tief.dbf", 3, 1},
      {kDeep + "\\\u6df1\u3044.dbf", 2, 4},  // 深い
      {kDeep + "\\g\\ok.dbf", 1, 1},
  };
  return tables;
}

// Makes the file at `path` (UTF-8, any length) with `bytes`.
void WriteFileAt(const std::string& path,
                 const std::vector<std::uint8_t>& bytes) {
  // Each directory on the way, made through the system form.
  for (size_t at = path.find('\\', 3); at != std::string::npos;
       at = path.find('\\', at + 1)) {
    ::CreateDirectoryW(SystemPath(path.substr(0, at)).c_str(), nullptr);
  }
  HANDLE h = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0,
                           nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
  ::CloseHandle(h);
}

std::vector<std::uint8_t> BytesOf(std::int32_t count, std::int32_t records) {
  return MakeTable({.count = count, .size = 65 + records * 10 + 1});
}

// The count a table's header says now.
std::int32_t CountOnDisk(const std::string& path) {
  HANDLE h = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  std::uint8_t bytes[8] = {};
  DWORD read = 0;
  ::ReadFile(h, bytes, sizeof bytes, &read, nullptr);
  ::CloseHandle(h);
  return bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
}

// "%-12s" of the lower-cased name (ASCII letters only), as the list has it.
std::string NameColumn(const std::string& relative) {
  std::string name = relative.substr(relative.rfind('\\') + 1);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name.size() < 12) name.resize(12, ' ');
  return name;
}

class EveryNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Table& t : Tables()) {
      WriteFileAt(dir_.path() + "\\" + t.relative,
                  BytesOf(t.count, t.records));
    }
    form_ = std::make_unique<TForm1>();
    ASSERT_NE(form_->Handle(), nullptr);
    form_->Show();
    ProcessPending();
  }
  void TearDown() override {
    form_.reset();
    ProcessPending();
  }

  std::vector<std::string> Run(const std::wstring& typed, bool repair) {
    SetWindowTextW(form_->ebxDir, typed.c_str());
    SendMessageW(form_->cbxSubDirs, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(form_->cbxRepOnly, BM_SETCHECK,
                 repair ? BST_UNCHECKED : BST_CHECKED, 0);
    SendMessageW(form_->btnGo, BM_CLICK, 0, 0);
    ProcessPending();
    return ListLines(form_->mmoErrs);
  }

  ScratchDir dir_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(EveryNameTest, EveryTableCheckedOnceAndRepairedOnDisk) {
  const std::vector<std::string> lines =
      Run(win::Wide(dir_.path()), /*repair=*/true);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "Checked " + std::to_string(Tables().size()) + " files...");
  for (const Table& t : Tables()) {
    const std::string path = dir_.path() + "\\" + t.relative;
    const std::string line = NameColumn(t.relative) + " Recs is " +
                             std::to_string(t.count) + ", s/b " +
                             std::to_string(t.records);
    const auto shown = std::count(lines.begin(), lines.end(), line);
    // A damaged table has its line once (twice would be a table checked
    // under two names); a sound one has none.
    EXPECT_EQ(shown, t.count != t.records ? 1 : 0) << line;
    EXPECT_EQ(CountOnDisk(path), t.records) << path;
  }
  // The deep directory is named in full.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Directory: " + dir_.path() + "\\" + kDeep + "\\"),
            lines.end());
}

// Explorer's "Copy as path" puts quotes around the folder: they go.
TEST_F(EveryNameTest, QuotesAroundThePastedFolderGo) {
  const std::vector<std::string> plain =
      Run(win::Wide(dir_.path()), /*repair=*/false);
  SendMessageW(form_->mmoErrs, LB_RESETCONTENT, 0, 0);
  const std::vector<std::string> quoted =
      Run(L"\"" + win::Wide(dir_.path()) + L"\"", /*repair=*/false);
  EXPECT_EQ(quoted, plain);
  ASSERT_FALSE(quoted.empty());
  EXPECT_EQ(quoted.back(),
            "Checked " + std::to_string(Tables().size()) + " files...");
}

// Half of a character (a lone surrogate, which an edit box takes from the
// clipboard) names no folder: the window says so and scans nothing, least
// of all the working directory an empty text would stand for.
TEST_F(EveryNameTest, AFolderTextThatIsNotValidUtf16IsRefused) {
  std::wstring shown;
  DialogResponder responder({[&](HWND box) {
    HWND text = nullptr;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM found) {
          wchar_t class_name[16] = {};
          GetClassNameW(child, class_name, 16);
          if (std::wstring(class_name) == L"Static" &&
              GetWindowTextLengthW(child) > 0) {
            *reinterpret_cast<HWND*>(found) = child;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    if (text != nullptr) shown = TextOf(text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }});
  const std::vector<std::string> lines =
      Run(win::Wide(dir_.path()) + L"\\a\xD800z", /*repair=*/true);
  EXPECT_EQ(responder.handled(), 1);
  EXPECT_NE(shown.find(L"half of a character"), std::wstring::npos);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(CountOnDisk(dir_.path() + "\\Stock.dbf"), 7);  // untouched
}

}  // namespace
}  // namespace vorlund::testing
