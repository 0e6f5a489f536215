#ifndef VORLUND_QT_LIST_SINK_H_
#define VORLUND_QT_LIST_SINK_H_

#include <string>

#include "qt/results_list.h"
#include "scan/notice_lines.h"

namespace vorlund::qt {

// A scan's lines go to the window's results list, its notices after the
// last table line (see notice_lines.h). Lines are 8-bit text in the
// platform's local encoding, as the table paths in them are.
class ListSink : public NoticeLines {
 public:
  explicit ListSink(ResultsList& list) : list_(list) {}

  void Clear() override { list_.Clear(); }
  int Append(const std::string& line) override;
  void Select(int index) override { list_.Select(index); }
  void ClearSelection() override { list_.ClearSelection(); }
  // The run's last step: everything buffered is shown before the focus moves.
  void Focus() override;

 private:
  ResultsList& list_;
};

}  // namespace vorlund::qt

#endif  // VORLUND_QT_LIST_SINK_H_
