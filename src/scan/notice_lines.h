#ifndef VORLUND_SCAN_NOTICE_LINES_H_
#define VORLUND_SCAN_NOTICE_LINES_H_

#include <string>
#include <utility>
#include <vector>

#include "scan/services.h"

namespace vorlund {

// A results list that shows the run's notices (a directory that could not
// be read, a file system gone) as lines of their own after the last table
// line, before the closing count: a window has no standard error, and its
// list is all the user sees. The text is the one dbfcheck writes on
// standard error, without the program's name.
class NoticeLines : public ResultsSink {
 public:
  void Notice(const std::string& message) override {
    notices_.push_back(message);
  }
  void TablesDone() override {
    for (const std::string& notice : notices_) Append(notice);
    notices_.clear();
  }

 private:
  std::vector<std::string> notices_;
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_NOTICE_LINES_H_
