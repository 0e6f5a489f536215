#include "cli/report_stream.h"

#include <cerrno>

#include "cli/terminal.h"

namespace vorlund::cli {

void BufferReport(std::FILE* file) {
  static char buffer[1 << 16];
  std::setvbuf(file, buffer, IsTerminal(file) ? _IOLBF : _IOFBF, sizeof buffer);
}

void ReportStream::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), file_);
  Check();
}

void ReportStream::Flush() {
  std::fflush(file_);
  Check();
}

void ReportStream::Check() {
  if (error_ == 0 && std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
}

}  // namespace vorlund::cli
