#include "support/windows_links.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <functional>
#include <optional>

#include "scan/windows_path.h"

namespace vorlund::testing {
namespace {

// Wine's own exports, for the names of the Unix side.
using ToUnix = char*(CDECL*)(const wchar_t*);
using ToWindows = wchar_t*(CDECL*)(const char*);

template <typename Function>
Function WineExport(const char* name) {
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  return kernel32 == nullptr
             ? nullptr
             : reinterpret_cast<Function>(
                   reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

std::string UnixPath(const std::string& path) {
  const auto to_unix = WineExport<ToUnix>("wine_get_unix_file_name");
  const std::optional<std::wstring> wide = WideFromUtf8(path);
  if (to_unix == nullptr || !wide) return "";
  char* unix_path = to_unix(wide->c_str());
  if (unix_path == nullptr) return "";
  std::string result = unix_path;
  ::HeapFree(::GetProcessHeap(), 0, unix_path);
  return result;
}

// Starts the Unix program `program` with `args` (Wine starts a program
// that is not a Windows one as a Unix process). Wine gives no handle that
// tells when it is done: the callers wait for what it does.
bool StartUnix(const char* program, const std::vector<std::string>& args) {
  const auto to_windows = WineExport<ToWindows>("wine_get_dos_file_name");
  if (to_windows == nullptr) return false;
  wchar_t* application = to_windows(program);
  if (application == nullptr) return false;
  std::wstring command = L"\"" + std::wstring(application) + L"\"";
  for (const std::string& arg : args) {
    command += L" \"" + WideFromUtf8(arg).value_or(L"") + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(application, command.data(), nullptr, nullptr, FALSE, 0,
                       nullptr, nullptr, &startup, &process);
  ::HeapFree(::GetProcessHeap(), 0, application);
  // Nothing in `process` is closed: Wine fills it with no handles of its
  // own for a Unix process (a null one and a stray value), and a close of
  // the stray value would close another handle of this process.
  return started != 0;
}

// Waits until `done` says so, for as long as a slow machine could take to
// start a program; says whether it did.
bool Await(const std::function<bool()>& done) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (done()) return true;
    ::Sleep(10);
  }
  return done();
}

// Whether `path` leads to something; opened rather than asked for its
// attributes, which Wine does not give for a device.
bool Exists(const std::string& path) {
  const std::wstring system = SystemPath(path);
  const HANDLE handle = ::CreateFileW(
      system.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(handle);
  return true;
}

bool UnixLink(const std::string& link, const std::string& target) {
  const std::string unix_link = UnixPath(link);
  const std::string unix_target = UnixPath(target);
  return !unix_link.empty() && !unix_target.empty() &&
         StartUnix("/bin/ln", {"-s", "--", unix_target, unix_link}) &&
         Await([&] { return Exists(link); });
}

// A junction: a directory whose mount-point reparse data names `target` in
// the system's own form ("\??\C:\...").
bool Junction(const std::string& link, const std::string& target) {
  const std::wstring path = SystemPath(link);
  std::wstring substitute = SystemPath(target);
  if (path.empty() || substitute.size() < 4) return false;
  substitute[1] = L'?';  // "\\?\" made "\??\"
  if (!::CreateDirectoryW(path.c_str(), nullptr)) return false;
  const HANDLE handle = ::CreateFileW(
      path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The mount-point layout: tag, data length, reserved, then the offsets
  // and lengths of the substitute and print names, then the names, each
  // ending in a zero; the print name is empty.
  const auto name_bytes =
      static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD header[4] = {0, name_bytes,
                          static_cast<WORD>(name_bytes + sizeof(wchar_t)), 0};
  const auto data_length =
      static_cast<WORD>(sizeof header + name_bytes + 2 * sizeof(wchar_t));
  std::vector<BYTE> buffer(8 + data_length, 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, sizeof tag);
  std::memcpy(buffer.data() + 4, &data_length, sizeof data_length);
  std::memcpy(buffer.data() + 8, header, sizeof header);
  std::memcpy(buffer.data() + 8 + sizeof header, substitute.data(),
              name_bytes);
  DWORD returned = 0;
  const BOOL set = ::DeviceIoControl(
      handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  ::CloseHandle(handle);
  if (!set) ::RemoveDirectoryW(path.c_str());
  return set != 0;
}

}  // namespace

bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version");
}

TestLinks::~TestLinks() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    if (UnderWine()) {
      // rm takes the link away, never what it leads to. Every link made
      // leads to something that is there, so one that is gone is no
      // longer there to look at.
      const std::string unix_link = UnixPath(it->path);
      if (!unix_link.empty() &&
          StartUnix("/bin/rm", {"-f", "--", unix_link})) {
        Await([&] { return !Exists(it->path); });
      }
    } else {
      const std::wstring path = SystemPath(it->path);
      if (it->directory) {
        ::RemoveDirectoryW(path.c_str());
      } else {
        ::DeleteFileW(path.c_str());
      }
    }
  }
}

// Each link is remembered before it is made: one that shows only after
// its maker was given up on is still taken away.
bool TestLinks::ToDirectory(const std::string& link,
                            const std::string& target) {
  made_.push_back({link, true});
  return UnderWine() ? UnixLink(link, target) : Junction(link, target);
}

bool TestLinks::ToFile(const std::string& link, const std::string& target) {
  made_.push_back({link, false});
  if (UnderWine()) return UnixLink(link, target);
  const std::wstring path = SystemPath(link);
  const std::optional<std::wstring> to = WideFromUtf8(target);
  return to && ::CreateSymbolicLinkW(
                   path.c_str(), to->c_str(),
                   SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
}

std::string TestLinks::Device() {
  return UnderWine() ? "Z:\\dev\\null" : "\\\\.\\NUL";
}

}  // namespace vorlund::testing
