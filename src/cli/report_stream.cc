/*
 * Passes report text to the output file and keeps only the first failure's text, from a write or a
 * flush, for the caller to check.
 */
#include "cli/report_stream.h"

#include <utility>

#include "cli/console_text.h"
#include "cli/terminal.h"

namespace vorlund::cli {

void BufferReport(std::FILE* file) {
  static char buffer[1 << 16];
  // The buffer is 64 KiB: line-buffered on a terminal so each line shows at once, fully buffered
  // otherwise.
  std::setvbuf(file, buffer, IsTerminal(file) ? _IOLBF : _IOFBF, sizeof buffer);
}

void ReportStream::Write(std::string_view text) {
  Keep(WriteText(file_, text));
}

void ReportStream::Flush() {
  ClearStreamError();
  if (std::fflush(file_) != 0 || std::ferror(file_)) Keep(StreamErrorText());
}

// Later failures are dropped, and an empty text leaves error_ as it is.
void ReportStream::Keep(std::string error) {
  if (error_.empty()) error_ = std::move(error);
}

}  // namespace vorlund::cli
