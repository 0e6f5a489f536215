#ifndef VORLUND_CLI_TERMINAL_H_
#define VORLUND_CLI_TERMINAL_H_

// The command line's services for a scan: result lines on standard output,
// the question and the progress on standard error, replies from standard
// input.

#include <chrono>
#include <cstdio>
#include <functional>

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

// Standard output carries the results-list lines and nothing else. Where
// it shares a terminal with the progress line, the progress line is erased
// before each result line, so the two never run together.
class StdoutSink : public ResultsSink {
 public:
  StdoutSink(std::FILE* out, ProgressLine& progress)
      : out_(out), progress_(progress) {}
  void Clear() override {}
  int Append(const std::string& line) override;
  void Select(int) override {}
  void ClearSelection() override {}
  void Focus() override {}
  void TableChecked(const TableFindings& findings) override;

  int table_lines() const { return table_lines_; }

 private:
  std::FILE* out_;
  ProgressLine& progress_;
  int lines_ = 0;
  int table_lines_ = 0;
};

class ProgressPump : public EventPump {
 public:
  explicit ProgressPump(ProgressLine& line) : line_(line) {}
  void ProcessEvents(const Progress& progress) override {
    line_.Show(progress);
  }
  void CollectionDone() override {
    if (on_collected) on_collected();
  }
  // Called when the walk is over (the warnings gathered during it go out).
  std::function<void()> on_collected;

 private:
  ProgressLine& line_;
};

// Puts the question on standard error and reads one reply line from `in`:
// y or empty = Yes, n = No, c = Cancel, o = No to All, a = Yes to All, in
// any letter case; end of input = Cancel; anything else asks again.
class PromptQuestion : public Question {
 public:
  PromptQuestion(std::FILE* in, std::FILE* err, std::FILE* out,
                 ProgressLine& progress)
      : in_(in), err_(err), out_(out), progress_(progress) {}
  Answer Ask(const std::string& text) override;

 private:
  std::FILE* in_;
  std::FILE* err_;
  std::FILE* out_;
  ProgressLine& progress_;
};

// Answers without asking; used when the run starts with Yes to All or No
// to All and the question can never be put.
class FixedQuestion : public Question {
 public:
  explicit FixedQuestion(Answer answer) : answer_(answer) {}
  Answer Ask(const std::string&) override { return answer_; }

 private:
  Answer answer_;
};

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_TERMINAL_H_
