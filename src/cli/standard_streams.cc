#include "cli/standard_streams.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vorlund::cli {

#if defined(_WIN32)

// The C runtime keeps the numbers 0 to 2 for the standard streams even
// when the program was started without them: no file opened later takes
// their place. Writes to a missing one fail, and the run says so as for
// any failed output.
bool OpenMissingStandardStreams() { return true; }

void LetBrokenPipesFail() {}  // Windows has no SIGPIPE.

bool StandardStreamIdentity(bool error, FileId* id) {
  const HANDLE handle =
      ::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      ::GetFileType(handle) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(handle, &info)) {
    return false;
  }
  *id = {info.dwVolumeSerialNumber,
         static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 |
             info.nFileIndexLow};
  return true;
}

#else

bool OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: `fd` itself, as those below it are open.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

void LetBrokenPipesFail() { ::signal(SIGPIPE, SIG_IGN); }

bool StandardStreamIdentity(bool error, FileId* id) {
  struct stat st;
  if (::fstat(error ? 2 : 1, &st) != 0) return false;
  *id = {static_cast<std::uint64_t>(st.st_dev),
         static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

#endif

const char* StandardStreamOn(const FileId& id) {
  FileId stream;
  if (StandardStreamIdentity(false, &stream) && stream == id) {
    return "standard output";
  }
  if (StandardStreamIdentity(true, &stream) && stream == id) {
    return "standard error";
  }
  return nullptr;
}

}  // namespace vorlund::cli
