#include "win/list_sink.h"

#include "win/text.h"

namespace vorlund::win {
namespace {

// The list whose drawing is held, if any. Windows are used from one
// thread; a window property would cost a call to Wine's server for every
// line, which is what holding the drawing saves.
HWND g_held = nullptr;

void HoldRedraw(HWND list) {
  if (g_held == list) return;
  ShowHeldLines(g_held);  // one list held at a time
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  g_held = list;
}

}  // namespace

void ShowHeldLines(HWND list) {
  if (list == nullptr || list != g_held) return;
  g_held = nullptr;
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(list, nullptr, nullptr,
               RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void ListSink::Clear() {
  HoldRedraw(list_);
  SendMessageW(list_, LB_RESETCONTENT, 0, 0);
}

int ListSink::Append(const std::string& line) {
  HoldRedraw(list_);
  const std::wstring text = Wide(line);
  return static_cast<int>(SendMessageW(list_, LB_ADDSTRING, 0,
                                       reinterpret_cast<LPARAM>(text.c_str())));
}

void ListSink::Select(int index) {
  HoldRedraw(list_);
  SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void ListSink::ClearSelection() {
  // -1 removes the highlight and leaves the scroll position alone.
  HoldRedraw(list_);
  SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void ListSink::Focus() {
  ShowHeldLines(list_);
  SetFocus(list_);
}

}  // namespace vorlund::win
