// The Win32 file system, through the wide ("W") functions only. Paths come
// in as UTF-8 and go to the system as SystemPath makes them (UTF-16,
// absolute, extended-length, so no MAX_PATH limit); names come back from
// listings as UTF-8. A run's directories and tables are reached through
// directory handles (windows_directory.cc); what is reached by a path here
// is what the user typed or picked.

#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scan/file_system.h"
#include "scan/windows_file.h"
#include "scan/windows_handle.h"
#include "scan/windows_path.h"

namespace vorlund {
namespace {

// As a run's directories are opened (see windows_directory.cc).
constexpr DWORD kDirectoryAccess =
    FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

class WindowsFileSystem final : public FileSystem {
 public:
  WindowsFileSystem() : running_user_(RunningUserSids()) {}

  std::unique_ptr<Directory> OpenDirectory(const std::string& path,
                                           Failure* failure) override {
    const std::wstring system = SystemPath(path);
    ScopedHandle handle;
    if (!system.empty()) {
      handle.reset(OpenPath(system, kDirectoryAccess,
                            kDirectoryAccess & ~READ_CONTROL,
                            FILE_FLAG_BACKUP_SEMANTICS));
    }
    BY_HANDLE_FILE_INFORMATION data;
    if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &data)) {
      if (failure != nullptr) *failure = FailureOf(::GetLastError());
      return nullptr;
    }
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (failure != nullptr) *failure = FailureOf(ERROR_DIRECTORY);
      return nullptr;
    }
    return NewWindowsDirectory(handle.release(), IdFrom(data), system);
  }

  StatStatus Stat(const std::string& path, FileInfo* info) override {
    const std::wstring system = SystemPath(path);
    // Links followed: what the path names. Attributes alone are read
    // whatever another program's sharing says.
    const ScopedHandle handle(
        system.empty() ? INVALID_HANDLE_VALUE
                       : OpenPath(system, FILE_READ_ATTRIBUTES | READ_CONTROL,
                                  FILE_READ_ATTRIBUTES,
                                  FILE_FLAG_BACKUP_SEMANTICS));
    if (!handle.valid()) {
      // A dangling link, or links round in a loop: nothing there.
      const Failure::Kind kind = FailureKindOf(::GetLastError());
      return kind == Failure::Kind::kNotFound || kind == Failure::Kind::kLink
                 ? StatStatus::kNotFound
                 : StatStatus::kError;
    }
    return Describe(handle.get(), info) ? StatStatus::kOk : StatStatus::kError;
  }

  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override {
    const std::unique_ptr<Directory> handle = OpenDirectory(directory, nullptr);
    return handle != nullptr && handle->List(listing, nullptr);
  }

  bool NamesIgnoreCase() const override { return true; }

  bool IsRunningUser(const std::string& owner) override {
    return !owner.empty() &&
           std::find(running_user_.begin(), running_user_.end(), owner) !=
               running_user_.end();
  }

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
  const std::vector<std::string> running_user_;
};

}  // namespace

std::unique_ptr<FileSystem> NewPlatformFileSystem() {
  return std::make_unique<WindowsFileSystem>();
}

}  // namespace vorlund
