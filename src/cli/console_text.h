#ifndef VORLUND_CLI_CONSOLE_TEXT_H_
#define VORLUND_CLI_CONSOLE_TEXT_H_

// Text out on standard output and standard error. All of dbfcheck's text is
// UTF-8. A Windows console would take those bytes in its own code page (850,
// 437, 1252, ...) and show "MÃ¼ller.dbf" for "Müller.dbf", so there the text
// goes to the console as UTF-16 (WriteConsoleW), which shows every name
// whatever the code page. A file or a pipe gets the UTF-8 bytes, on every
// platform.

#include <cstdio>
#include <string>
#include <string_view>

namespace vorlund::cli {

// Writes `text` to `stream`. Returns "" or, when the write failed, what
// went wrong (see StreamErrorText).
std::string WriteText(std::FILE* stream, std::string_view text);

// Forgets the last failure of a stream call, so that StreamErrorText after
// the next one tells of that one alone.
void ClearStreamError();

// What made the last stream call fail, in the system's words; a pipe whose
// reader has gone is "the pipe was closed" on Windows (where the C library
// says only "Invalid argument").
std::string StreamErrorText();

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_CONSOLE_TEXT_H_
