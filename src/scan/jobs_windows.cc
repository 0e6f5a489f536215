// Jobs on Windows: a network drive or UNC path from the drive type. There
// is no per-process limit on open handles worth keeping within.

#include <windows.h>

#include <algorithm>

#include "scan/jobs.h"

namespace vorlund {
namespace {

// The root GetDriveType needs for `directory`: "C:\", "\\server\share\",
// or nothing for the working directory's drive.
std::string RootOf(const std::string& full) {
  if (full.size() >= 2 && full[1] == ':') return full.substr(0, 2) + "\\";
  if (full.starts_with("\\\\")) {
    const std::size_t share = full.find('\\', 2);
    if (share == std::string::npos) return full + "\\";
    const std::size_t end = full.find('\\', share + 1);
    return (end == std::string::npos ? full : full.substr(0, end)) + "\\";
  }
  return "";
}

}  // namespace

int AutomaticJobs(const std::string& directory) {
  std::string full(MAX_PATH, '\0');
  const DWORD n =
      ::GetFullPathNameA(directory.empty() ? "." : directory.c_str(),
                         static_cast<DWORD>(full.size()), full.data(), nullptr);
  full.resize(n < full.size() ? n : 0);
  const std::string root = RootOf(full);
  if (root.starts_with("\\\\") ||
      ::GetDriveTypeA(root.empty() ? nullptr : root.c_str()) == DRIVE_REMOTE) {
    return 32;
  }
  return 1;
}

int UsableJobs(int jobs) { return std::max(jobs, 1); }

WorkerThreads::WorkerThreads(int count, const std::function<void(int)>& body) {
  // Console control events come on a thread of their own on Windows; there
  // is no signal mask to set.
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back(body, i);
}

}  // namespace vorlund
