#include "cli/terminal.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>

#include "cli/console_text.h"
#include "cli/interrupts.h"
#include "scan/findings.h"
#include "scan/replies.h"

namespace vorlund::cli {
namespace {

// Reads up to `size` bytes from the file descriptor `fd`; 0 at its end,
// -1 on failure.
long ReadSome(int fd, char* buffer, unsigned size) {
#if defined(_WIN32)
  return ::_read(fd, buffer, size);
#else
  return ::read(fd, buffer, size);
#endif
}

}  // namespace

int StdoutSink::Append(const std::string& line) {
  if (shares_terminal_) progress_.Erase();
  out_.Write(line);
  out_.Write("\n");
  if (lines_ == 0) out_.Flush();
  return lines_++;
}

void StdoutSink::TableChecked(const TableFindings& findings) {
  if (!FindingsText(findings).empty()) ++table_lines_;
}

bool ProgressPump::StopRequested() {
  return InterruptSignal() != 0 || out_.failed();
}

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
  // _isatty() is true for any character device, the null device among
  // them; only a console has a console mode.
  const int fd = ::_fileno(stream);
  if (fd < 0) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)),
                          &mode) != 0;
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

bool SameTerminal(std::FILE* a, std::FILE* b) {
  if (!IsTerminal(a) || !IsTerminal(b)) return false;
#if defined(_WIN32)
  return true;  // a process has one console
#else
  struct stat sa, sb;
  return ::fstat(::fileno(a), &sa) == 0 && ::fstat(::fileno(b), &sb) == 0 &&
         sa.st_rdev == sb.st_rdev;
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

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// An empty line is the default reply; otherwise one reply's letter, in
// either letter case.
std::optional<Answer> ParseReply(const std::string& reply) {
  if (reply.empty()) return kDefaultAnswer;
  if (reply.size() != 1) return std::nullopt;
  for (const Reply& candidate : kReplies) {
    if (AsciiLower(reply[0]) == candidate.letter) return candidate.answer;
  }
  return std::nullopt;
}

// Each reply as its caption in lower case with its letter in brackets (the
// first time the caption has it), the default's in capitals:
// "[Y]es, [n]o, [c]ancel, n[o] to all, yes to [a]ll? ".
std::string PromptLine() {
  std::string line;
  for (const Reply& reply : kReplies) {
    std::string word;
    for (char c : reply.caption) {
      if (c != '&') word += AsciiLower(c);
    }
    const char letter = reply.answer == kDefaultAnswer
                            ? AsciiUpper(reply.letter)
                            : reply.letter;
    word.replace(word.find(reply.letter), 1, std::string("[") + letter + ']');
    if (!line.empty()) line += ", ";
    line += word;
  }
  return line + "? ";
}

}  // namespace

std::optional<std::string> PromptQuestion::ReadReply() {
  for (;;) {
    const size_t end = unread_.find('\n');
    if (end != std::string::npos || (input_ended_ && !unread_.empty())) {
      std::string line = unread_.substr(0, end);
      unread_.erase(0, end == std::string::npos ? end : end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (input_ended_) return std::nullopt;
    if (WaitForInput(in_) == InputWait::kInterrupted) return std::nullopt;
    // Straight from the descriptor, not through a buffered stream: the
    // wait above must see every byte that has not been read yet.
    char buffer[256];
    const long n = ReadSome(in_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || InterruptSignal() != 0) {
      // The end, a failure, or (on Windows) a read an interrupt cut short.
      input_ended_ = true;
      if (InterruptSignal() != 0) return std::nullopt;
      continue;
    }
    unread_.append(buffer, static_cast<size_t>(n));
  }
}

Answer PromptQuestion::Ask(const std::string& text) {
  if (InterruptSignal() != 0) return Answer::kCancel;
  out_.Flush();  // lines so far come before the question on a terminal
  progress_.Erase();
  // The question's CR LF shows as one line break; a name's control
  // characters as '?'.
  std::string shown;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    shown += Printable(std::string_view(text).substr(start, end - start));
    shown += '\n';
    start = end + 2;
  }
  WriteText(err_, shown);
  const std::string prompt = PromptLine();
  for (;;) {
    std::fputs(prompt.c_str(), err_);
    std::fflush(err_);
    const std::optional<std::string> line = ReadReply();
    if (!line) {
      std::fputc('\n', err_);
      return Answer::kCancel;
    }
    if (const std::optional<Answer> answer = ParseReply(*line)) return *answer;
  }
}

}  // namespace vorlund::cli
