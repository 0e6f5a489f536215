#include "scan/collect_files.h"

#include <string>
#include <utility>
#include <vector>

namespace vorlund {
namespace {

class Collector {
 public:
  Collector(DirectoryTree& tree, EventPump& pump, std::string_view pattern,
            const WalkOptions& options)
      : tree_(tree), pump_(pump), pattern_(pattern), options_(options) {}

  // Lists directory `index` through `dir` and walks what it holds. No
  // handle is held while the directories below are walked (the tree keeps
  // a few): a deep tree must not use up the process's open files.
  WalkEnd Collect(DirectoryIndex index, std::shared_ptr<Directory> dir) {
    DirectoryListing listing;
    Failure failure;
    // A failed listing keeps what was read before the failure.
    const bool readable = dir->List(&listing, &failure);
    dir.reset();
    if (!readable && failure.kind == Failure::Kind::kGone) {
      tree_.Listed(index, listing, {}, false, failure);
      return WalkEnd::kGone;
    }

    // Each directory is read once; its entries are then walked twice, for
    // the pattern and for subdirectories, with one counter over both walks.
    int entries_seen = 0;
    auto count_entry = [&] {
      if (++entries_seen % 7 == 0) {
        pump_.ProcessEvents({found_, 0});
      }
      return !pump_.StopRequested();
    };
    std::vector<DirectoryEntry> tables;
    bool stopped = false;
    for (const DirectoryEntry& entry : listing.entries) {
      if (!TakesEntry(entry, pattern_)) continue;
      tables.push_back(entry);
      ++found_;
      if (!count_entry()) {
        stopped = true;
        break;
      }
    }
    std::vector<const DirectoryEntry*> below;
    if (options_.recurse && !stopped) {
      for (const DirectoryEntry& entry : listing.entries) {
        if (EntersEntry(entry, options_)) below.push_back(&entry);
        if (!count_entry()) {
          stopped = true;
          break;
        }
      }
    }
    tree_.Listed(index, listing, std::move(tables), readable, failure);
    if (stopped) return WalkEnd::kStopped;

    for (const DirectoryEntry* entry : below) {
      std::shared_ptr<Directory> parent = tree_.Handle(index);
      if (!parent) continue;  // gone or replaced: recorded, nothing below
      DirectoryTree::Opened child =
          tree_.Enter(index, *parent, entry->name,
                      entry->kind == EntryKind::kDirectoryLink);
      parent.reset();
      if (child.index == kNoDirectory) {
        if (tree_.gone()) return WalkEnd::kGone;
        continue;
      }
      const WalkEnd end = Collect(child.index, std::move(child.handle));
      if (end != WalkEnd::kComplete) return end;
    }
    return WalkEnd::kComplete;
  }

 private:
  DirectoryTree& tree_;
  EventPump& pump_;
  std::string_view pattern_;
  WalkOptions options_;
  std::size_t found_ = 0;
};

}  // namespace

WalkEnd CollectFiles(DirectoryTree& tree, EventPump& pump,
                     std::string_view pattern, const WalkOptions& options) {
  std::shared_ptr<Directory> root = tree.Root();
  if (!root) return tree.gone() ? WalkEnd::kGone : WalkEnd::kComplete;
  return Collector(tree, pump, pattern, options)
      .Collect(kRootDirectory, std::move(root));
}

}  // namespace vorlund
