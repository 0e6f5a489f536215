#include "scan/parallel_walk.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scan/jobs.h"
#include "scan/read_ahead.h"

namespace vorlund {
namespace {

// A directory to enter: the entry `name` of directory `parent`; the root
// when `parent` is kNoDirectory.
struct Visit {
  DirectoryIndex parent = kNoDirectory;
  std::string name;
  bool through_link = false;
};

// See collect_files.cc for the one-thread walk whose rules this keeps.
class ParallelCollector {
 public:
  ParallelCollector(DirectoryTree& tree, std::string_view pattern,
                    const WalkOptions& options)
      : tree_(tree), pattern_(pattern), options_(options) {}

  // Nothing when no worker thread could be started.
  std::optional<WalkEnd> Run(EventPump& pump, int jobs) {
    waiting_.push_back({});
    pending_ = 1;
    WorkerThreads workers(jobs, [this](int) { Work(); });
    if (workers.started() == 0) return std::nullopt;
    {
      std::lock_guard lock(mu_);
      running_ += workers.started();
    }
    const WalkEnd end = Wait(pump);
    workers.Join();  // every worker has ended its loop by now
    // A worker's failure (no memory, say) is this thread's to report.
    if (error_) std::rethrow_exception(error_);
    return end;
  }

 private:
  // Until the walk is over or the pump asks to stop, and then until every
  // worker has let go. The pump turns as often as in the one-thread walk
  // (once for every 7 entries of a directory counted, see collect_files.cc)
  // and, since a listing may hang on a file server, at least every 50 ms
  // besides: the front end is kept alive (a window repaints, a second
  // request to close is heard) whatever the workers wait for.
  WalkEnd Wait(EventPump& pump) {
    std::unique_lock lock(mu_);
    bool asked_to_stop = false;
    for (;;) {
      done_.wait_for(lock, kWaitTurn,
                     [&] { return running_ == 0 || owed_turns_ > 0; });
      std::size_t turns = std::exchange(owed_turns_, 0);
      if (turns == 0) {
        if (running_ == 0) break;
        turns = 1;  // 50 ms went by
      }
      if (asked_to_stop) turns = 1;
      const Progress progress{found_, 0};
      lock.unlock();
      bool stop = false;
      for (std::size_t turn = 0; turn < turns && !stop; ++turn) {
        pump.ProcessEvents(progress);
        stop = !asked_to_stop && pump.StopRequested();
      }
      lock.lock();
      if (stop) {
        asked_to_stop = true;
        stopped_ = true;
        more_.notify_all();
      }
    }
    if (asked_to_stop) return WalkEnd::kStopped;
    return gone_ ? WalkEnd::kGone : WalkEnd::kComplete;
  }

  void Work() {
    try {
      WorkUntilDone();
    } catch (...) {
      std::lock_guard lock(mu_);
      if (!error_) error_ = std::current_exception();
      stopped_ = true;
      more_.notify_all();
    }
    std::lock_guard lock(mu_);
    --running_;
    done_.notify_one();
  }

  void WorkUntilDone() {
    std::unique_lock lock(mu_);
    for (;;) {
      more_.wait(
          lock, [&] { return stopped_ || pending_ == 0 || !waiting_.empty(); });
      if (stopped_ || pending_ == 0) return;
      // The newest first: a directory's subdirectories soon after it, while
      // its handle is still kept, and a queue that stays short.
      Visit visit = std::move(waiting_.back());
      waiting_.pop_back();
      lock.unlock();
      std::vector<Visit> below;
      std::size_t found = 0, counted = 0;
      const bool gone = !Take(visit, below, found, counted);
      lock.lock();
      found_ += found;
      // The turns the one-thread walk would make over this directory.
      owed_turns_ += counted / 7;
      if (owed_turns_ > 0) done_.notify_one();
      pending_ += below.size();
      for (Visit& v : below) waiting_.push_back(std::move(v));
      if (gone) {
        gone_ = true;
        stopped_ = true;
      }
      if (--pending_ == 0 || gone) {
        more_.notify_all();
        done_.notify_one();
      } else if (!below.empty()) {
        more_.notify_all();
      }
    }
  }

  // Enters and lists one directory: its tables into the tree, the
  // directories to enter into `below`. False when the file system is gone.
  // `counted` is what the one-thread walk counts over it (see
  // collect_files.cc): its tables, and every entry again when it looks for
  // directories below.
  bool Take(const Visit& visit, std::vector<Visit>& below, std::size_t& found,
            std::size_t& counted) {
    DirectoryIndex index = kRootDirectory;
    std::shared_ptr<Directory> handle;
    if (visit.parent == kNoDirectory) {
      handle = tree_.Root();
      if (!handle) return !tree_.gone();
    } else {
      const std::shared_ptr<Directory> parent = tree_.Handle(visit.parent);
      if (!parent) return !tree_.gone();
      DirectoryTree::Opened opened =
          tree_.Enter(visit.parent, *parent, visit.name, visit.through_link);
      if (opened.index == kNoDirectory) return !tree_.gone();
      index = opened.index;
      handle = std::move(opened.handle);
    }
    DirectoryListing listing;
    Failure failure;
    // A failed listing keeps what was read before the failure.
    const bool readable = handle->List(&listing, &failure);
    std::vector<DirectoryEntry> tables;
    for (const DirectoryEntry& entry : listing.entries) {
      if (TakesEntry(entry, pattern_)) tables.push_back(entry);
    }
    found = tables.size();
    counted = found;
    if (options_.recurse) {
      counted += listing.entries.size();
      for (const DirectoryEntry& entry : listing.entries) {
        if (!EntersEntry(entry, options_)) continue;
        below.push_back(
            {index, entry.name, entry.kind == EntryKind::kDirectoryLink});
      }
    }
    tree_.Listed(index, listing, std::move(tables), readable, failure);
    return readable || failure.kind != Failure::Kind::kGone;
  }

  DirectoryTree& tree_;
  std::string_view pattern_;
  WalkOptions options_;

  std::mutex mu_;
  std::condition_variable more_;  // a directory waits, or the walk is over
  // The walk is over, or the pump owes turns.
  std::condition_variable done_;
  std::vector<Visit> waiting_;
  std::size_t pending_ = 0;  // directories waiting or being listed
  std::size_t found_ = 0;
  std::size_t owed_turns_ = 0;  // for the entries counted, not yet turned
  bool stopped_ = false;
  bool gone_ = false;
  int running_ = 0;           // workers that have not ended
  std::exception_ptr error_;  // the first worker's failure
};

}  // namespace

WalkEnd CollectFilesInParallel(DirectoryTree& tree, EventPump& pump,
                               std::string_view pattern,
                               const WalkOptions& options, int jobs) {
  const std::optional<WalkEnd> end =
      ParallelCollector(tree, pattern, options).Run(pump, jobs);
  return end ? *end : CollectFiles(tree, pump, pattern, options);
}

}  // namespace vorlund
