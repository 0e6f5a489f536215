#include "scan/windows_handle.h"

// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <optional>
#include <vector>

#include "scan/windows_path.h"

namespace vorlund {
namespace {

std::uint64_t Join(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Windows counts 100 ns steps from 1601; FileInfo counts nanoseconds from
// 1970. Zero is "not known" in both.
std::int64_t UnixNanoseconds(std::int64_t steps) {
  return steps == 0 ? 0 : (steps - 116444736000000000LL) * 100;
}

std::int64_t UnixNanoseconds(const FILETIME& time) {
  return UnixNanoseconds(
      static_cast<std::int64_t>(Join(time.dwHighDateTime, time.dwLowDateTime)));
}

// `sid` as a string, "S-1-5-...", or "" when it has none.
std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return "";
  std::string result = Utf8FromWide(text).value_or("");
  ::LocalFree(text);
  return result;
}

std::string OwnerOf(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                        &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return "";
  }
  std::string text = SidText(owner);
  ::LocalFree(descriptor);
  return text;
}

// The open file's path from its volume's root ("\dir\name").
std::optional<std::wstring> NameOnVolume(HANDLE handle) {
  std::vector<std::uint64_t> buffer(64);  // aligned for FILE_NAME_INFO
  for (;;) {
    const auto size = static_cast<DWORD>(buffer.size() * sizeof buffer[0]);
    if (::GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                       size)) {
      const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
      return std::wstring(info->FileName,
                          info->FileNameLength / sizeof(wchar_t));
    }
    if (::GetLastError() != ERROR_MORE_DATA || size >= 1 << 20) {
      return std::nullopt;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The part of the system path `path` below its volume's root: "\dir" of
// "\\?\C:\dir" or of "\\?\UNC\server\share\dir"; "\" for the root
// itself.
std::optional<std::wstring_view> FromVolumeRoot(std::wstring_view path) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kExtended = L"\\\\?\\";
  std::size_t root;
  if (path.starts_with(kUnc)) {
    const std::size_t server_end = path.find(L'\\', kUnc.size());
    if (server_end == std::wstring_view::npos) return std::nullopt;
    root = path.find(L'\\', server_end + 1);
    if (root == std::wstring_view::npos) return L"\\";
  } else if (path.starts_with(kExtended) && path.size() >= 6 &&
             path[5] == L':') {
    root = 6;
    if (path.size() == root) return L"\\";
  } else {
    return std::nullopt;
  }
  return path.substr(root);
}

}  // namespace

Failure::Kind FailureKindOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return Failure::Kind::kNotFound;
    // A link the open was not to follow, or links round in a loop (the
    // system gives up resolving the name).
    case kErrorStoppedOnSymlink:
    case ERROR_CANT_RESOLVE_FILENAME:
      return Failure::Kind::kLink;
    // The server, the share or the drive is gone, not the file.
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NETPATH:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_DEV_NOT_EXIST:
      return Failure::Kind::kGone;
    case ERROR_TOO_MANY_OPEN_FILES:
      return Failure::Kind::kNoHandles;
    default:
      return Failure::Kind::kOther;
  }
}

Failure FailureOf(DWORD error) {
  return {FailureKindOf(error), WindowsErrorText(error)};
}

bool IsLinkTag(DWORD tag) { return tag == 0 || IsReparseTagNameSurrogate(tag); }

HANDLE OpenPath(const std::wstring& path, DWORD access, DWORD fallback_access,
                DWORD flags) {
  constexpr DWORD kShareAll =
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = ::CreateFileW(path.c_str(), access, kShareAll, nullptr,
                                OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE && fallback_access != access &&
      ::GetLastError() == ERROR_ACCESS_DENIED) {
    handle = ::CreateFileW(path.c_str(), fallback_access, kShareAll, nullptr,
                           OPEN_EXISTING, flags, nullptr);
  }
  return handle;
}

FileId IdFrom(const BY_HANDLE_FILE_INFORMATION& data) {
  return {data.dwVolumeSerialNumber,
          Join(data.nFileIndexHigh, data.nFileIndexLow)};
}

bool IdOf(HANDLE handle, FileId* id) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(handle, &data)) return false;
  *id = IdFrom(data);
  return true;
}

bool Describe(HANDLE handle, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(handle, &data)) return false;
  const DWORD attributes = data.dwFileAttributes;
  bool link = false;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // A reparse point that will not say which is taken for a link: that
    // is the kind nothing is done through unasked.
    link = !::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                           sizeof tag) ||
           IsLinkTag(tag.ReparseTag);
  }
  info->kind = link ? FileKind::kLink
               : (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory
               : ::GetFileType(handle) == FILE_TYPE_DISK ? FileKind::kRegular
                                                         : FileKind::kOther;
  info->read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->size =
      static_cast<std::int64_t>(Join(data.nFileSizeHigh, data.nFileSizeLow));
  info->modified_ns = UnixNanoseconds(data.ftLastWriteTime);
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic,
                                     sizeof basic)) {
    info->changed_ns = UnixNanoseconds(basic.ChangeTime.QuadPart);
    info->born_ns = UnixNanoseconds(basic.CreationTime.QuadPart);
    // Where the file system keeps no birth, the time of its last change
    // stands in for it (Wine's does so), and moves with every write: a birth
    // no different from the last change tells nothing.
    if (info->born_ns == info->changed_ns) info->born_ns = 0;
  } else {
    info->changed_ns = 0;
    info->born_ns = 0;
  }
  info->owner = OwnerOf(handle);
  info->id = IdFrom(data);
  return true;
}

std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(
        handle, path.data(), static_cast<DWORD>(path.size()),
        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return L"";
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    // Too small a buffer: `n` is the size needed, its zero included
    // (Windows) or not (Wine).
    path.resize(n + 1);
  }
}

bool Leads(const std::wstring& path, const FileId& id) {
  const ScopedHandle there(
      OpenPath(path, FILE_READ_ATTRIBUTES, FILE_READ_ATTRIBUTES,
               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
  FileId found;
  return there.valid() && IdOf(there.get(), &found) && found == id;
}

std::optional<bool> IsAt(HANDLE handle, const std::wstring& path,
                         std::uint64_t volume) {
  const std::wstring final_path = FinalPath(handle);
  if (!final_path.empty()) return SameName(final_path, path);
  FileId id;
  const std::optional<std::wstring> name = NameOnVolume(handle);
  if (!name || !IdOf(handle, &id)) return std::nullopt;
  const std::optional<std::wstring_view> relative = FromVolumeRoot(path);
  return relative && id.device == volume && SameName(*name, *relative);
}

std::wstring ConfirmedFinalPath(HANDLE handle) {
  FileId id;
  if (!IdOf(handle, &id)) return L"";
  std::wstring path = FinalPath(handle);
  if (path.empty() || !Leads(path, id)) return L"";
  return path;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()),
                                /*bIgnoreCase=*/TRUE) == CSTR_EQUAL;
}

std::string ShownPath(std::wstring path) {
  return Utf8FromWide(WithoutExtendedPrefix(std::move(path))).value_or("");
}

std::vector<std::string> RunningUserSids() {
  std::vector<std::string> sids;
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return sids;
  }
  const ScopedHandle token(raw);
  for (TOKEN_INFORMATION_CLASS which : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    ::GetTokenInformation(token.get(), which, nullptr, 0, &size);
    if (size == 0) continue;
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    if (!::GetTokenInformation(token.get(), which, buffer.get(), size, &size)) {
      continue;
    }
    const PSID sid = which == TokenUser
                         ? reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid
                         : reinterpret_cast<TOKEN_OWNER*>(buffer.get())->Owner;
    std::string text = SidText(sid);
    if (!text.empty()) sids.push_back(std::move(text));
  }
  return sids;
}

}  // namespace vorlund
