#include "cli/terminal.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <optional>
#include <string>

namespace vorlund::cli {

int StdoutSink::Append(const std::string& line) {
  progress_.Erase();
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  return lines_++;
}

void StdoutSink::TableChecked(const TableFindings& findings) {
  if (!FindingsText(findings).empty()) ++table_lines_;
}

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
  return ::_isatty(::_fileno(stream)) != 0;
#else
  return ::isatty(::fileno(stream)) == 1;
#endif
}

bool CanShowProgress(std::FILE* err) {
  if (!IsTerminal(err)) return false;
#if defined(_WIN32)
  // A Windows console takes the line's escape sequences only when asked
  // to; one that cannot be asked (before Windows 10) gets no progress line.
  HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(err)));
  DWORD mode = 0;
  return ::GetConsoleMode(console, &mode) &&
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) !=
             0;
#else
  return true;
#endif
}

void ProgressLine::Show(const Progress& progress) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + std::chrono::milliseconds(100);
  if (progress.checked == 0) {
    std::fprintf(err_, "\rdbfcheck: %zu tables found\033[K",
                 progress.collected);
  } else {
    std::fprintf(err_, "\rdbfcheck: %d of %zu tables checked\033[K",
                 progress.checked, progress.collected);
  }
  std::fflush(err_);
  shown_ = true;
}

void ProgressLine::Erase() {
  if (!shown_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  shown_ = false;
}

namespace {

std::optional<Answer> ParseReply(const std::string& reply) {
  if (reply.empty()) return Answer::kYes;
  if (reply.size() != 1) return std::nullopt;
  switch (reply[0]) {
    case 'y':
    case 'Y':
      return Answer::kYes;
    case 'n':
    case 'N':
      return Answer::kNo;
    case 'c':
    case 'C':
      return Answer::kCancel;
    case 'o':
    case 'O':
      return Answer::kNoToAll;
    case 'a':
    case 'A':
      return Answer::kYesToAll;
    default:
      return std::nullopt;
  }
}

// One line from `in` without its line end; nothing at end of input.
std::optional<std::string> ReadLine(std::FILE* in) {
  std::string line;
  int c;
  while ((c = std::fgetc(in)) != EOF && c != '\n') line += static_cast<char>(c);
  if (c == EOF && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

Answer PromptQuestion::Ask(const std::string& text) {
  std::fflush(out_);  // lines so far come before the question on a terminal
  progress_.Erase();
  std::string shown = text;
  for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) {
    shown.erase(at, 1);
  }
  std::fprintf(err_, "%s\n", shown.c_str());
  for (;;) {
    std::fputs("[Y]es, [n]o, [c]ancel, n[o] to all, yes to [a]ll? ", err_);
    std::fflush(err_);
    const std::optional<std::string> line = ReadLine(in_);
    if (!line) {
      std::fputc('\n', err_);
      return Answer::kCancel;
    }
    if (const std::optional<Answer> answer = ParseReply(*line)) return *answer;
  }
}

}  // namespace vorlund::cli
