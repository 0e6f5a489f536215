// The journal's file on Windows: CreateFileW on the path's system form
// (UTF-16, extended-length) with a reparse point at the name opened as
// itself, never followed; GetFileType to make sure it is a file on a disk;
// its owner and access list judged (GetSecurityInfo); LockFileEx for the
// lock.

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <cstring>
#include <vector>

#include "journal/locked_file.h"
#include "scan/windows_path.h"

namespace vorlund::journal {
namespace {

std::string Reason(DWORD error) { return WindowsErrorText(error); }

// What a security call hands out is let go of with LocalFree.
struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
template <typename T>
using LocalPointer = std::unique_ptr<T, LocalFreer>;

// The lock covers one byte far past any journal's end rather than the
// file's bytes: Windows locks are mandatory, and one on the bytes would
// keep every other program from reading the journal while a run holds it.
OVERLAPPED LockedRange() {
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x40000000;  // 2^62
  return at;
}

// Takes the lock, waiting as `wait` says while another run holds it.
// Returns "" or the reason it could not be taken.
std::string Lock(HANDLE handle, const LockWait& wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + wait.limit;
  bool waiting = false;
  for (;;) {
    OVERLAPPED at = LockedRange();
    if (::LockFileEx(handle,
                     LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                     0, &at)) {
      return "";
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      return "cannot be locked: " + Reason(error);
    }
    if (Clock::now() >= give_up) return StillInUse(wait);
    if (!waiting && wait.on_wait) wait.on_wait();
    waiting = true;
    ::Sleep(50);
  }
}

class WindowsLockedFile final : public LockedFile {
 public:
  explicit WindowsLockedFile(HANDLE handle) : handle_(handle) {}
  ~WindowsLockedFile() override {
    if (locked_) {
      OVERLAPPED at = LockedRange();
      ::UnlockFileEx(handle_, 0, 1, 0, &at);
    }
    ::CloseHandle(handle_);
  }

  HANDLE handle() const { return handle_; }
  void set_locked() { locked_ = true; }

  std::int64_t Read(char* buffer, std::size_t count) override {
    DWORD read = 0;
    const DWORD asked = count > 1u << 30 ? 1u << 30 : static_cast<DWORD>(count);
    if (!::ReadFile(handle_, buffer, asked, &read, nullptr)) {
      return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return read;
  }

  bool Append(std::string_view bytes, std::string* error) override {
    LARGE_INTEGER end{};
    if (!::SetFilePointerEx(handle_, LARGE_INTEGER{}, &end, FILE_END)) {
      *error = "write: " + Reason(::GetLastError());
      return false;
    }
    while (!bytes.empty()) {
      const DWORD asked =
          bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!::WriteFile(handle_, bytes.data(), asked, &written, nullptr) ||
          written == 0) {
        *error = "write: " + Reason(::GetLastError());
        return false;
      }
      bytes.remove_prefix(written);
    }
    if (!::FlushFileBuffers(handle_)) {
      *error = "sync: " + Reason(::GetLastError());
      return false;
    }
    return true;
  }

  bool Identity(FileId* id) override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle_, &info)) return false;
    *id = {info.dwVolumeSerialNumber,
           static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 |
               info.nFileIndexLow};
    return true;
  }

 private:
  HANDLE handle_;
  bool locked_ = false;
};

std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  if (!::ConvertSidToStringSidA(sid, &text)) return "an unknown user";
  const LocalPointer<char> owned(text);
  return text;
}

// A well-known SID (WinLocalSystemSid, ...).
std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  std::vector<BYTE> sid(size);
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

bool SameSid(PSID sid, std::vector<BYTE>& other) {
  return !other.empty() && ::EqualSid(sid, other.data());
}

// The user the process runs as, from its token; empty on failure.
std::vector<BYTE> RunningUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return {};
  }
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::vector<BYTE> sid;
  if (size > 0 &&
      ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    sid.assign(static_cast<BYTE*>(user),
               static_cast<BYTE*>(user) + ::GetLengthSid(user));
  }
  ::CloseHandle(token);
  return sid;
}

// Whether the process runs with the Administrators group enabled (an
// elevated run), whose new files belong to that group rather than to the
// user.
bool RunsAsAdministrator(std::vector<BYTE>& administrators) {
  BOOL member = FALSE;
  return !administrators.empty() &&
         ::CheckTokenMembership(nullptr, administrators.data(), &member) &&
         member;
}

// What an access list entry must not grant anyone else: a change to the
// file's data, or to who may change it.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                     GENERIC_ALL;

// Why the open file may not serve as the running user's journal, or ""
// when it may: it must belong to the user (or, in an elevated run, to
// Administrators), and its access list may let only its owner, the user,
// SYSTEM and Administrators write it (those two may write any file
// anyway, as root may on POSIX).
std::string Untrusted(HANDLE handle) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return "cannot be examined: " + Reason(error);
  const LocalPointer<void> owned(descriptor);
  std::vector<BYTE> user = RunningUserSid();
  std::vector<BYTE> system = WellKnownSid(WinLocalSystemSid);
  std::vector<BYTE> administrators = WellKnownSid(WinBuiltinAdministratorsSid);
  const bool owner_trusted =
      owner != nullptr &&
      (SameSid(owner, user) ||
       (SameSid(owner, administrators) && RunsAsAdministrator(administrators)));
  if (!owner_trusted) {
    return "belongs to " + (owner ? SidText(owner) : "no one") +
           ", not to the user running dbfcheck (" +
           (user.empty() ? "unknown" : SidText(user.data())) +
           "); a journal must be its own";
  }
  if (dacl == nullptr) {
    return "may be written by anyone (it has no access list); a journal must "
           "be writable by its owner alone";
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) return "cannot be examined";
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // An entry only for what is made inside a folder does not apply here.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
        header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      continue;
    }
    // Both kinds begin alike: the header, the mask, the SID.
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kWriteRights) == 0) continue;
    const PSID trustee = &allowed->SidStart;
    if (::EqualSid(trustee, owner) || SameSid(trustee, user) ||
        SameSid(trustee, system) || SameSid(trustee, administrators)) {
      continue;
    }
    return "may be written by " + SidText(trustee) +
           "; a journal must be writable by its owner alone";
  }
  return "";
}

// Whether the open file is itself a link: a symbolic link, a junction, or
// another reparse point that stands for a name elsewhere.
bool IsLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                        sizeof tag) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(tag.ReparseTag);
}

// Judges and locks the file just opened at `path`. Returns it, or nullptr
// with the reason in `*error`.
std::unique_ptr<LockedFile> Take(HANDLE handle, const std::string& path,
                                 const LockWait& wait, std::string* error) {
  auto file = std::make_unique<WindowsLockedFile>(handle);
  if (IsLink(handle)) {
    *error = path +
             ": a symbolic link; a journal is named by its own path, never "
             "through a link";
    return nullptr;
  }
  // A device name ("nul", "con") opens the device, not a file.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    *error = path + ": not a regular file";
    return nullptr;
  }
  if (const std::string untrusted = Untrusted(handle); !untrusted.empty()) {
    *error = path + ": " + untrusted;
    return nullptr;
  }
  if (const std::string refused = Lock(handle, wait); !refused.empty()) {
    *error = path + ": " + refused;
    return nullptr;
  }
  file->set_locked();
  return file;
}

// Other programs may read the journal, and write it, as they may a table;
// the lock is what keeps other runs out.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

std::unique_ptr<LockedFile> LockedFile::Open(const std::string& path,
                                             Access access,
                                             const LockWait& wait,
                                             bool* missing,
                                             std::string* error) {
  *missing = false;
  const std::wstring system = SystemPath(path);
  if (system.empty()) {
    *error = path + ": " + Reason(::GetLastError());
    return nullptr;
  }
  // CreateFile cannot open a directory without asking for it specially,
  // and says only "Access is denied" when it is one.
  const DWORD attributes = ::GetFileAttributesW(system.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = path + ": not a regular file";
    return nullptr;
  }
  const bool append = access == Access::kAppend;
  const HANDLE handle = ::CreateFileW(
      system.c_str(),
      GENERIC_READ | READ_CONTROL | (append ? GENERIC_WRITE : 0), kShare,
      nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD failure = ::GetLastError();
    // A folder on the way that is not there either: the journal is not.
    *missing = failure == ERROR_FILE_NOT_FOUND ||
               failure == ERROR_PATH_NOT_FOUND;
    *error = path + ": " + Reason(failure);
    return nullptr;
  }
  return Take(handle, path, wait, error);
}

// Only that the folder is there: Windows' access lists cannot be judged
// short of making the file, and the first record says it when that fails.
bool LockedFile::MayCreate(const std::string& path, std::string* error) {
  const std::size_t end = path.find_last_of("\\/:");
  const std::string folder =
      end == std::string::npos ? "." : path.substr(0, end + 1);
  const std::wstring system = SystemPath(folder);
  const DWORD attributes = system.empty()
                               ? INVALID_FILE_ATTRIBUTES
                               : ::GetFileAttributesW(system.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return true;
  }
  const DWORD failure = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError()
                                                              : ERROR_DIRECTORY;
  *error = path + ": cannot be made: " + Reason(failure);
  return false;
}

std::unique_ptr<LockedFile> LockedFile::Create(const std::string& path,
                                               const LockWait& wait,
                                               bool* exists,
                                               std::string* error) {
  *exists = false;
  const std::wstring system = SystemPath(path);
  if (system.empty()) {
    *error = path + ": " + Reason(::GetLastError());
    return nullptr;
  }
  // Its owner and SYSTEM alone, whatever the folder would pass on to it.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"D:P(A;;FA;;;OW)(A;;FA;;;SY)", SDDL_REVISION_1, &descriptor,
          nullptr)) {
    *error = path + ": " + Reason(::GetLastError());
    return nullptr;
  }
  const LocalPointer<void> owned(descriptor);
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  // CREATE_NEW opens nothing that is there; with the reparse-point flag a
  // link there counts as there, and what it leads to is never made.
  const HANDLE handle = ::CreateFileW(
      system.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, kShare,
      &security, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD failure = ::GetLastError();
    *exists = failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS;
    *error = path + ": " + Reason(failure);
    return nullptr;
  }
  return Take(handle, path, wait, error);
}

}  // namespace vorlund::journal
