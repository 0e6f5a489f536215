/*
 * Forwards table results and notices to the target sink, after first writing to standard error
 * each notice and any non-empty not-repaired reason, with the progress line erased and the output
 * flushed.
 */
#include "cli/warning_sink.h"

#include "cli/messages.h"
#include "scan/findings.h"

namespace vorlund::cli {

void WarningSink::TableChecked(const TableFindings& findings) {
  const std::string reason = NotRepairedReason(findings);
  if (!reason.empty()) Warn(findings.path + ": " + reason);
  target_.TableChecked(findings);
}

void WarningSink::Notice(const std::string& message) {
  Warn(message);
  target_.Notice(message);
}

void WarningSink::Warn(const std::string& message) {
  progress_.Erase();
  out_.Flush();
  Message(err_, message);
}

}  // namespace vorlund::cli
