#ifndef VORLUND_CLI_OPTIONS_H_
#define VORLUND_CLI_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

namespace vorlund::cli {

enum class Relink { kAsk, kYes, kNo };
enum class Format { kText, kJson };

struct Options {
  std::string directory;  // "" scans the working directory
  bool recursive = false;
  bool follow = false;  // with recursive: enter links to directories
  bool repair = false;
  Relink relink = Relink::kNo;
  Format format = Format::kText;
  int jobs = 0;         // --jobs N; 0 when not given (the automatic setting)
  std::string journal;  // --journal FILE (with --repair only); "" for none
  std::string undo;     // --undo FILE: undo instead of scanning; "" for none
};

// "ask", "yes" or "no".
const char* RelinkName(Relink relink);

// Parses the command line (UTF-8). Returns the options to run with, or
// nothing with `*exit_code` set when the program should stop now (--help,
// on Windows also "/?", --version, or a usage error already reported on
// standard error). On Windows one pair of quotes around DIRECTORY is taken
// off (see WithoutSurroundingQuotes).
std::optional<Options> ParseOptions(int argc, char** argv, bool stdin_is_tty,
                                    int* exit_code);

#if defined(_WIN32)
// The UTF-16 arguments of wmain as UTF-8. An argument that is not valid
// UTF-16 (a lone surrogate) has no UTF-8 form: then nothing is returned and
// `*error` says which argument it is.
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv,
                                       std::string* error);
#endif

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_OPTIONS_H_
