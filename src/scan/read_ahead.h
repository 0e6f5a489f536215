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

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "scan/jobs.h"

namespace vorlund {

template <typename T>
class ReadAhead {
 public:
  // `make(i)` makes item i; it runs on the workers and on the taker,
  // several at once, and must be safe so.
  ReadAhead(std::size_t count, int workers, std::size_t window,
            std::function<T(std::size_t)> make)
      : count_(count),
        window_(window < 1 ? 1 : window),
        make_(std::move(make)),
        slots_(std::make_unique<Slot[]>(window_)) {
    threads_ =
        std::make_unique<WorkerThreads>(workers, [this](int) { Work(); });
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { Stop(); }

  // The item at `index`, which must be the one after the last taken (0
  // first). When no worker has begun it, the taker makes it itself rather
  // than wait; when one has, the taker waits for it.
  T Take(std::size_t index) {
    Slot& slot = slots_[index % window_];
    if (slot.made.load() != index + 1) {
      std::size_t expected = index;
      if (next_.compare_exchange_strong(expected, index + 1)) {
        slot.item.emplace(make_(index));
        slot.made.store(index + 1);
      } else {
        WaitUntil(taker_waiting_, ready_,
                  [&] { return slot.made.load() == index + 1; });
      }
    }
    T item = std::move(*slot.item);
    slot.item.reset();
    // Room for one more item ahead.
    taken_.store(index + 1);
    WakeIfWaiting(workers_waiting_, room_, /*all=*/false);
    return item;
  }

  void Stop() {
    if (stopped_.exchange(true)) return;
    WakeIfWaiting(workers_waiting_, room_, /*all=*/true);
    threads_->Join();
  }

 private:
  // Item i goes into slot i % window_, and may be begun once fewer than
  // window_ items before it are still to be taken. Whoever begins it (a
  // worker, or the taker itself) claims it by moving next_ past it, and
  // marks the slot made up to i + 1 when the item is in.
  //
  // Handing an item over costs a few atomic operations; the lock and a
  // condition variable come in only when a thread must wait. Every counter
  // is sequentially consistent, so a thread that counts itself waiting and
  // then looks, and one that changes a counter and then looks for waiters,
  // cannot both miss the other.
  struct Slot {
    std::atomic<std::size_t> made{0};
    std::optional<T> item;
  };

  template <typename Ready>
  void WaitUntil(std::atomic<int>& waiting, std::condition_variable& cv,
                 Ready ready) {
    if (ready()) return;
    std::unique_lock lock(mu_);
    ++waiting;
    cv.wait(lock, ready);
    --waiting;
  }

  void WakeIfWaiting(std::atomic<int>& waiting, std::condition_variable& cv,
                     bool all) {
    if (waiting.load() == 0) return;
    std::lock_guard lock(mu_);
    all ? cv.notify_all() : cv.notify_one();
  }

  void Work() {
    for (;;) {
      std::size_t index = next_.load();
      if (index >= count_ || stopped_.load()) return;
      if (index >= taken_.load() + window_) {
        // No room: wait until the taker takes one more (or stops).
        WaitUntil(workers_waiting_, room_, [&] {
          return stopped_.load() || next_.load() != index ||
                 index < taken_.load() + window_;
        });
        continue;
      }
      if (!next_.compare_exchange_weak(index, index + 1)) continue;
      Slot& slot = slots_[index % window_];
      slot.item.emplace(make_(index));
      slot.made.store(index + 1);
      WakeIfWaiting(taker_waiting_, ready_, /*all=*/false);
    }
  }

  const std::size_t count_;
  const std::size_t window_;
  const std::function<T(std::size_t)> make_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::size_t> next_{0};   // the next item to begin
  std::atomic<std::size_t> taken_{0};  // the items taken so far
  std::atomic<bool> stopped_{false};
  std::mutex mu_;                  // only for waiting
  std::condition_variable room_;   // a worker may begin one more
  std::condition_variable ready_;  // the taker's item is in
  std::atomic<int> workers_waiting_{0};
  std::atomic<int> taker_waiting_{0};
  // Last: the workers start once everything above is ready, and are
  // joined (by Stop) before any of it goes.
  std::unique_ptr<WorkerThreads> threads_;
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_READ_AHEAD_H_
