#include "scan/parallel_walk.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "scan/jobs.h"
#include "scan/path.h"

namespace vorlund {
namespace {

// The directories a directory was reached through, innermost first: the
// descent path, shared by all the directories below one. (The one-thread
// walk keeps it as a vector; the rule is OnDescentPath's.)
struct Ancestry {
  DirectoryId id;
  std::shared_ptr<const Ancestry> parent;
};

bool OnDescentPath(const Ancestry* ancestry, const DirectoryId& id) {
  for (; ancestry != nullptr; ancestry = ancestry->parent.get()) {
    if (ancestry->id == id) return true;
  }
  return false;
}

struct Visit {
  std::string directory;  // with its trailing separator, or ""
  std::shared_ptr<const Ancestry> ancestry;
};

// See collect_files.cc for the one-thread walk whose rules this keeps.
class ParallelCollector {
 public:
  ParallelCollector(FileSystem& fs, std::string_view pattern,
                    const WalkOptions& options, int jobs, IndexFinder* finder)
      : fs_(fs),
        pattern_(pattern),
        options_(options),
        finder_(finder),
        found_(static_cast<std::size_t>(jobs)),
        links_(static_cast<std::size_t>(jobs)) {}

  void Run(EventPump& pump, const std::string& directory, int jobs) {
    waiting_.push_back({WithTrailingSeparator(directory), nullptr});
    pending_ = 1;
    {
      WorkerThreads workers(jobs, [this](int index) { Work(index); });
      std::unique_lock lock(mu_);
      while (pending_ > 0 && !stopped_) {
        // Wakes when the walk is over, and a few times a second before to
        // keep the front end alive and hear whether to stop.
        done_.wait_for(lock, std::chrono::milliseconds(50));
        if (pending_ == 0) break;
        const Progress progress{found_count_, 0};
        lock.unlock();
        pump.ProcessEvents(progress);
        const bool stop = pump.StopRequested();
        lock.lock();
        if (stop) {
          stopped_ = true;
          more_.notify_all();
        }
      }
    }  // the workers are done here
  }

  // Adds every directory link entered to `entered`.
  void TakeLinks(EnteredLinks& entered) {
    for (auto& links : links_) {
      for (std::string& link : links) entered.Add(std::move(link));
    }
  }

  // Moves every table found into `list`.
  void TakeTables(std::vector<std::string>& list) {
    std::size_t total = list.size();
    for (const auto& found : found_) total += found.size();
    list.reserve(total);
    for (auto& found : found_) {
      for (std::string& path : found) list.push_back(std::move(path));
      std::vector<std::string>().swap(found);
    }
  }

 private:
  void Work(int index) {
    std::vector<std::string>& found = found_[static_cast<std::size_t>(index)];
    std::vector<std::string>& links = links_[static_cast<std::size_t>(index)];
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
      const std::size_t before = found.size();
      List(visit, found, links, below);
      lock.lock();
      found_count_ += found.size() - before;
      pending_ += below.size();
      for (Visit& v : below) waiting_.push_back(std::move(v));
      if (--pending_ == 0) {
        more_.notify_all();
        done_.notify_one();
      } else if (!below.empty()) {
        more_.notify_all();
      }
    }
  }

  // Lists one directory: its tables into `found`, the directories to enter
  // into `below`, and those of them that are links into `links`.
  void List(const Visit& visit, std::vector<std::string>& found,
            std::vector<std::string>& links, std::vector<Visit>& below) {
    const std::string& directory = visit.directory;
    DirectoryListing listing;
    // A failed listing keeps what was read before the failure.
    const bool readable = fs_.ListDirectory(directory, &listing);
    if (finder_) finder_->Remember(directory, listing, readable);
    // A link back to a directory being searched.
    if (OnDescentPath(visit.ancestry.get(), listing.id)) return;
    for (const DirectoryEntry& entry : listing.entries) {
      if (TakesEntry(entry, pattern_)) {
        found.push_back(Join(directory, entry.name));
      }
    }
    if (!options_.recurse) return;
    auto ancestry =
        std::make_shared<const Ancestry>(Ancestry{listing.id, visit.ancestry});
    for (const DirectoryEntry& entry : listing.entries) {
      if (!EntersEntry(entry, options_)) continue;
      below.push_back(
          {WithTrailingSeparator(Join(directory, entry.name)), ancestry});
      if (entry.kind == EntryKind::kDirectoryLink) {
        links.push_back(below.back().directory);
      }
    }
  }

  // `directory + name` with no spare capacity (see collect_files.cc).
  static std::string Join(const std::string& directory,
                          const std::string& name) {
    std::string path;
    path.reserve(directory.size() + name.size());
    path += directory;
    path += name;
    return path;
  }

  FileSystem& fs_;
  std::string_view pattern_;
  WalkOptions options_;
  IndexFinder* finder_;

  std::mutex mu_;
  std::condition_variable more_;  // a directory waits, or the walk is over
  std::condition_variable done_;  // the walk is over
  std::vector<Visit> waiting_;
  std::size_t pending_ = 0;  // directories waiting or being listed
  std::size_t found_count_ = 0;
  bool stopped_ = false;
  std::vector<std::vector<std::string>> found_;  // each worker's own
  std::vector<std::vector<std::string>> links_;  // each worker's own
};

}  // namespace

void CollectFilesInParallel(FileSystem& fs, EventPump& pump,
                            std::vector<std::string>& list,
                            const std::string& directory,
                            std::string_view pattern,
                            const WalkOptions& options, int jobs,
                            EnteredLinks* entered_links, IndexFinder* finder) {
  ParallelCollector collector(fs, pattern, options, jobs, finder);
  collector.Run(pump, directory, jobs);
  collector.TakeTables(list);
  if (entered_links) collector.TakeLinks(*entered_links);
}

}  // namespace vorlund
