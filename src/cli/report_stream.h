#ifndef VORLUND_CLI_REPORT_STREAM_H_
#define VORLUND_CLI_REPORT_STREAM_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace vorlund::cli {

// Sets up the buffering of standard output `file` for the report: line by
// line on a terminal, otherwise in large blocks (a flush per line would
// cost a system call per table). Call once, before anything is written.
void BufferReport(std::FILE* file);

// Standard output as the report goes to it (see console_text.h), with the
// first failure kept.
// A failed write has lost report lines, so the run stops before its next
// table (ProgressPump) and dbfcheck ends with kExitOutputFailed.
class ReportStream {
 public:
  explicit ReportStream(std::FILE* file) : file_(file) {}

  void Write(std::string_view text);
  void Flush();

  bool failed() const { return !error_.empty(); }
  // What went wrong first, in the system's words ("No space left on
  // device", "the pipe was closed").
  const std::string& error() const { return error_; }

 private:
  void Keep(std::string error);

  std::FILE* file_;
  std::string error_;
};

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_REPORT_STREAM_H_
