#include "cli/standard_streams.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vorlund::cli {

#if defined(_WIN32)

// Windows opens no file on the numbers 0 to 2, but a program started
// without a standard handle has streams that fail every write; the null
// device makes them succeed as on POSIX.
bool OpenMissingStandardStreams() {
  const struct {
    std::FILE* stream;
    const char* mode;
  } streams[] = {{stdin, "r"}, {stdout, "w"}, {stderr, "w"}};
  bool ok = true;
  for (const auto& s : streams) {
    const int fd = ::_fileno(s.stream);
    if (fd >= 0 && ::_get_osfhandle(fd) >= 0) continue;
    ok = std::freopen("NUL", s.mode, s.stream) != nullptr && ok;
  }
  return ok;
}

void LetBrokenPipesFail() {}  // Windows has no SIGPIPE.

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

#endif

}  // namespace vorlund::cli
