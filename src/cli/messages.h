#ifndef VORLUND_CLI_MESSAGES_H_
#define VORLUND_CLI_MESSAGES_H_

// dbfcheck's messages on standard error: "dbfcheck: " and the text, with
// every control character shown as '?' (as in the report lines), so that a
// name can neither break a message in two nor send escape sequences to a
// terminal; and the system's own words for what went wrong.

#include <cstdio>
#include <string>
#include <string_view>

namespace vorlund::cli {

// Writes "dbfcheck: TEXT\n" on `err`, control characters in TEXT as '?'.
void Message(std::FILE* err, std::string_view text);

// `text` with control characters as '?' line by line: its line breaks are
// kept, and nothing else of the kind.
std::string PrintableLines(std::string_view text);

// Forgets the last failure, so that a failure that leaves no cause behind
// is not given an older one's.
void ClearSystemError();

// What the system says about its last failure ("No such file or
// directory"), or "" when it left nothing. On Windows the last Win32
// error comes first, then the C runtime's.
std::string SystemErrorText();

// The system's text for the C library's error number `error`.
std::string ErrorText(int error);

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_MESSAGES_H_
