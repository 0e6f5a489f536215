#include "scan/windows_path.h"

#include <vector>

namespace vorlund {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "\\?\..." and "\\.\...": the system takes these as they are.
bool HasNamespacePrefix(std::wstring_view path) {
  return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3]);
}

// The system's absolute form of the short text `what` ("." for the
// working directory, "C:" for a drive's, "\" for the root of the working
// directory's drive), or "" when it has none.
std::wstring SystemBase(const wchar_t* what) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(
        what, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return L"";
    if (n < buffer.size()) {
      buffer.resize(n);
      return WithoutExtendedPrefix(std::move(buffer));
    }
    buffer.resize(n);  // n counts the terminating zero here
  }
}

// `root` (ending in '\') followed by the names of `rest`, "." and ".."
// taken out; ".." at the root stays at the root, as the system has it.
std::wstring Resolve(std::wstring root, std::wstring_view rest) {
  std::vector<std::wstring_view> names;
  for (size_t start = 0; start < rest.size();) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::wstring_view name = rest.substr(start, end - start);
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != L".") {
      names.push_back(name);
    }
    start = end + 1;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) root += L'\\';
    root += names[i];
  }
  return root;
}

// `path` relative to `base`, or `path` itself when the base is unknown
// (the system call then fails on it, or resolves it, as it would have).
std::wstring Against(const std::wstring& base, std::wstring_view path) {
  if (base.empty()) return std::wstring(path);
  return AbsoluteWidePath(base + L"\\" + std::wstring(path));
}

}  // namespace

std::optional<std::wstring> WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                           utf8.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size,
                        wide.data(), length);
  return wide;
}

std::optional<std::string> Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size,
                            nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string utf8(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size,
                        utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring AbsoluteWidePath(std::wstring_view path) {
  if (HasNamespacePrefix(path)) return std::wstring(path);
  // The old device names ("NUL", "CON", "COM1") are devices wherever the
  // system says so, which differs between its versions: ask it.
  if (!path.empty()) {
    std::wstring device = SystemBase(std::wstring(path).c_str());
    if (HasNamespacePrefix(device)) return device;
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // \\server\share\rest: the server and the share are the root.
    size_t end = 2;
    for (int part = 0; part < 2 && end < path.size(); ++part) {
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      if (part == 0 && end < path.size()) ++end;
    }
    std::wstring root = L"\\\\" + std::wstring(path.substr(2, end - 2));
    for (wchar_t& c : root) {
      if (c == L'/') c = L'\\';
    }
    if (root.back() != L'\\') root += L'\\';
    return Resolve(std::move(root), path.substr(end));
  }
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') {
    if (path.size() >= 3 && IsSeparator(path[2])) {
      return Resolve(std::wstring(path.substr(0, 2)) + L"\\", path.substr(3));
    }
    // "C:name": below the drive's own working directory.
    const wchar_t drive[] = {path[0], L':', L'\0'};
    return Against(SystemBase(drive), path.substr(2));
  }
  if (!path.empty() && IsSeparator(path[0])) {
    return Against(SystemBase(L"\\"), path.substr(1));
  }
  return Against(SystemBase(L"."), path);
}

std::wstring ExtendedLengthPath(std::wstring_view absolute) {
  if (HasNamespacePrefix(absolute)) return std::wstring(absolute);
  if (absolute.starts_with(L"\\\\")) {
    return L"\\\\?\\UNC\\" + std::wstring(absolute.substr(2));
  }
  return L"\\\\?\\" + std::wstring(absolute);
}

std::wstring WithoutExtendedPrefix(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\" + path.substr(7);
  if (path.starts_with(L"\\\\?\\") && path.size() >= 6 && path[5] == L':') {
    return path.substr(4);
  }
  return path;
}

std::wstring SystemPath(std::string_view path) {
  const std::optional<std::wstring> wide = WideFromUtf8(path);
  if (!wide) {
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return L"";
  }
  return ExtendedLengthPath(AbsoluteWidePath(*wide));
}

std::string WindowsErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length > 0 ? std::wstring(text, length) : L"";
  ::LocalFree(text);
  // The system's sentences end in a full stop and a line break.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' ||
                           wide.back() == L' ' || wide.back() == L'.')) {
    wide.pop_back();
  }
  const std::optional<std::string> utf8 = Utf8FromWide(wide);
  if (!utf8 || utf8->empty()) return "error " + std::to_string(error);
  return *utf8;
}

}  // namespace vorlund
