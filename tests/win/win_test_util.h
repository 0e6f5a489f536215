#ifndef VORLUND_TESTS_WIN_WIN_TEST_UTIL_H_
#define VORLUND_TESTS_WIN_WIN_TEST_UTIL_H_

// Driving the Win32 window from a test, in-process, with window messages.

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vorlund::testing {

class ScratchDir;

// Answers modal dialogs for a test. While the code under test sits in a
// dialog's modal loop, a thread timer looks for a visible dialog of this
// thread that it has not handled yet and hands it to the next action, which
// reads it and closes it (with a key, a click).
class DialogResponder {
 public:
  using Action = std::function<void(HWND dialog)>;

  // One action per dialog, in the order the dialogs open.
  explicit DialogResponder(std::deque<Action> actions);
  ~DialogResponder();
  DialogResponder(const DialogResponder&) = delete;
  DialogResponder& operator=(const DialogResponder&) = delete;

  int handled() const { return handled_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  void Poll();

  std::deque<Action> actions_;
  std::vector<HWND> seen_;
  UINT_PTR timer_;
  int handled_ = 0;
  bool busy_ = false;
};

// Keys as the dialog manager sees them from the keyboard: posted to the
// window with the focus, for the modal loop (or ProcessPending) to take.
void PostKey(UINT virtual_key);
void PostChar(wchar_t c);
void PostAltChar(wchar_t c);

// Repairs 20 tables with a wrong count in `dir` from a main window that is
// closed at the turn of the event pump after the 7th: checks that the run
// stopped there (7 tables repaired, the rest untouched), the window is gone
// and the program was told to end.
void CheckClosingDuringARepair(ScratchDir& dir);

// Handles the messages waiting in this thread's queue.
void ProcessPending();

// The captions of a dialog's push buttons, left to right on the screen.
std::vector<std::wstring> ButtonCaptionsLeftToRight(HWND dialog);
HWND ButtonWithCaption(HWND dialog, const std::wstring& caption);

// The lines of a list box, and its selected line (-1 for none).
std::vector<std::string> ListLines(HWND list);
int ListSelection(HWND list);

std::wstring TextOf(HWND window);
bool IsChecked(HWND check_box);

// The font a control draws with.
LOGFONTW FontOf(HWND window);

// A control's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window);

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_WIN_WIN_TEST_UTIL_H_
