#ifndef VORLUND_WIN_LIST_SINK_H_
#define VORLUND_WIN_LIST_SINK_H_

// The results list (a list box) as the scan's sink: clear, append, select
// (which also scrolls the line into view), clear the selection, focus; the
// run's notices after the last table line (see notice_lines.h).

#include <windows.h>

#include <string>

#include "scan/notice_lines.h"

namespace vorlund::win {

class ListSink : public NoticeLines {
 public:
  explicit ListSink(HWND list) : list_(list) {}

  void Clear() override;
  int Append(const std::string& line) override;
  void Select(int index) override;
  void ClearSelection() override;
  void Focus() override;

 private:
  HWND list_;
};

}  // namespace vorlund::win

#endif  // VORLUND_WIN_LIST_SINK_H_
