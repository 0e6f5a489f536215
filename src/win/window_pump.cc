/*
 * Each turn reports progress, draws the held lines, then drains the queue, latching quit once
 * WM_QUIT arrives.
 */
#include "win/window_pump.h"

#include "win/list_sink.h"
#include "win/message_loop.h"

namespace vorlund::win {

void WindowPump::ProcessEvents(const Progress& progress) {
  if (observer_) observer_(progress);
  ShowHeldLines(list_);
  if (!ProcessPendingMessages()) quit_ = true;
}

}  // namespace vorlund::win
