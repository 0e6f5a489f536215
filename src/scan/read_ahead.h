#ifndef VORLUND_SCAN_READ_AHEAD_H_
#define VORLUND_SCAN_READ_AHEAD_H_

// Items 0, 1, 2, ... made by worker threads ahead of the one thread that
// takes them, in order. At most `window` items are held at any time, made
// or being made, counted from the next one to be taken: the workers stay
// close behind the taker, so that what they read is fresh when its turn
// comes, and memory and open files stay bounded however long the list.
//
// The taker waits only for the item it asks for, and while it waits it is
// called back every 50 ms (a window keeps repainting, a stop is heard even
// while a worker's request hangs on a file server). Stop() (or destruction)
// lets the items being made finish, starts no other, and waits for every
// worker, calling back as it waits: no thread outlives the object.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "scan/jobs.h"

namespace vorlund {

// Called every 50 ms while a thread waits for the workers; returns false
// when the waiting thread is to give up (Take then returns nothing).
using WhileWaiting = std::function<bool()>;

inline constexpr std::chrono::milliseconds kWaitTurn{50};

template <typename T>
class ReadAhead {
 public:
  // `make(i)` makes item i; it runs on the workers and on the taker,
  // several at once, and must be safe so. `while_waiting`, when given, is
  // called on the taker's thread while it waits.
  ReadAhead(std::size_t count, int workers, std::size_t window,
            std::function<T(std::size_t)> make,
            WhileWaiting while_waiting = nullptr)
      : count_(count),
        window_(window < 1 ? 1 : window),
        make_(std::move(make)),
        while_waiting_(std::move(while_waiting)),
        slots_(window_) {
    threads_ =
        std::make_unique<WorkerThreads>(workers, [this](int) { Work(); });
    std::lock_guard lock(mu_);
    running_ += threads_->started();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { Stop(); }

  // The item at `index`, which must be the one after the last taken (0
  // first). When no worker has begun it, the taker makes it itself rather
  // than wait; when one has, the taker waits for it. Nothing when the
  // waiting was given up (see WhileWaiting).
  std::optional<T> Take(std::size_t index) {
    std::unique_lock lock(mu_);
    if (next_ == index) {
      ++next_;
      lock.unlock();
      std::optional<T> item(make_(index));
      lock.lock();
      Taken(index);
      return item;
    }
    Slot& slot = slots_[index % window_];
    if (!Wait(lock, [&] { return slot.made == index + 1; })) {
      return std::nullopt;
    }
    if (slot.error) {
      // The worker's failure is the taker's, as if it had made the item.
      std::exception_ptr error = std::exchange(slot.error, nullptr);
      Taken(index);
      std::rethrow_exception(error);
    }
    std::optional<T> item = std::move(slot.item);
    slot.item.reset();
    Taken(index);
    return item;
  }

  void Stop() {
    std::unique_lock lock(mu_);
    if (!stopped_) {
      stopped_ = true;
      room_.notify_all();
    }
    // The items being made are let finish (a request cannot be called
    // back), with the taker kept alive meanwhile; then the threads end.
    while (running_ > 0) {
      if (!turn_.wait_for(lock, kWaitTurn, [&] { return running_ == 0; }) &&
          while_waiting_) {
        lock.unlock();
        while_waiting_();
        lock.lock();
      }
    }
    lock.unlock();
    threads_->Join();
  }

 private:
  // Item i goes into slot i % window_; a worker begins it once fewer than
  // window_ items before it are still to be taken.
  struct Slot {
    std::size_t made = 0;  // i + 1 once item i is in
    std::optional<T> item;
    std::exception_ptr error;  // what making it threw instead
  };

  // With mu_ held: room for one more item ahead, for one worker to begin.
  void Taken(std::size_t index) {
    taken_ = index + 1;
    room_.notify_one();
  }

  // Waits until `ready`, calling back every turn; false when the callback
  // gave up.
  template <typename Ready>
  bool Wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!turn_.wait_for(lock, kWaitTurn, ready)) {
      if (!while_waiting_) continue;
      lock.unlock();
      const bool go_on = while_waiting_();
      lock.lock();
      if (!go_on && !ready()) return false;
    }
    return true;
  }

  void Work() {
    std::unique_lock lock(mu_);
    for (;;) {
      room_.wait(lock, [&] {
        return stopped_ || next_ >= count_ || next_ < taken_ + window_;
      });
      if (stopped_ || next_ >= count_) break;
      const std::size_t index = next_++;
      lock.unlock();
      std::optional<T> item;
      std::exception_ptr error;
      try {
        item.emplace(make_(index));
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      Slot& slot = slots_[index % window_];
      slot.item = std::move(item);
      slot.error = error;
      slot.made = index + 1;
      turn_.notify_all();
    }
    --running_;
    turn_.notify_all();
  }

  const std::size_t count_;
  const std::size_t window_;
  const std::function<T(std::size_t)> make_;
  const WhileWaiting while_waiting_;
  // One lock over everything below. Each wait under it is short next to the
  // reads it stands for (a table's open and two reads). The workers wait on
  // room_: there is room for one more item (an item taken makes room for
  // one, so wakes one worker: waking all 32 on a share for every table
  // would cost more processor time than the check), or the object is
  // stopping. The taker (the one thread that takes and stops) waits on
  // turn_: an item is in, or a worker has ended.
  std::mutex mu_;
  std::condition_variable room_;
  std::condition_variable turn_;
  std::vector<Slot> slots_;
  std::size_t next_ = 0;   // the next item to begin
  std::size_t taken_ = 0;  // the items taken so far
  bool stopped_ = false;
  int running_ = 0;  // workers that have not ended
  // Last: the workers start once everything above is ready, and are
  // joined (by Stop) before any of it goes.
  std::unique_ptr<WorkerThreads> threads_;
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_READ_AHEAD_H_
