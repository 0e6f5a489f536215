#include "win/list_sink.h"

#include "win/text.h"

namespace vorlund::win {

void ListSink::Clear() { SendMessageW(list_, LB_RESETCONTENT, 0, 0); }

int ListSink::Append(const std::string& line) {
  const std::wstring text = Wide(line);
  return static_cast<int>(SendMessageW(list_, LB_ADDSTRING, 0,
                                       reinterpret_cast<LPARAM>(text.c_str())));
}

void ListSink::Select(int index) {
  SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void ListSink::ClearSelection() {
  // -1 removes the highlight and leaves the scroll position alone.
  SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void ListSink::Focus() { SetFocus(list_); }

}  // namespace vorlund::win
