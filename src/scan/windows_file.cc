// A Windows file: every call through its one handle, so that what is read,
// written and changed is the file that was opened and judged, whatever its
// name names by now.

#include "scan/windows_file.h"

#include <limits>

#include "scan/windows_handle.h"

namespace vorlund {
namespace {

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

class WindowsFile final : public File {
 public:
  explicit WindowsFile(HANDLE handle) : handle_(handle) {}

  std::int64_t Size() override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_.get(), &size)) return Failed();
    return size.QuadPart;
  }

  // The offset travels in an OVERLAPPED, so there is no separate seek that
  // could fail on its own. The handle is synchronous: the call still waits.
  std::int64_t ReadAt(std::int64_t offset, void* buffer,
                      std::size_t count) override {
    if (offset < 0) return Failed(ERROR_NEGATIVE_SEEK);
    OVERLAPPED at = AtOffset(offset);
    DWORD read = 0;
    if (!::ReadFile(handle_.get(), buffer, ClampToDword(count), &read, &at)) {
      return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : Failed();
    }
    return read;
  }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer,
                       std::size_t count) override {
    if (offset < 0) return Failed(ERROR_NEGATIVE_SEEK);
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      OVERLAPPED at = AtOffset(offset + static_cast<std::int64_t>(done));
      DWORD written = 0;
      if (!::WriteFile(handle_.get(), bytes + done, ClampToDword(count - done),
                       &written, &at)) {
        Failed();
        if (done == 0) return -1;
        break;
      }
      // A write that moves nothing would loop forever; count it as failed.
      if (written == 0) break;
      done += written;
    }
    return static_cast<std::int64_t>(done);
  }

  bool Stat(FileInfo* info) override {
    if (Describe(handle_.get(), info)) return true;
    Failed();
    return false;
  }

  bool ClearReadOnly() override { return ChangeReadOnly(false); }
  bool SetReadOnly() override { return ChangeReadOnly(true); }

  std::string Location() override {
    return ShownPath(ConfirmedFinalPath(handle_.get()));
  }

 private:
  // Through the handle: a handle opened for reading carries
  // FILE_WRITE_ATTRIBUTES for this, where the user may change them.
  bool ChangeReadOnly(bool read_only) {
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &basic,
                                        sizeof basic)) {
      Failed();
      return false;
    }
    if (((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) == read_only) {
      return true;
    }
    DWORD attributes = basic.FileAttributes & kSettableAttributes;
    attributes = read_only ? attributes | FILE_ATTRIBUTE_READONLY
                           : attributes & ~FILE_ATTRIBUTE_READONLY;
    // Zero in FILE_BASIC_INFO leaves a field as it is: right for the times,
    // but "no attribute at all" must be said as NORMAL.
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    FILE_BASIC_INFO change{};
    change.FileAttributes = attributes;
    if (!::SetFileInformationByHandle(handle_.get(), FileBasicInfo, &change,
                                      sizeof change)) {
      Failed();
      return false;
    }
    return true;
  }

  // Keeps the failure of `error`; returns -1.
  std::int64_t Failed(DWORD error = ::GetLastError()) {
    set_failure(FailureOf(error));
    return -1;
  }

  ScopedHandle handle_;
};

}  // namespace

std::unique_ptr<File> NewWindowsFile(HANDLE handle) {
  return std::make_unique<WindowsFile>(handle);
}

}  // namespace vorlund
