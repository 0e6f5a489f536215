#ifndef VORLUND_CLI_WARNING_SINK_H_
#define VORLUND_CLI_WARNING_SINK_H_

#include <cstdio>
#include <string>

#include "cli/report_stream.h"
#include "cli/terminal.h"
#include "scan/services.h"

namespace vorlund::cli {

// Passes everything on to another results sink, and tells standard error
// what the lines on standard output do not: the run's notices (a directory
// that could not be read, a file system gone), and why a table was not
// repaired when the reason was a link that belongs to someone else or a
// file that lies outside the tree (the line says only " - Open ERROR").
// Everything comes from the run's own thread, in the order it happened.
class WarningSink : public ResultsSink {
 public:
  // `out` is flushed before each warning, so that on a shared terminal the
  // lines so far come first.
  WarningSink(ResultsSink& target, ReportStream& out, std::FILE* err,
              ProgressLine& progress)
      : target_(target), out_(out), err_(err), progress_(progress) {}

  void Clear() override { target_.Clear(); }
  int Append(const std::string& line) override { return target_.Append(line); }
  void Select(int index) override { target_.Select(index); }
  void ClearSelection() override { target_.ClearSelection(); }
  void Focus() override { target_.Focus(); }
  void TableChecked(const TableFindings& findings) override;
  void Notice(const std::string& message) override;
  void TablesDone() override { target_.TablesDone(); }

 private:
  void Warn(const std::string& message);

  ResultsSink& target_;
  ReportStream& out_;
  std::FILE* err_;
  ProgressLine& progress_;
};

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_WARNING_SINK_H_
