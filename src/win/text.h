#ifndef VORLUND_WIN_TEXT_H_
#define VORLUND_WIN_TEXT_H_

// The window speaks UTF-16 to Windows; the scan's paths and lines are UTF-8
// (scan/windows_path.h). These convert between the two.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace vorlund::win {

// The program's own UTF-8 text for a control. It is always valid UTF-8;
// were it not, the bad bytes would show as U+FFFD, never as another letter.
std::wstring Wide(std::string_view utf8);

// What a person typed, as UTF-8; nothing when it is not valid UTF-16 (a
// lone surrogate, which an edit box takes from the clipboard).
std::optional<std::string> Utf8(std::wstring_view wide);

// A window's text.
std::wstring WindowText(HWND window);

}  // namespace vorlund::win

#endif  // VORLUND_WIN_TEXT_H_
