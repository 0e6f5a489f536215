#include "cli/console_text.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <optional>

#include "scan/windows_path.h"
#endif

#include <algorithm>
#include <cerrno>

#include "cli/messages.h"

namespace vorlund::cli {

#if defined(_WIN32)

namespace {

// The console `stream` writes to, or null when it writes elsewhere (a file,
// a pipe, the null device: only a console has a console mode).
HANDLE ConsoleOf(std::FILE* stream) {
  const int fd = ::_fileno(stream);
  if (fd < 0) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// Writes all of `text` to `console`; "" or the system's words for the
// failure.
std::string WriteConsole(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    // Large writes to a console fail on some systems; a few thousand
    // characters at a time always go.
    const DWORD count = static_cast<DWORD>(std::min<size_t>(text.size(), 8192));
    DWORD written = 0;
    if (!::WriteConsoleW(console, text.data(), count, &written, nullptr) ||
        written == 0) {
      return WindowsErrorText(::GetLastError());
    }
    text.remove_prefix(written);
  }
  return "";
}

}  // namespace

void ClearStreamError() {
  errno = 0;
  _doserrno = 0;
}

std::string StreamErrorText() {
  // The C library keeps the Win32 error of its failed WriteFile here, and
  // maps a closed pipe's errors to EINVAL in errno. Windows says
  // ERROR_NO_DATA ("The pipe is being closed") or ERROR_BROKEN_PIPE; Wine
  // says ERROR_PIPE_NOT_CONNECTED of a pipe whose reader is gone.
  const auto system = static_cast<DWORD>(_doserrno);
  if (system == ERROR_NO_DATA || system == ERROR_BROKEN_PIPE ||
      system == ERROR_PIPE_NOT_CONNECTED) {
    return "the pipe was closed";
  }
  if (system != 0) return WindowsErrorText(system);
  return ErrorText(errno != 0 ? errno : EIO);
}

std::string WriteText(std::FILE* stream, std::string_view text) {
  if (HANDLE console = ConsoleOf(stream)) {
    // What the stream holds goes first, so that the order stays.
    std::fflush(stream);
    if (const std::optional<std::wstring> wide = WideFromUtf8(text)) {
      return WriteConsole(console, *wide);
    }
    // Not UTF-8 (none of this program's own text): as bytes, as before.
  }
  ClearStreamError();
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
      std::ferror(stream)) {
    return StreamErrorText();
  }
  return "";
}

#else

void ClearStreamError() { errno = 0; }

std::string StreamErrorText() { return ErrorText(errno != 0 ? errno : EIO); }

std::string WriteText(std::FILE* stream, std::string_view text) {
  ClearStreamError();
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
      std::ferror(stream)) {
    return StreamErrorText();
  }
  return "";
}

#endif

}  // namespace vorlund::cli
