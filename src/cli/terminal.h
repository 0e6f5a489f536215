#ifndef VORLUND_CLI_TERMINAL_H_
#define VORLUND_CLI_TERMINAL_H_

// The command line's services for a scan: result lines on standard output,
// the question and the progress on standard error, replies from standard
// input.

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "cli/report_stream.h"
#include "scan/services.h"

namespace vorlund::cli {

// A progress line on standard error, shown only when it is a terminal,
// redrawn at most a few times a second and erased when done.
class ProgressLine {
 public:
  ProgressLine(std::FILE* err, bool enabled) : err_(err), enabled_(enabled) {}
  void Show(const Progress& progress);
  void Erase();

 private:
  std::FILE* err_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point next_{};
};

// Whether `stream` is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Whether `err` is a terminal that can show the progress line.
bool CanShowProgress(std::FILE* err);

// Whether `a` and `b` write to one and the same terminal.
bool SameTerminal(std::FILE* a, std::FILE* b);

// Standard output carries the results-list lines and nothing else. Where
// it shares a terminal with the progress line (`shares_terminal`), the
// progress line is erased before each result line, so the two never run
// together; elsewhere the progress line stays in view.
//
// The first line is written out at once: an output that takes nothing (a
// full disk, a closed pipe) is then found before a second table is
// checked, not a buffer later.
class StdoutSink : public ResultsSink {
 public:
  StdoutSink(ReportStream& out, ProgressLine& progress, bool shares_terminal)
      : out_(out), progress_(progress), shares_terminal_(shares_terminal) {}
  void Clear() override {}
  int Append(const std::string& line) override;
  void Select(int) override {}
  void ClearSelection() override {}
  void Focus() override {}
  void TableChecked(const TableFindings& findings) override;

  int table_lines() const { return table_lines_; }

 private:
  ReportStream& out_;
  ProgressLine& progress_;
  bool shares_terminal_;
  int lines_ = 0;
  int table_lines_ = 0;
};

// Shows the progress, and asks the run to stop before its next table once
// an interrupt came (see interrupts.h) or standard output failed.
class ProgressPump : public EventPump {
 public:
  ProgressPump(ProgressLine& line, const ReportStream& out)
      : line_(line), out_(out) {}
  void ProcessEvents(const Progress& progress) override {
    line_.Show(progress);
  }
  bool StopRequested() override;

 private:
  ProgressLine& line_;
  const ReportStream& out_;
};

// Puts the question on standard error and reads one reply line from the
// file descriptor `in`: a reply's letter (scan/replies.h: y or empty = Yes,
// n = No, c = Cancel, o = No to All, a = Yes to All) in any letter case;
// anything else asks again. The end of the input, and an interrupt while it
// waits, are Cancel; after an interrupt the question is not put at all.
class PromptQuestion : public Question {
 public:
  PromptQuestion(int in, std::FILE* err, ReportStream& out,
                 ProgressLine& progress)
      : in_(in), err_(err), out_(out), progress_(progress) {}
  Answer Ask(const std::string& text) override;

 private:
  // One line without its line end; nothing at the end of the input or on
  // an interrupt.
  std::optional<std::string> ReadReply();

  int in_;
  std::FILE* err_;
  ReportStream& out_;
  ProgressLine& progress_;
  std::string unread_;  // read past the last reply: the next ones, piped
  bool input_ended_ = false;
};

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_TERMINAL_H_
