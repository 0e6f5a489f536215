// Jobs on Windows: a network drive or UNC path from the drive type. There
// is no per-process limit on open handles worth keeping within.

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "scan/jobs.h"
#include "scan/windows_path.h"

namespace vorlund {
namespace {

// The root GetDriveType needs for the absolute path `full`: "C:\", or
// "\\server\share\" for a network name.
std::wstring RootOf(const std::wstring& full) {
  if (full.size() >= 2 && full[1] == L':') return full.substr(0, 2) + L"\\";
  if (full.starts_with(L"\\\\")) {
    const std::size_t share = full.find(L'\\', 2);
    if (share == std::wstring::npos) return full + L"\\";
    const std::size_t end = full.find(L'\\', share + 1);
    return (end == std::wstring::npos ? full : full.substr(0, end)) + L"\\";
  }
  return L"";
}

}  // namespace

int AutomaticJobs(const std::string& directory) {
  const std::optional<std::wstring> wide = WideFromUtf8(directory);
  const std::wstring root = wide ? RootOf(WithoutExtendedPrefix(AbsoluteWidePath(*wide))) : L"";
  if (root.starts_with(L"\\\\") ||
      ::GetDriveTypeW(root.empty() ? nullptr : root.c_str()) == DRIVE_REMOTE) {
    return 32;
  }
  return 1;
}

int UsableJobs(int jobs) { return std::max(jobs, 1); }

std::size_t KeptDirectoryCapacity() { return 64; }

WorkerThreads::WorkerThreads(int count, const std::function<void(int)>& body) {
  // Console control events come on a thread of their own on Windows; there
  // is no signal mask to set.
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    try {
      threads_.emplace_back(body, i);
    } catch (const std::exception&) {
      // No more threads to be had (a limit on processes, or no memory for
      // another stack): go on with those there are.
      break;
    }
  }
}

}  // namespace vorlund
