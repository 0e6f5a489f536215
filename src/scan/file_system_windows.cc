// The Win32 file system, through the wide ("W") functions only. Paths come
// in as UTF-8 and go to the system as SystemPath makes them (UTF-16,
// absolute, extended-length, so no MAX_PATH limit); names come back from
// listings as UTF-8. Every handle is owned by a ScopedHandle.

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/file_system.h"
#include "scan/windows_path.h"

namespace vorlund {
namespace {

// Owns a handle and closes it with `Close`: CloseHandle for files and
// directories, FindClose for a directory search.
template <BOOL(WINAPI* Close)(HANDLE)>
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (valid()) Close(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Gives the handle up without closing it.
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

using ScopedHandle = UniqueHandle<::CloseHandle>;
using ScopedFind = UniqueHandle<::FindClose>;

// What a failed call's Win32 error says of the path: "nothing is there"
// (a dangling or looping link among it) or "something is there but cannot
// be examined". The one place the errors are judged.
StatStatus StatusOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return StatStatus::kNotFound;
    default:
      return StatStatus::kError;
  }
}

OVERLAPPED AtOffset(std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

DWORD ClampToDword(std::size_t count) {
  return count > std::numeric_limits<DWORD>::max()
             ? std::numeric_limits<DWORD>::max()
             : static_cast<DWORD>(count);
}

// The attributes SetFileAttributes accepts; the others (directory,
// compressed, encrypted, reparse point, ...) are the file system's to keep.
constexpr DWORD kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::uint64_t Join(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// FILETIME counts 100 ns steps from 1601; FileInfo counts from 1970.
std::int64_t UnixNanoseconds(const FILETIME& time) {
  const auto steps =
      static_cast<std::int64_t>(Join(time.dwHighDateTime, time.dwLowDateTime));
  return (steps - 116444736000000000LL) * 100;
}

class WindowsFile final : public File {
 public:
  explicit WindowsFile(HANDLE handle) : handle_(handle) {}

  std::int64_t Size() override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_.get(), &size)) return -1;
    return size.QuadPart;
  }

  // The offset travels in an OVERLAPPED, so there is no separate seek that
  // could fail on its own. The handle is synchronous: the call still waits.
  std::int64_t ReadAt(std::int64_t offset, void* buffer,
                      std::size_t count) override {
    if (offset < 0) return -1;
    OVERLAPPED at = AtOffset(offset);
    DWORD read = 0;
    if (!::ReadFile(handle_.get(), buffer, ClampToDword(count), &read, &at)) {
      return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return read;
  }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer,
                       std::size_t count) override {
    if (offset < 0) return -1;
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      OVERLAPPED at = AtOffset(offset + static_cast<std::int64_t>(done));
      DWORD written = 0;
      const BOOL ok = ::WriteFile(handle_.get(), bytes + done,
                                  ClampToDword(count - done), &written, &at);
      if (!ok && done == 0) return -1;
      // A write that moves nothing would loop forever; count it as failed.
      if (!ok || written == 0) break;
      done += written;
    }
    return static_cast<std::int64_t>(done);
  }

  bool Stat(FileInfo* info) override {
    BY_HANDLE_FILE_INFORMATION data;
    if (!::GetFileInformationByHandle(handle_.get(), &data)) return false;
    info->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? FileKind::kDirectory
                     : FileKind::kRegular;
    info->read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    info->size =
        static_cast<std::int64_t>(Join(data.nFileSizeHigh, data.nFileSizeLow));
    info->modified_ns = UnixNanoseconds(data.ftLastWriteTime);
    info->link = LinkTrust::kNoLink;
    info->id = {data.dwVolumeSerialNumber,
                Join(data.nFileIndexHigh, data.nFileIndexLow)};
    return true;
  }

  // Through the handle, so that the attribute lands on this file whatever
  // its name names by now. Zero times in FILE_BASIC_INFO leave them as
  // they are.
  bool SetReadOnly() override {
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &basic,
                                        sizeof basic)) {
      return false;
    }
    if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) return true;
    const DWORD attributes =
        (basic.FileAttributes & kSettableAttributes) | FILE_ATTRIBUTE_READONLY;
    basic = FILE_BASIC_INFO{};
    basic.FileAttributes = attributes;
    return ::SetFileInformationByHandle(handle_.get(), FileBasicInfo, &basic,
                                        sizeof basic) != 0;
  }

 private:
  ScopedHandle handle_;
};

// `directory` (a system path) and `name` joined by one separator: a root
// ("\\?\C:\", "\\?\UNC\server\share\") already ends in one.
std::wstring JoinPath(const std::wstring& directory, std::wstring_view name) {
  std::wstring path = directory;
  if (path.empty() || path.back() != L'\\') path += L'\\';
  path += name;
  return path;
}

// Volume serial number and file index: the pair that tells two names of
// one directory (a junction, a link, another letter case) apart from two
// directories.
bool ReadDirectoryId(const std::wstring& directory, DirectoryId* id) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a directory;
  // asking for no access still allows reading its identity.
  ScopedHandle handle(::CreateFileW(
      directory.c_str(), 0,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle.get(), &info)) return false;
  id->device = info.dwVolumeSerialNumber;
  id->node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
             info.nFileIndexLow;
  return true;
}

bool IsDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' &&
         (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Links: junctions and symbolic links.
//
// A name surrogate (a junction or a symbolic link) names another place;
// other reparse points on a directory (cloud placeholders, deduplicated
// files) are that directory itself. Wine shows a Unix symbolic link as a
// reparse point without a tag: a link too.
bool IsLinkTag(DWORD tag) { return tag == 0 || IsReparseTagNameSurrogate(tag); }

// Opens the system path `path` for `access` without denying anyone
// anything: what a link leads to, or with `link_itself` the link.
// FILE_FLAG_BACKUP_SEMANTICS lets directories open too.
HANDLE OpenForInformation(const std::wstring& path, DWORD access,
                          bool link_itself) {
  return ::CreateFileW(path.c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS |
                           (link_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                       nullptr);
}

EntryKind KindOfEntry(const std::wstring& directory,
                      const WIN32_FIND_DATAW& entry) {
  const DWORD attributes = entry.dwFileAttributes;
  const bool directory_attribute = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !IsLinkTag(entry.dwReserved0)) {
    return directory_attribute ? EntryKind::kDirectory : EntryKind::kFile;
  }
  // The kind of what the link leads to, as far as it can be opened.
  const EntryKind unknown =
      directory_attribute ? EntryKind::kDirectoryLink : EntryKind::kFile;
  ScopedHandle target(OpenForInformation(JoinPath(directory, entry.cFileName), 0,
                                         /*link_itself=*/false));
  if (!target.valid()) {
    return StatusOf(::GetLastError()) == StatStatus::kNotFound
               ? EntryKind::kDanglingLink
               : unknown;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(target.get(), &info)) return unknown;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
             ? EntryKind::kDirectoryLink
             : EntryKind::kFile;
}

// The reparse tag of the entry the system path `path` names, from its
// directory entry.
DWORD ReparseTagOf(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  ScopedFind find(::FindFirstFileExW(path.c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0));
  return find.valid() ? entry.dwReserved0 : 0;
}

// An owner SID and the security descriptor it lives in.
class Owner {
 public:
  explicit Owner(HANDLE handle) {
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                          &sid_, nullptr, nullptr, nullptr,
                          &descriptor_) != ERROR_SUCCESS) {
      sid_ = nullptr;
      descriptor_ = nullptr;
    }
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  // False when either owner is unknown: two unknowns are not one owner.
  bool Is(PSID other) const {
    return sid_ != nullptr && other != nullptr && ::EqualSid(sid_, other);
  }
  PSID sid() const { return sid_; }

 private:
  PSID sid_ = nullptr;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Whether `owner` is the running user: the token's user, or the owner it
// gives what it makes (an elevated administrator's links belong to the
// Administrators group).
bool IsRunningUser(const Owner& owner) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return false;
  }
  ScopedHandle token(raw);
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
    if (owner.Is(sid)) return true;
  }
  return false;
}

LinkTrust TrustOfLink(const std::wstring& path, HANDLE target) {
  ScopedHandle link(
      OpenForInformation(path, READ_CONTROL, /*link_itself=*/true));
  if (!link.valid()) return LinkTrust::kUntrusted;
  const Owner link_owner(link.get());
  if (IsRunningUser(link_owner)) return LinkTrust::kTrusted;
  const Owner target_owner(target);
  return link_owner.Is(target_owner.sid()) ? LinkTrust::kTrusted
                                           : LinkTrust::kUntrusted;
}

// `path` from the system as UTF-8 without its extended-length prefix, or
// "" when it has no UTF-8 form.
std::string ShownPath(std::wstring path) {
  return Utf8FromWide(WithoutExtendedPrefix(std::move(path))).value_or("");
}

class WindowsFileSystem final : public FileSystem {
 public:
  StatStatus Stat(const std::string& path, FileInfo* info) override {
    const std::wstring system = SystemPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (system.empty() ||
        !::GetFileAttributesExW(system.c_str(), GetFileExInfoStandard,
                                &data)) {
      return StatusOf(::GetLastError());
    }
    info->link = LinkTrust::kNoLink;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsLinkTag(ReparseTagOf(system))) {
      // The attributes read are the link's own: describe what it leads to.
      return StatThroughLink(system, info);
    }
    const DWORD attributes = data.dwFileAttributes;
    info->kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory
                 : (attributes & FILE_ATTRIBUTE_DEVICE)  ? FileKind::kOther
                                                         : FileKind::kRegular;
    info->read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    info->size =
        static_cast<std::int64_t>(Join(data.nFileSizeHigh, data.nFileSizeLow));
    info->modified_ns = UnixNanoseconds(data.ftLastWriteTime);
    info->id = {};
    return StatStatus::kOk;
  }

  bool ClearReadOnly(const std::string& path) override {
    const std::wstring system = SystemPath(path);
    if (system.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(system.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
    DWORD kept = attributes & kSettableAttributes & ~FILE_ATTRIBUTE_READONLY;
    // Zero would be refused; NORMAL is how "no attribute at all" is said.
    if (kept == 0) kept = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileAttributesW(system.c_str(), kept) != 0;
  }

  std::unique_ptr<File> Open(const std::string& path, bool writable) override {
    const std::wstring system = SystemPath(path);
    if (system.empty()) return nullptr;
    const DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
    // Other programs keep full read and write access while we look.
    ScopedHandle handle(::CreateFileW(
        system.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return nullptr;
    // A device ("\\.\nul") opens the device, not a file: that is never a
    // table.
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return nullptr;
    return std::make_unique<WindowsFile>(handle.release());
  }

  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override {
    const std::wstring system = SystemPath(directory);
    if (system.empty() || !ReadDirectoryId(system, &listing->id)) return false;
    WIN32_FIND_DATAW entry;
    // The basic information: no 8.3 short names, which nothing here reads.
    ScopedFind find(::FindFirstFileExW(
        JoinPath(system, L"*").c_str(), FindExInfoBasic, &entry,
        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find.valid()) {
      // A drive's root holds no "." entry and so can be truly empty.
      return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    bool every_name = true;
    do {
      if (IsDotOrDotDot(entry.cFileName)) continue;
      // A name that is not valid UTF-16 (a lone surrogate) has no UTF-8
      // form. Made into one by a lossy conversion it would name another
      // file, or none, so it is left out and the listing fails below.
      std::optional<std::string> name = Utf8FromWide(entry.cFileName);
      if (!name) {
        every_name = false;
        continue;
      }
      // Hidden, system, read-only and archived files are all listed; only
      // the directory attribute and links matter to the caller.
      listing->entries.push_back(
          {std::move(*name), KindOfEntry(system, entry)});
    } while (::FindNextFileW(find.get(), &entry));
    if (::GetLastError() != ERROR_NO_MORE_FILES) return false;
    if (!every_name) {
      ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return false;
    }
    return true;
  }

  bool NamesIgnoreCase() const override { return true; }

  std::string WorkingDirectory() override {
    // The size asked for includes the terminating zero; a directory changed
    // by another thread in between only makes the loop go round again.
    std::wstring buffer;
    for (DWORD size = ::GetCurrentDirectoryW(0, nullptr); size != 0;) {
      buffer.resize(size);
      const DWORD n = ::GetCurrentDirectoryW(size, buffer.data());
      if (n == 0) break;
      if (n < size) {
        buffer.resize(n);
        return ShownPath(std::move(buffer));
      }
      size = n;
    }
    return "";
  }

  // The plain absolute form: the working directory is read back as it is
  // set, and it is what relative names resolve against.
  bool SetWorkingDirectory(const std::string& directory) override {
    const std::optional<std::wstring> wide = WideFromUtf8(directory);
    if (!wide) {
      ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return false;
    }
    return ::SetCurrentDirectoryW(AbsoluteWidePath(*wide).c_str()) != 0;
  }

  std::string FullPath(const std::string& path) override {
    if (path.empty()) return "";
    const std::optional<std::wstring> wide = WideFromUtf8(path);
    if (!wide) return "";
    return ShownPath(AbsoluteWidePath(*wide));
  }

 private:
  static StatStatus StatThroughLink(const std::wstring& path, FileInfo* info) {
    // READ_CONTROL for the owner; without it the file can still be
    // described, but its link cannot be trusted.
    ScopedHandle target(
        OpenForInformation(path, READ_CONTROL, /*link_itself=*/false));
    const bool owner_readable = target.valid();
    if (!owner_readable) {
      ScopedHandle plain(OpenForInformation(path, 0, /*link_itself=*/false));
      if (!plain.valid()) return StatusOf(::GetLastError());
      return Describe(plain.get(), LinkTrust::kUntrusted, info);
    }
    return Describe(target.get(), TrustOfLink(path, target.get()), info);
  }

  static StatStatus Describe(HANDLE file, LinkTrust link, FileInfo* info) {
    BY_HANDLE_FILE_INFORMATION data;
    if (!::GetFileInformationByHandle(file, &data)) return StatStatus::kError;
    const DWORD attributes = data.dwFileAttributes;
    info->kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory
                 : ::GetFileType(file) == FILE_TYPE_DISK ? FileKind::kRegular
                                                         : FileKind::kOther;
    info->read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    info->size =
        static_cast<std::int64_t>(Join(data.nFileSizeHigh, data.nFileSizeLow));
    info->modified_ns = UnixNanoseconds(data.ftLastWriteTime);
    info->link = link;
    info->id = {};
    return StatStatus::kOk;
  }
};

}  // namespace

std::unique_ptr<FileSystem> NewPlatformFileSystem() {
  return std::make_unique<WindowsFileSystem>();
}

}  // namespace vorlund
