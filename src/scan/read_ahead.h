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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    const std::uint32_t made = Mark(index + 1);
    std::uint32_t seen = slot.made.load(std::memory_order_acquire);
    if (seen != made) {
      std::size_t expected = index;
      if (next_.compare_exchange_strong(expected, index + 1,
                                        std::memory_order_relaxed)) {
        slot.item.emplace(make_(index));
        seen = made;
      }
    }
    while (seen != made) {
      slot.made.wait(seen, std::memory_order_acquire);
      seen = slot.made.load(std::memory_order_acquire);
    }
    T item = std::move(*slot.item);
    slot.item.reset();
    // Room for one more item ahead.
    taken_.store(Mark(index + 1), std::memory_order_release);
    taken_.notify_one();
    return item;
  }

  void Stop() {
    if (stopped_.exchange(true)) return;
    taken_.fetch_add(1);
    taken_.notify_all();
    threads_->Join();
  }

 private:
  // Item i goes into slot i % window_, and may be begun once fewer than
  // window_ items before it are still to be taken. Whoever begins it (a
  // worker, or the taker itself) claims it by moving next_ past it; a
  // worker marks the slot made up to i + 1 when the item is in. Handing an
  // item over costs a few atomic operations: a notify with nobody waiting
  // makes no system call.
  struct Slot {
    std::atomic<std::uint32_t> made{0};
    std::optional<T> item;
  };
  // Indices are kept modulo 2^32 in the counters that threads wait on:
  // only equality and short distances count, and no window comes near.
  static std::uint32_t Mark(std::size_t index) {
    return static_cast<std::uint32_t>(index);
  }

  void Work() {
    for (;;) {
      std::size_t index = next_.load(std::memory_order_relaxed);
      // taken_ before stopped_: a Stop after this look changes taken_, so
      // the wait below cannot miss it.
      const std::uint32_t taken = taken_.load();
      if (index >= count_ || stopped_.load()) return;
      if (Mark(index) - taken >= window_) {
        // Wait for room: the taker takes one more.
        taken_.wait(taken, std::memory_order_acquire);
        continue;
      }
      if (!next_.compare_exchange_weak(index, index + 1,
                                       std::memory_order_relaxed)) {
        continue;
      }
      Slot& slot = slots_[index % window_];
      slot.item.emplace(make_(index));
      slot.made.store(Mark(index + 1), std::memory_order_release);
      slot.made.notify_one();
    }
  }

  const std::size_t count_;
  const std::size_t window_;
  const std::function<T(std::size_t)> make_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::size_t> next_{0};     // the next item to begin
  std::atomic<std::uint32_t> taken_{0};  // items taken (changed by Stop too)
  std::atomic<bool> stopped_{false};
  // Last: the workers start once everything above is ready, and are
  // joined (by Stop) before any of it goes.
  std::unique_ptr<WorkerThreads> threads_;
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_READ_AHEAD_H_
