#include "win/results_list.h"

#include "win/text.h"

namespace vorlund::win {

void ResultsList::Clear() { SendMessageW(list_, LB_RESETCONTENT, 0, 0); }

int ResultsList::Append(const std::string& line) {
  const std::wstring text = Wide(line);
  return static_cast<int>(SendMessageW(list_, LB_ADDSTRING, 0,
                                       reinterpret_cast<LPARAM>(text.c_str())));
}

void ResultsList::Select(int index) {
  SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void ResultsList::ClearSelection() {
  // -1 removes the highlight and leaves the scroll position alone.
  SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void ResultsList::Focus() { SetFocus(list_); }

}  // namespace vorlund::win
