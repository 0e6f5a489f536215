/*
 * Helpers that drive the Win32 window from a test, in-process, through window messages.
 * DialogResponder sets a thread timer. Its static callback reaches the most recently constructed
 * responder through a file-scope pointer. On each tick it collects this thread's visible standard
 * dialogs and hands the first one not yet handled to the next queued action. The key helpers post
 * to the focused window, so they take effect only when a message loop or ProcessPending runs. The
 * query helpers read text, list lines, check state, fonts and rectangles through control messages.
 */
#include "win_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/window_fixtures.h"
#include "win/fMain.h"
#include "win/message_loop.h"
#include "win/text.h"

namespace vorlund::testing {
namespace {

// Set by the constructor and cleared by the destructor; the timer callback takes no object, so
// only one responder can be served at a time.
DialogResponder* g_responder = nullptr;

BOOL CALLBACK CollectDialogs(HWND window, LPARAM param) {
  wchar_t name[16] = {};
  // A longer class name is cut to 15 characters and so can never equal the dialog class, which
  // fits in 16.
  GetClassNameW(window, name, 16);
  if (std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  }
  return TRUE;
}

void PostToFocus(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND focus = GetFocus();
  PostMessageW(focus, message, wparam, lparam);
}

}  // namespace

DialogResponder::DialogResponder(std::deque<Action> actions)
    : actions_(std::move(actions)) {
  g_responder = this;
  // With no window, the timer's WM_TIMER is dispatched by whatever loop runs on this thread,
  // including a dialog's modal loop, every 15 ms.
  timer_ = SetTimer(nullptr, 0, 15, &DialogResponder::Tick);
}

DialogResponder::~DialogResponder() {
  KillTimer(nullptr, timer_);
  g_responder = nullptr;
}

void CALLBACK DialogResponder::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_responder != nullptr) g_responder->Poll();
}

void DialogResponder::Poll() {
  // busy_ stops a nested Poll when an action pumps messages and a WM_TIMER is dispatched inside
  // it.
  if (busy_ || actions_.empty()) return;
  std::vector<HWND> dialogs;
  EnumThreadWindows(GetCurrentThreadId(), CollectDialogs,
                    reinterpret_cast<LPARAM>(&dialogs));
  for (HWND dialog : dialogs) {
    if (std::find(seen_.begin(), seen_.end(), dialog) != seen_.end()) {
      continue;
    }
    // A handle can come back for a later dialog once the earlier one is
    // gone; the list only has to hold the dialogs still open.
    seen_.push_back(dialog);
    Action action = std::move(actions_.front());
    actions_.pop_front();
    busy_ = true;
    action(dialog);
    busy_ = false;
    ++handled_;
    // Only one dialog is handled per tick; closed handles are pruned only on ticks that find no
    // new dialog.
    return;
  }
  // Dropping closed handles lets a reused handle count as a new dialog.
  seen_.erase(std::remove_if(seen_.begin(), seen_.end(),
                             [](HWND w) { return !IsWindow(w); }),
              seen_.end());
}

void CheckClosingDuringARepair(ScratchDir& dir) {
  using win::Wide;
  for (int i = 10; i < 30; ++i) {
    dir.Write("t" + std::to_string(i) + ".dbf", BadCountTable());
  }
  TForm1 form(/*main_window=*/true);
  form.Show();
  ProcessPending();
  SetWindowTextW(form.ebxDir, Wide(dir.path()).c_str());
  SendMessageW(form.cbxRepOnly, BM_SETCHECK, BST_UNCHECKED, 0);
  // WM_CLOSE is posted when the 7th table is checked and taken at the pump's next turn, so t10 to
  // t16 should end with count 0 and t17 to t29 with 5.
  form.SetPumpObserver([&](const Progress& progress) {
    if (progress.checked == 7) PostMessageW(form.Handle(), WM_CLOSE, 0, 0);
  });
  // BM_CLICK is sent, not posted, so the whole run, including the close, happens before this
  // returns.
  SendMessageW(form.btnGo, BM_CLICK, 0, 0);

  // The window is gone and the program told to end.
  EXPECT_EQ(form.Handle(), nullptr);
  MSG quit;
  // The close should leave a WM_QUIT in this thread's queue.
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  // Seven tables repaired, the rest untouched.
  for (int i = 10; i < 30; ++i) {
    const std::string name = "t" + std::to_string(i) + ".dbf";
    EXPECT_EQ(CountAt(ReadFileBytes(dir.path() + "\\" + name)), i < 17 ? 0 : 5)
        << name;
  }
}

void PostKey(UINT virtual_key) {
  PostToFocus(WM_KEYDOWN, virtual_key, 1);
  // Repeat count 1, previous state down (bit 30), key being released (bit 31).
  PostToFocus(WM_KEYUP, virtual_key, 0xC0000001);
}

void PostChar(wchar_t c) { PostToFocus(WM_CHAR, c, 1); }

void PostAltChar(wchar_t c) {
  // Bit 29: Alt held, as the system sends Alt+letter.
  PostToFocus(WM_SYSCHAR, c, 0x20000001);
}

void ProcessPending() { vorlund::win::ProcessPendingMessages(); }

std::vector<std::wstring> ButtonCaptionsLeftToRight(HWND dialog) {
  std::vector<std::pair<LONG, std::wstring>> buttons;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[16] = {};
    GetClassNameW(child, name, 16);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    const LONG kind = style & BS_TYPEMASK;
    if (_wcsicmp(name, L"Button") == 0 &&
        (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON)) {
      RECT r;
      GetWindowRect(child, &r);
      buttons.emplace_back(r.left, TextOf(child));
    }
  }
  // Pairs sort by left edge first, with the caption deciding ties.
  std::sort(buttons.begin(), buttons.end());
  std::vector<std::wstring> captions;
  for (const auto& [x, caption] : buttons) captions.push_back(caption);
  return captions;
}

HWND ButtonWithCaption(HWND dialog, const std::wstring& caption) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (TextOf(child) == caption) return child;
  }
  return nullptr;
}

std::vector<std::string> ListLines(HWND list) {
  std::vector<std::string> lines;
  const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const int length =
        static_cast<int>(SendMessageW(list, LB_GETTEXTLEN, i, 0));
    // One extra character for the terminating null that LB_GETTEXT writes; the resize below drops
    // it.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    lines.push_back(vorlund::win::Utf8(text).value_or("<not UTF-16>"));
  }
  return lines;
}

int ListSelection(HWND list) {
  return static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
}

std::wstring TextOf(HWND window) { return vorlund::win::WindowText(window); }

bool IsChecked(HWND check_box) {
  return SendMessageW(check_box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

LOGFONTW FontOf(HWND window) {
  LOGFONTW font{};
  HFONT handle =
      reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  // A control with no font set returns a zeroed LOGFONTW.
  if (handle != nullptr) GetObjectW(handle, sizeof(font), &font);
  return font;
}

RECT RectInParent(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  // The RECT is read as two POINTs, its corners, and both are mapped from screen to parent client
  // coordinates.
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r),
                  2);
  return r;
}

}  // namespace vorlund::testing
