#ifndef VORLUND_SCAN_READ_AHEAD_H_
#define VORLUND_SCAN_READ_AHEAD_H_

// Items 0, 1, 2, ... made by worker threads ahead of the one thread that
// takes them, in order. At most `window` items are held at any time, made
// or being made, counted from the next one to be taken: the workers stay
// close behind the taker, so that what they read is fresh when its turn
// comes, and memory and open files stay bounded however long the list.
//
// The taker waits only for the item it asks for. Stop() (or destruction)
// lets the items being made finish, starts no other, and waits for every
// worker: no thread outlives the object.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "scan/jobs.h"

namespace vorlund {

template <typename T>
class ReadAhead {
 public:
  // `make(i)` makes item i; it runs on the workers, several at once, and
  // must be safe so.
  ReadAhead(std::size_t count, int workers, std::size_t window,
            std::function<T(std::size_t)> make)
      : count_(count),
        window_(window < 1 ? 1 : window),
        make_(std::move(make)),
        slots_(window_) {
    threads_ =
        std::make_unique<WorkerThreads>(workers, [this](int) { Work(); });
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { Stop(); }

  // The item at `index`, which must be the one after the last taken (0
  // first). Waits while it is being made.
  T Take(std::size_t index) {
    std::unique_lock lock(mu_);
    std::optional<T>& slot = slots_[index % window_];
    if (!slot) {
      ++taker_waiting_;
      ready_.wait(lock, [&] { return slot.has_value(); });
      --taker_waiting_;
    }
    T item = std::move(*slot);
    slot.reset();
    taken_ = index + 1;
    // One more item may be started now.
    if (workers_waiting_ > 0) room_.notify_one();
    return item;
  }

  void Stop() {
    {
      std::lock_guard lock(mu_);
      if (stopped_) return;
      stopped_ = true;
    }
    room_.notify_all();
    threads_->Join();
  }

 private:
  void Work() {
    std::unique_lock lock(mu_);
    for (;;) {
      while (!stopped_ && next_ < count_ && next_ >= taken_ + window_) {
        ++workers_waiting_;
        room_.wait(lock);
        --workers_waiting_;
      }
      if (stopped_ || next_ >= count_) return;
      const std::size_t index = next_++;
      lock.unlock();
      T item = make_(index);
      lock.lock();
      slots_[index % window_].emplace(std::move(item));
      if (taker_waiting_ > 0) ready_.notify_one();
    }
  }

  const std::size_t count_;
  const std::size_t window_;
  const std::function<T(std::size_t)> make_;

  std::mutex mu_;
  std::condition_variable room_;         // a worker may start an item
  std::condition_variable ready_;        // an item is there for the taker
  std::vector<std::optional<T>> slots_;  // item i at i % window_
  std::size_t next_ = 0;                 // the next item to start
  std::size_t taken_ = 0;                // the items taken so far
  int workers_waiting_ = 0;
  int taker_waiting_ = 0;
  bool stopped_ = false;
  // Last: the workers start once everything above is ready, and are
  // joined (by Stop) before any of it goes.
  std::unique_ptr<WorkerThreads> threads_;
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_READ_AHEAD_H_
