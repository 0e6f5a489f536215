#ifndef VORLUND_WIN_TEXT_H_
#define VORLUND_WIN_TEXT_H_

// The window speaks UTF-16 to Windows; the scan's paths and lines are 8-bit
// strings in the ANSI code page. These convert between the two.

#include <windows.h>

#include <string>
#include <string_view>

namespace vorlund::win {

std::wstring Wide(std::string_view ansi);
std::string Ansi(std::wstring_view wide);

// A window's text.
std::wstring WindowText(HWND window);

}  // namespace vorlund::win

#endif  // VORLUND_WIN_TEXT_H_
