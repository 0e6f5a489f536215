#include "cli/standard_streams.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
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
