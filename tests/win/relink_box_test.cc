// The re-link question box: how it looks, and what each reply does to a
// run in repair mode, bytes checked on disk.

#include "win/relink_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "win/fMain.h"
#include "win/resource_ids.h"
#include "win/text.h"
#include "win_test_util.h"

namespace vorlund::testing {
namespace {

using win::Wide;
using Action = DialogResponder::Action;

// Captions as the box lays them out, left to right; the ampersand marks each one's letter, so y,
// n, a and o pick Yes, No, Yes to All and No to All in the cases below.
const std::vector<std::wstring> kButtonOrder{L"&Yes", L"&No", L"Cancel",
                                             L"N&o to All", L"Yes to &All"};

// The caption must match as written, ampersand included; the button is pressed by message, so the
// box returns as if it were clicked.
Action Click(const wchar_t* caption) {
  return [caption](HWND box) {
    HWND button = ButtonWithCaption(box, caption);
    ASSERT_NE(button, nullptr) << caption;
    SendMessageW(button, BM_CLICK, 0, 0);
  };
}
// Key, Char and AltChar ignore the box handle: the key goes wherever the box's focus is, so these
// cases test the keyboard path rather than a chosen button.
Action Key(UINT key) {
  return [key](HWND) { PostKey(key); };
}
Action Char(wchar_t c) {
  return [c](HWND) { PostChar(c); };
}
Action AltChar(wchar_t c) {
  return [c](HWND) { PostAltChar(c); };
}

// The screen less the taskbar, used both to check centring and to check that a wide box stays on
// screen.
RECT WorkArea() {
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

TEST(RelinkBoxTest, IsAWarningWithFiveButtonsInOrderCentredOnTheScreen) {
  const std::wstring text =
      L"File ORDERS.DBF has index ORDERS.CDX that is not 'linked' in the "
      L".DBF\r\nShould I 're-link' them?";
  bool looked = false;
  DialogResponder responder({[&](HWND box) {
    looked = true;
    EXPECT_EQ(TextOf(box), L"Warning");
    EXPECT_EQ(TextOf(GetDlgItem(box, IDC_RELINK_TEXT)), text);
    EXPECT_NE(SendDlgItemMessageW(box, IDC_RELINK_ICON, STM_GETICON, 0, 0), 0);
    EXPECT_EQ(ButtonCaptionsLeftToRight(box), kButtonOrder);
    // Side by side on one row, none over another.
    LONG previous_right = -100000;
    // Walking in kButtonOrder, each left edge must pass the previous right edge; the start value
    // is below any screen coordinate, so the first button always passes.
    for (const std::wstring& caption : kButtonOrder) {
      RECT r;
      GetWindowRect(ButtonWithCaption(box, caption), &r);
      EXPECT_GT(r.left, previous_right) << caption.c_str();
      previous_right = r.right;
    }
    // All of them inside the box.
    RECT inside;
    GetClientRect(box, &inside);
    // The client rect is mapped as its two corner points into screen coordinates, so it can be
    // compared with GetWindowRect's screen rects.
    MapWindowPoints(box, HWND_DESKTOP, reinterpret_cast<POINT*>(&inside), 2);
    for (const std::wstring& caption : kButtonOrder) {
      RECT r;
      GetWindowRect(ButtonWithCaption(box, caption), &r);
      EXPECT_GE(r.left, inside.left) << caption.c_str();
      EXPECT_LE(r.right, inside.right) << caption.c_str();
      EXPECT_LE(r.bottom, inside.bottom) << caption.c_str();
    }
    // Yes is the default button and has the focus.
    HWND yes = ButtonWithCaption(box, L"&Yes");
    // DM_GETDEFID puts the control id in the low word, with a flag in the high word, so only
    // LOWORD is compared.
    EXPECT_EQ(LOWORD(SendMessageW(box, DM_GETDEFID, 0, 0)),
              static_cast<WORD>(GetDlgCtrlID(yes)));
    EXPECT_EQ(GetFocus(), yes);
    RECT r;
    GetWindowRect(box, &r);
    const RECT work = WorkArea();
    // Comparing edge sums avoids halving and its rounding: a box at 660..1260 in a work area
    // 0..1920 gives 1920 on both sides, within the 2 allowed.
    EXPECT_LE(std::abs((r.left + r.right) - (work.left + work.right)), 2);
    EXPECT_LE(std::abs((r.top + r.bottom) - (work.top + work.bottom)), 2);
    // Escape ends the box, which is why AskRelink must return kCancel.
    PostKey(VK_ESCAPE);
  }});
  EXPECT_EQ(win::AskRelink(nullptr, text), Answer::kCancel);
  EXPECT_TRUE(looked);
}

TEST(RelinkBoxTest, ALongNameWithoutSpacesIsShownWhole) {
  // With no spaces the name cannot be broken at a word, so the label has to be wide enough for all
  // 64 characters of the name with ".CDX".
  const std::string name(60, 'N');
  const std::wstring text = Wide("File " + name + ".DBF has index " + name +
                                 ".CDX that is not 'linked' in the .DBF\r\n"
                                 "Should I 're-link' them?");
  DialogResponder responder({[&](HWND box) {
    HWND label = GetDlgItem(box, IDC_RELINK_TEXT);
    EXPECT_EQ(TextOf(label), text);
    RECT inside;
    GetClientRect(label, &inside);
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(
        dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    // The name itself fits on a line, and the whole text, as the label
    // breaks it, fits in the label.
    SIZE name_size{};
    const std::wstring wide_name = Wide(name + ".CDX");
    GetTextExtentPoint32W(dc, wide_name.c_str(),
                          static_cast<int>(wide_name.size()), &name_size);
    // With DT_CALCRECT and a word break, the width stays at the label's and only bottom grows to
    // the height the wrapped text needs.
    RECT needed{0, 0, inside.right, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX |
                  DT_EXPANDTABS);
    // The label's old font goes back before the DC is released.
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    EXPECT_LE(name_size.cx, inside.right);
    EXPECT_LE(needed.bottom, inside.bottom);

    // The label lies inside the box, and the box on the screen.
    RECT label_rect, box_inside, box_rect;
    GetWindowRect(label, &label_rect);
    GetClientRect(box, &box_inside);
    MapWindowPoints(box, HWND_DESKTOP, reinterpret_cast<POINT*>(&box_inside),
                    2);
    EXPECT_GE(label_rect.left, box_inside.left);
    EXPECT_LE(label_rect.right, box_inside.right);
    EXPECT_LE(label_rect.bottom, box_inside.bottom);
    GetWindowRect(box, &box_rect);
    const RECT work = WorkArea();
    EXPECT_GE(box_rect.left, work.left);
    EXPECT_LE(box_rect.right, work.right);
    // Clicking No ends the box, so AskRelink returns kNo and the responder counts one box.
    SendMessageW(ButtonWithCaption(box, L"&No"), BM_CLICK, 0, 0);
  }});
  EXPECT_EQ(win::AskRelink(nullptr, text), Answer::kNo);
  EXPECT_EQ(responder.handled(), 1);
}

struct ReplyCase {
  const char* name;
  // Replies are used in order, one per box that appears; asked is how many boxes the run put up.
  std::vector<Action> replies;  // one per question put
  int asked;
  std::vector<int> flags;  // a, b and c after the run
  std::string last_line;
};

// Three tables, each with an index beside it that its flag does not claim;
// in repair mode every one of them puts the question until a reply says
// otherwise.
TEST(RelinkBoxTest, EachReplyDoesWhatItSaysToTheTables) {
  // Cancel, Escape or closing the box stop the run at that table: "Enter, then Escape" sets a,
  // stops at b and leaves c unchecked, hence 2 files; the "to All" replies stop the asking but all
  // three tables are still checked.
  const std::vector<ReplyCase> cases = {
      {"Yes, clicked",
       {Click(L"&Yes"), Click(L"&Yes"), Click(L"&Yes")},
       3,
       {1, 1, 1},
       "Checked 3 files..."},
      {"No, clicked",
       {Click(L"&No"), Click(L"&No"), Click(L"&No")},
       3,
       {0, 0, 0},
       "Checked 3 files..."},
      {"Cancel, clicked",
       {Click(L"Cancel")},
       1,
       {0, 0, 0},
       "Checked 1 files..."},
      {"No to All, clicked",
       {Click(L"N&o to All")},
       1,
       {0, 0, 0},
       "Checked 3 files..."},
      {"Yes to All, clicked",
       {Click(L"Yes to &All")},
       1,
       {1, 1, 1},
       "Checked 3 files..."},
      {"Enter, then Escape",
       {Key(VK_RETURN), Key(VK_ESCAPE)},
       2,
       {1, 0, 0},
       "Checked 2 files..."},
      {"the letters alone: y, n, a",
       {Char(L'y'), Char(L'n'), Char(L'a')},
       3,
       {1, 0, 1},
       "Checked 3 files..."},
      {"the letter o", {Char(L'o')}, 1, {0, 0, 0}, "Checked 3 files..."},
      {"Alt+N, then Alt+A",
       {AltChar(L'n'), AltChar(L'a')},
       2,
       {0, 1, 1},
       "Checked 3 files..."},
      {"Tab to No, Enter; then Tab twice to Cancel, Enter",
       {[](HWND) {
          // Focus starts on Yes, so one Tab lands on No and Enter presses it.
          PostKey(VK_TAB);
          PostKey(VK_RETURN);
        },
        [](HWND) {
          // Two Tabs from Yes pass No and reach Cancel, which stops the run at b.
          PostKey(VK_TAB);
          PostKey(VK_TAB);
          PostKey(VK_RETURN);
        }},
       2,
       {0, 0, 0},
       "Checked 2 files..."},
      {"the box closed",
       {[](HWND box) { PostMessageW(box, WM_CLOSE, 0, 0); }},
       1,
       {0, 0, 0},
       "Checked 1 files..."},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const char* name : {"a", "b", "c"}) {
      // Flags byte 0 does not claim the index beside the table, so in repair mode each table puts
      // the question.
      dir.Write(std::string(name) + ".dbf", GoodTable(2, /*flags=*/0));
      dir.Write(std::string(name) + ".CDX", {1, 2, 3});
    }
    TForm1 form;
    form.Show();
    SetWindowTextW(form.ebxDir, Wide(dir.path()).c_str());
    // Unchecking report-only makes this a repair run; in report mode no reply writes anything.
    SendMessageW(form.cbxRepOnly, BM_SETCHECK, BST_UNCHECKED, 0);

    std::deque<Action> replies(c.replies.begin(), c.replies.end());
    DialogResponder responder(replies);
    // The results are read right after this call, so the run has finished by the time the click
    // returns.
    SendMessageW(form.btnGo, BM_CLICK, 0, 0);

    EXPECT_EQ(responder.handled(), c.asked);
    std::vector<int> flags;
    for (const char* name : {"a", "b", "c"}) {
      const std::vector<std::uint8_t> bytes =
          ReadFileBytes(dir.path() + "\\" + name + ".dbf");
      // The size is checked first, so byte 28, the flags byte, is in range.
      ASSERT_EQ(bytes.size(), GoodTable(2).size()) << name;
      flags.push_back(bytes[28]);
      // Only the flags byte may have changed.
      std::vector<std::uint8_t> expected = GoodTable(2, bytes[28]);
      EXPECT_EQ(bytes, expected) << name;
    }
    EXPECT_EQ(flags, c.flags);
    const std::vector<std::string> lines = ListLines(form.mmoErrs);
    ASSERT_FALSE(lines.empty());
    // The closing line counts the tables checked before any stop.
    EXPECT_EQ(lines.back(), c.last_line);
  }
}

}  // namespace
}  // namespace vorlund::testing
