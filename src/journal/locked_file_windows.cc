// The journal's file on Windows: CreateFileW on the path's system form
// (UTF-16, extended-length), GetFileType to make sure it is a file on a
// disk, LockFileEx for the lock.

#include <windows.h>

#include <cstring>

#include "journal/locked_file.h"
#include "scan/windows_path.h"

namespace vorlund::journal {
namespace {

std::string Reason(DWORD error) { return WindowsErrorText(error); }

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

 private:
  HANDLE handle_;
  bool locked_ = false;
};

}  // namespace

std::unique_ptr<LockedFile> LockedFile::Open(const std::string& path,
                                             Access access,
                                             const LockWait& wait,
                                             bool* created,
                                             std::string* error) {
  *created = false;
  // CreateFile cannot open a directory without asking for it specially,
  // and says only "Access is denied" when it is one.
  const std::wstring system = SystemPath(path);
  if (system.empty()) {
    *error = path + ": " + Reason(::GetLastError());
    return nullptr;
  }
  const DWORD attributes = ::GetFileAttributesW(system.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = path + ": not a regular file";
    return nullptr;
  }
  const bool append = access == Access::kAppend;
  // Other programs may read the journal, and write it, as they may a table;
  // the lock is what keeps other runs out.
  const HANDLE handle = ::CreateFileW(
      system.c_str(), GENERIC_READ | (append ? GENERIC_WRITE : 0),
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      append ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = path + ": " + Reason(::GetLastError());
    return nullptr;
  }
  *created = append && ::GetLastError() != ERROR_ALREADY_EXISTS;
  auto file = std::make_unique<WindowsLockedFile>(handle);
  // A device name ("nul", "con") opens the device, not a file.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    *error = path + ": not a regular file";
    return nullptr;
  }
  const std::string refused = Lock(handle, wait);
  if (!refused.empty()) {
    *error = path + ": " + refused;
    return nullptr;
  }
  file->set_locked();
  return file;
}

}  // namespace vorlund::journal
