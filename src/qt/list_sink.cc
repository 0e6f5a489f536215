/*
 * Hands a scan's local-encoded lines and its final focus request to the window's results list.
 */
#include "qt/list_sink.h"

namespace vorlund::qt {

int ListSink::Append(const std::string& line) {
  return list_.Append(
      QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())));
}

void ListSink::Focus() {
  list_.Flush();
  list_.setFocus(Qt::OtherFocusReason);
}

}  // namespace vorlund::qt
