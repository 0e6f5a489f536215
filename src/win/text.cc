/*
 * Converts between the scan's UTF-8 and the UTF-16 that Windows controls take, and reads a
 * window's text.
 */
#include "win/text.h"

#include "scan/windows_path.h"

namespace vorlund::win {

std::wstring Wide(std::string_view utf8) {
  if (std::optional<std::wstring> wide = WideFromUtf8(utf8)) return *wide;
  // Without MB_ERR_INVALID_CHARS each bad byte becomes U+FFFD.
  const int size = static_cast<int>(utf8.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  // A failed size query gives 0 and so an empty string.
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::optional<std::string> Utf8(std::wstring_view wide) {
  return Utf8FromWide(wide);
}

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One extra slot takes the terminating null GetWindowTextW writes; the resize drops it, and a
  // failure leaves the string empty.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace vorlund::win
