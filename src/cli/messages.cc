#include "cli/messages.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cerrno>
#include <cstring>

#include "scan/findings.h"

namespace vorlund::cli {

void Message(std::FILE* err, std::string_view text) {
  const std::string line = "dbfcheck: " + Printable(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), err);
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

std::string ErrorText(int error) { return std::strerror(error); }

#if defined(_WIN32)

void ClearSystemError() {
  ::SetLastError(0);
  errno = 0;
}

std::string SystemErrorText() {
  const DWORD error = ::GetLastError();
  if (error == 0) return errno != 0 ? ErrorText(errno) : "";
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result =
      length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  ::LocalFree(text);
  // The system's sentences end in a full stop and a line break.
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.')) {
    result.pop_back();
  }
  return result;
}

#else

void ClearSystemError() { errno = 0; }

std::string SystemErrorText() { return errno != 0 ? ErrorText(errno) : ""; }

#endif

}  // namespace vorlund::cli
