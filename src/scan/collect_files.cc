#include "scan/collect_files.h"

#include <algorithm>

#include "scan/path.h"

namespace vorlund {
namespace {

// `directory + name` with no spare capacity: operator+ may double the left
// side's capacity, and with hundreds of thousands of paths held for the
// whole run, that slack would be a third of the program's memory.
std::string Join(const std::string& directory, const std::string& name) {
  std::string path;
  path.reserve(directory.size() + name.size());
  path += directory;
  path += name;
  return path;
}

class Collector {
 public:
  Collector(FileSystem& fs, EventPump& pump, std::vector<std::string>& list,
            std::string_view pattern, bool recurse, IndexFinder* finder)
      : fs_(fs),
        pump_(pump),
        list_(list),
        pattern_(pattern),
        recurse_(recurse),
        finder_(finder) {}

  // Returns false once the pump has asked to stop.
  bool Collect(const std::string& directory_text) {
    const std::string directory = WithTrailingSeparator(directory_text);
    DirectoryListing listing;
    // A failed listing keeps what was read before the failure.
    const bool readable = fs_.ListDirectory(directory, &listing);
    if (finder_) finder_->Remember(directory, listing, readable);
    if (std::find(ancestors_.begin(), ancestors_.end(), listing.id) !=
        ancestors_.end()) {
      return true;  // a link back to a directory being searched
    }

    // Each directory is read once; its entries are then walked twice, for
    // the pattern and for subdirectories, with one counter over both walks.
    int entries_seen = 0;
    auto count_entry = [&] {
      if (++entries_seen % 7 != 0) return true;
      pump_.ProcessEvents({list_.size(), 0});
      return !pump_.StopRequested();
    };
    for (const DirectoryEntry& entry : listing.entries) {
      if (entry.is_directory || !MatchesPattern(entry.name, pattern_)) {
        continue;
      }
      list_.push_back(Join(directory, entry.name));
      if (!count_entry()) return false;
    }
    if (!recurse_) return true;

    std::vector<std::string> subdirectories;
    for (const DirectoryEntry& entry : listing.entries) {
      if (entry.is_directory && entry.name[0] != '.') {
        subdirectories.push_back(Join(directory, entry.name));
      }
      if (!count_entry()) return false;
    }
    ancestors_.push_back(listing.id);
    for (const std::string& subdirectory : subdirectories) {
      if (!Collect(subdirectory)) return false;
    }
    ancestors_.pop_back();
    return true;
  }

 private:
  FileSystem& fs_;
  EventPump& pump_;
  std::vector<std::string>& list_;
  std::string_view pattern_;
  bool recurse_;
  IndexFinder* finder_;
  std::vector<DirectoryId> ancestors_;  // the current descent path
};

}  // namespace

void CollectFiles(FileSystem& fs, EventPump& pump,
                  std::vector<std::string>& list, const std::string& directory,
                  std::string_view pattern, bool recurse, IndexFinder* finder) {
  Collector(fs, pump, list, pattern, recurse, finder).Collect(directory);
}

}  // namespace vorlund
