// The directory chooser behind the window's "..." button: where it starts,
// OK on a highlighted directory, Cancel, and the working directory
// afterwards.

#include "win/dir_chooser.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "win/fMain.h"
#include "win/resource_ids.h"
#include "win/text.h"
#include "win_test_util.h"

namespace vorlund::testing {
namespace {

using win::Utf8;
using win::Wide;

// The row of the chooser's list showing `name` (rows are indented).
int RowNamed(HWND dialog, const std::string& name) {
  // Compares each row after its leading spaces and returns the first exact match, or -1 when no
  // row names `name`; matching is case-sensitive, so "sub" does not find "Sub".
  const std::vector<std::string> rows =
      ListLines(GetDlgItem(dialog, IDC_CHOOSER_DIRS));
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].substr(rows[i].find_first_not_of(' ')) == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// A failed ASSERT here returns only from this helper, so no selection is sent; the failure is
// still recorded against the test.
void Highlight(HWND dialog, const std::string& name) {
  const int row = RowNamed(dialog, name);
  ASSERT_GE(row, 0) << name;
  SendDlgItemMessageW(dialog, IDC_CHOOSER_DIRS, LB_SETCURSEL, row, 0);
}

// The row is selected first, then the list's double-click notice is sent to the dialog as the list
// itself would send it, so the dialog acts on that row.
void DoubleClick(HWND dialog, const std::string& name) {
  Highlight(dialog, name);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_CHOOSER_DIRS, LBN_DBLCLK),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_CHOOSER_DIRS)));
}

// The chooser's path text, or "" when it does not convert to UTF-8.
std::string OpenDirectory(HWND dialog) {
  return Utf8(TextOf(GetDlgItem(dialog, IDC_CHOOSER_PATH))).value_or("");
}

// BM_CLICK makes the button report a click to its dialog, the same path a mouse click takes.
void Press(HWND dialog, int id) {
  SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

class DirChooserTest : public ::testing::Test {
 protected:
  // The working directory is saved before anything else and set to the scratch path before the
  // form is made, so an empty box means the scratch path. The directories mix letter case so the
  // chooser's sort order can be checked.
  void SetUp() override {
    start_cwd_ = fs_->WorkingDirectory();
    dir_ = std::make_unique<ScratchDir>();
    dir_->MakeDir("sub/Inner");
    dir_->MakeDir("MixedCase");
    dir_->MakeDir("alpha");
    dir_->MakeDir("Zed");
    dir_->Write("sub/t.dbf", GoodTable(1));
    // The scratch path as the chooser gives it back: full, in its case.
    scratch_ = fs_->FullPath(dir_->path());
    ASSERT_TRUE(fs_->SetWorkingDirectory(scratch_));
    form_ = std::make_unique<TForm1>();
    form_->Show();
  }
  // Runs in reverse order of SetUp: the form goes first, then the working directory is moved back,
  // because Windows will not remove a directory that is still a process's working directory.
  void TearDown() override {
    form_.reset();
    fs_->SetWorkingDirectory(start_cwd_);
    dir_.reset();
  }

  // For example, Scratch("sub\\Inner") gives the scratch path followed by "\\sub\\Inner", and
  // Scratch() gives the scratch path alone.
  std::string Scratch(const std::string& relative = {}) const {
    return relative.empty() ? scratch_ : scratch_ + "\\" + relative;
  }
  std::string Box() const { return Utf8(TextOf(form_->ebxDir)).value_or(""); }
  void SetBox(const std::string& text) {
    SetWindowTextW(form_->ebxDir, Wide(text).c_str());
  }
  void ClickOpen() { SendMessageW(form_->btnOpen, BM_CLICK, 0, 0); }

  std::unique_ptr<FileSystem> fs_ = NewPlatformFileSystem();
  std::string start_cwd_;
  std::string scratch_;
  std::unique_ptr<ScratchDir> dir_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(DirChooserTest, StartsWhereTheBoxPointsElseAtTheWorkingDirectory) {
  struct Case {
    const char* box;    // "@" stands for the scratch path
    const char* start;  // relative to the scratch path
  } cases[] = {
      {"", ""},
      {"sub\\nope", ""},  // missing: not the nearest existing parent
      {"@\\nope\\deeper", ""},
      {"sub", "sub"},
      {"@\\sub\\Inner", "sub\\Inner"},
      {"sub\\..\\sub\\Inner", "sub\\Inner"},
      {"sub\\t.dbf", "sub"},  // a file: the directory holding it
  };
  for (const Case& c : cases) {
    std::string box = c.box;
    // Only a leading '@' is replaced, so "@\\sub\\Inner" becomes the scratch path followed by
    // "\\sub\\Inner".
    if (box.rfind('@', 0) == 0) box = Scratch() + box.substr(1);
    SCOPED_TRACE(box);
    SetBox(box);
    std::string started, title;
    // The handler records where the chooser opened and then cancels, so the box and working
    // directory must come back unchanged.
    DialogResponder responder({[&](HWND dialog) {
      title = Utf8(TextOf(dialog)).value_or("");
      started = OpenDirectory(dialog);
      Press(dialog, IDCANCEL);
    }});
    ClickOpen();
    EXPECT_EQ(responder.handled(), 1);
    EXPECT_EQ(title, "Select Path...");
    EXPECT_EQ(started, Scratch(c.start));
    EXPECT_EQ(Box(), box);
    EXPECT_EQ(fs_->WorkingDirectory(), Scratch());
  }
}

// OK takes the highlighted row, not the opened directory: "sub" is opened and "Inner" is only
// highlighted, yet the box gets sub\\Inner.
TEST_F(DirChooserTest, OkReturnsTheHighlightedDirectoryInItsOwnCase) {
  std::string cwd_while_browsing;
  std::vector<std::string> rows;
  DialogResponder responder({[&](HWND dialog) {
    DoubleClick(dialog, "sub");
    cwd_while_browsing = fs_->WorkingDirectory();
    EXPECT_EQ(OpenDirectory(dialog), Scratch("sub"));
    Highlight(dialog, "Inner");
    Press(dialog, IDOK);
  }});
  ClickOpen();
  EXPECT_EQ(responder.handled(), 1);
  // Opening a directory moved the working directory; the handler moved it
  // back.
  EXPECT_EQ(cwd_while_browsing, Scratch("sub"));
  EXPECT_EQ(Box(), Scratch("sub\\Inner"));
  EXPECT_EQ(fs_->WorkingDirectory(), Scratch());

  // The box is emptied, so this chooser opens at the working directory, the scratch path; its last
  // four rows are the scratch path's subdirectories.
  DialogResponder again({[&](HWND dialog) {
    rows = ListLines(GetDlgItem(dialog, IDC_CHOOSER_DIRS));
    Highlight(dialog, "MixedCase");
    Press(dialog, IDOK);
  }});
  SetBox("");
  ClickOpen();
  EXPECT_EQ(Box(), Scratch("MixedCase"));
  // The open directory's subdirectories follow its ancestors, in order,
  // letter case ignored.
  ASSERT_GE(rows.size(), 4u);
  std::vector<std::string> last_four(rows.end() - 4, rows.end());
  for (std::string& row : last_four)
    row = row.substr(row.find_first_not_of(' '));
  EXPECT_EQ(last_four,
            (std::vector<std::string>{"alpha", "MixedCase", "sub", "Zed"}));
}

// PostKey only queues the key, and ProcessPending delivers it; after each Enter the dialog must
// still be visible, with the highlighted directory opened.
TEST_F(DirChooserTest, EnterInTheListOpensWithoutClosingThenOkTakesIt) {
  DialogResponder responder({[&](HWND dialog) {
    SetFocus(GetDlgItem(dialog, IDC_CHOOSER_DIRS));
    for (const char* name : {"sub", "Inner"}) {
      Highlight(dialog, name);
      PostKey(VK_RETURN);
      ProcessPending();
      EXPECT_TRUE(IsWindowVisible(dialog));
    }
    EXPECT_EQ(OpenDirectory(dialog), Scratch("sub\\Inner"));
    Press(dialog, IDOK);
  }});
  ClickOpen();
  EXPECT_EQ(Box(), Scratch("sub\\Inner"));
  EXPECT_EQ(fs_->WorkingDirectory(), Scratch());
}

// Both the Cancel button and Escape are tried, each after moving into Inner, and in each case the
// box keeps "sub".
TEST_F(DirChooserTest, CancelLeavesTheBoxAloneWhereverTheUserWent) {
  for (bool by_key : {false, true}) {
    SetBox("sub");
    DialogResponder responder({[&](HWND dialog) {
      DoubleClick(dialog, "Inner");
      Highlight(dialog, "Inner");
      if (by_key) {
        PostKey(VK_ESCAPE);
      } else {
        Press(dialog, IDCANCEL);
      }
    }});
    ClickOpen();
    EXPECT_EQ(responder.handled(), 1);
    EXPECT_EQ(Box(), "sub");
    EXPECT_EQ(fs_->WorkingDirectory(), Scratch());
  }
}

// A start of -1 makes CB_FINDSTRINGEXACT search the whole list. CB_SETCURSEL sends no
// CBN_SELCHANGE by itself, so the notice is sent by hand.
TEST_F(DirChooserTest, ADriveRootComesBackWithItsBackslash) {
  DialogResponder responder({[&](HWND dialog) {
    HWND drives = GetDlgItem(dialog, IDC_CHOOSER_DRIVES);
    const LRESULT c =
        SendMessageW(drives, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(L"C:\\"));
    ASSERT_GE(c, 0);
    SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(c), 0);
    SendMessageW(dialog, WM_COMMAND,
                 MAKEWPARAM(IDC_CHOOSER_DRIVES, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(drives));
    EXPECT_EQ(OpenDirectory(dialog), "C:\\");
    Press(dialog, IDOK);
  }});
  ClickOpen();
  EXPECT_EQ(Box(), "C:\\");
  EXPECT_EQ(fs_->WorkingDirectory(), Scratch());
}

// A trailing backslash is dropped except at a drive root or a share root, ".." is resolved, and
// the letter case given is kept.
TEST(ChooserPathTest, NoTrailingBackslashExceptAtARoot) {
  auto fs = NewPlatformFileSystem();
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\", "C:\\"},
      {"C:\\windows\\", "C:\\windows"},
      {"C:\\windows\\system32\\..", "C:\\windows"},
      {"c:\\Windows", "c:\\Windows"},  // the letter case as given
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::ChooserPath(*fs, c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace vorlund::testing
