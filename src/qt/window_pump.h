#ifndef VORLUND_QT_WINDOW_PUMP_H_
#define VORLUND_QT_WINDOW_PUMP_H_

#include <functional>

#include "qt/results_list.h"
#include "scan/services.h"

namespace vorlund::qt {

// Keeps the window alive during a run: shows the lines gathered so far,
// then lets Qt handle pending events (paint, scroll, clicks on the enabled
// controls, a request to close).
class WindowPump : public EventPump {
 public:
  using Observer = std::function<void(const Progress&)>;

  // `stop` is read at every StopRequested(); `observer`, when set, is called
  // at each turn before the events are handled.
  WindowPump(ResultsList& list, const bool& stop, Observer observer)
      : list_(list), stop_(stop), observer_(std::move(observer)) {}

  void ProcessEvents(const Progress& progress) override;
  bool StopRequested() override { return stop_; }

 private:
  ResultsList& list_;
  const bool& stop_;
  Observer observer_;
};

}  // namespace vorlund::qt

#endif  // VORLUND_QT_WINDOW_PUMP_H_
