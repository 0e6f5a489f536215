#include "cli/messages.h"

#if defined(_WIN32)
#include <windows.h>

#include "scan/windows_path.h"
#endif

#include <cerrno>
#include <cstring>
#include <system_error>

#include "cli/console_text.h"
#include "scan/findings.h"

namespace vorlund::cli {

void Message(std::FILE* err, std::string_view text) {
  WriteText(err, "dbfcheck: " + Printable(text) + "\n");
  std::fflush(err);
}

std::string PrintableLines(std::string_view text) {
  std::string result;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    result += Printable(text.substr(start, end - start));
    if (end < text.size()) result += '\n';
    start = end + 1;
  }
  return result;
}

// Not strerror: the walk's workers name their failures too, and the
// library's text is had here without a buffer shared between threads.
std::string ErrorText(int error) {
  return std::generic_category().message(error);
}

#if defined(_WIN32)

void ClearSystemError() {
  ::SetLastError(0);
  errno = 0;
}

std::string SystemErrorText() {
  const DWORD error = ::GetLastError();
  if (error == 0) return errno != 0 ? ErrorText(errno) : "";
  // What the file system says of a listing that left a name out rather
  // than show it under another (see file_system_windows.cc).
  if (error == ERROR_NO_UNICODE_TRANSLATION) {
    return "a name in it is not valid UTF-16 and was not checked";
  }
  return WindowsErrorText(error);
}

#else

void ClearSystemError() { errno = 0; }

std::string SystemErrorText() { return errno != 0 ? ErrorText(errno) : ""; }

#endif

}  // namespace vorlund::cli
