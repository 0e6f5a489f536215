#ifndef VORLUND_WIN_WINDOW_PUMP_H_
#define VORLUND_WIN_WINDOW_PUMP_H_

#include <windows.h>

#include <functional>

#include "scan/services.h"

namespace vorlund::win {

// Keeps the window alive during a run: handles the messages waiting in the
// queue (paint, scroll, clicks on the enabled controls, a request to close)
// and returns. The run stays on the window's thread.
class WindowPump : public EventPump {
 public:
  using Observer = std::function<void(const Progress&)>;

  // `stop` is read at every StopRequested(); `observer`, when set, is called
  // at each turn before the messages are handled.
  // `list`, when given, is the run's results list, drawn at each turn (see
  // list_sink.h).
  WindowPump(const bool& stop, Observer observer, HWND list = nullptr)
      : stop_(stop), observer_(std::move(observer)), list_(list) {}

  void ProcessEvents(const Progress& progress) override;
  // Also true once the program was told to quit.
  bool StopRequested() override { return stop_ || quit_; }

 private:
  const bool& stop_;
  Observer observer_;
  HWND list_;
  bool quit_ = false;
};

}  // namespace vorlund::win

#endif  // VORLUND_WIN_WINDOW_PUMP_H_
