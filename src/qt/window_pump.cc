#include "gui/window_pump.h"

#include <QCoreApplication>

namespace vorlund::gui {

void WindowPump::ProcessEvents(const Progress& progress) {
  if (observer_) observer_(progress);
  list_.FlushIfDue();
  QCoreApplication::processEvents();
}

}  // namespace vorlund::gui
