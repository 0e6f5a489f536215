#ifndef VORLUND_WIN_RELINK_BOX_H_
#define VORLUND_WIN_RELINK_BOX_H_

// The warning box that puts the re-link question: title "Warning", the
// system's exclamation icon, the question, and the five replies of
// scan/replies.h as buttons in its fixed order, left to right: "&Yes",
// "&No", "Cancel", "N&o to All", "Yes to &All". MessageBox offers no such
// set, so this is a dialog of its own (IDD_RELINK in vorlund.rc), sized at
// run time so that the whole text shows: it grows with a long line and wraps
// it only where the screen ends.

#include <windows.h>

#include <string>

#include "scan/answer.h"
#include "scan/services.h"

namespace vorlund::win {

// Shows the box modally over `owner`, centred on the screen, and returns
// the reply. Yes is the default button (Enter); Escape and closing the box
// answer Cancel; the underlined letters answer without Alt.
Answer AskRelink(HWND owner, const std::wstring& text);

// The question for the scan: the lines so far are painted, then the box.
class BoxQuestion : public Question {
 public:
  BoxQuestion(HWND owner, HWND list) : owner_(owner), list_(list) {}
  Answer Ask(const std::string& text) override;

 private:
  HWND owner_;
  HWND list_;
};

}  // namespace vorlund::win

#endif  // VORLUND_WIN_RELINK_BOX_H_
