#ifndef VORLUND_SCAN_WINDOWS_PATH_H_
#define VORLUND_SCAN_WINDOWS_PATH_H_

// Paths and names inside the program are UTF-8 on Windows, as on Linux;
// the system takes and gives UTF-16. These are the only places the two
// meet. Neither conversion ever guesses: text that has no exact form in
// the other encoding (a lone surrogate in a name, bytes that are not
// UTF-8) is refused, never replaced by a look-alike that would name
// another file.
//
// Paths go to the system in the extended-length form ("\\?\C:\...",
// "\\?\UNC\server\share\..."), which has no MAX_PATH limit. That form
// also turns off the system's own clean-up of a path, so the path is made
// absolute and freed of "." and ".." here first.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace vorlund {

// UTF-16 from UTF-8, or nothing when `utf8` is not valid UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view utf8);

// UTF-8 from UTF-16, or nothing when `wide` is not valid UTF-16 (it holds
// a surrogate without its other half).
std::optional<std::string> Utf8FromWide(std::wstring_view wide);

// `path` made absolute against the working directory (or, for "C:name",
// against that drive's working directory), with '/' as '\', repeated
// separators as one, and "." and ".." taken out; every name is kept as it
// is (a trailing dot or space too). The result is "C:\...", or
// "\\server\share\..." for a network name, with no extended-length prefix.
// A path that already has one ("\\?\", or "\\.\" for a device) is returned
// as it is, and so is one the system takes for a device ("NUL", "COM1"),
// in the device form. "" stands for the working directory.
std::wstring AbsoluteWidePath(std::wstring_view path);

// An absolute path from AbsoluteWidePath in the extended-length form.
std::wstring ExtendedLengthPath(std::wstring_view absolute);

// "C:\..." or "\\server\share\..." again from an extended-length path; any
// other path as it is.
std::wstring WithoutExtendedPrefix(std::wstring path);

// What a system call takes for the UTF-8 `path`: absolute and
// extended-length. Empty when `path` is not valid UTF-8, with the thread's
// last error set to ERROR_NO_UNICODE_TRANSLATION.
std::wstring SystemPath(std::string_view path);

// The system's own words for the Win32 error `error`, in UTF-8, without the
// closing full stop and line break; "error N" when it has none.
std::string WindowsErrorText(DWORD error);

}  // namespace vorlund

#endif  // VORLUND_SCAN_WINDOWS_PATH_H_
