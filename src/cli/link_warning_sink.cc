/*
 * Reports on the error stream each table left unrepaired because of an untrusted link, then
 * forwards every table's findings to the target sink.
 */
#include "cli/link_warning_sink.h"

#include "cli/messages.h"

namespace vorlund::cli {

void LinkWarningSink::TableChecked(const TableFindings& findings) {
  if (!findings.untrusted_link.empty()) {
    // The progress line is erased and the report flushed first, so the message comes after the
    // earlier report lines.
    progress_.Erase();
    out_.Flush();
    Message(err_, findings.path + ": not repaired: the link " +
                      findings.untrusted_link +
                      " belongs neither to you nor to the owner of what it "
                      "leads to");
  }
  target_.TableChecked(findings);
}

}  // namespace vorlund::cli
