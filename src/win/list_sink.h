#ifndef VORLUND_WIN_LIST_SINK_H_
#define VORLUND_WIN_LIST_SINK_H_

// The results list (a list box) as the scan's sink: clear, append, select
// (which also scrolls the line into view), clear the selection, focus; the
// run's notices after the last table line (see notice_lines.h).
//
// A user sees the list only when the run turns the event pump or asks a
// question; drawing each line and each move of the selection as it comes
// would cost far more than the check of its table. So the list's drawing is
// held from the first change until the next turn of the pump, the next
// question or the end of the sink, and the list is then drawn once, as it
// stands.

#include <windows.h>

#include <string>

#include "scan/notice_lines.h"

namespace vorlund::win {

// Draws `list` again, as it stands, if a ListSink held its drawing; else
// does nothing.
void ShowHeldLines(HWND list);

class ListSink : public NoticeLines {
 public:
  explicit ListSink(HWND list) : list_(list) {}
  ~ListSink() override { ShowHeldLines(list_); }
  ListSink(const ListSink&) = delete;
  ListSink& operator=(const ListSink&) = delete;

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
