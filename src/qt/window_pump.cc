/*
 * Reports progress, flushes due list lines, then lets Qt handle events.
 */
#include "qt/window_pump.h"

#include <QCoreApplication>

namespace vorlund::qt {

void WindowPump::ProcessEvents(const Progress& progress) {
  if (observer_) observer_(progress);
  list_.FlushIfDue();
  QCoreApplication::processEvents();
}

}  // namespace vorlund::qt
