#include "scan/collect_files.h"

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
            std::string_view pattern, const WalkOptions& options,
            EnteredLinks* entered_links)
      : fs_(fs),
        pump_(pump),
        list_(list),
        pattern_(pattern),
        options_(options),
        entered_links_(entered_links) {}

  // Returns false once the pump has asked to stop.
  bool Collect(const std::string& directory_text) {
    const std::string directory = WithTrailingSeparator(directory_text);
    DirectoryListing listing;
    // A failed listing keeps what was read before the failure.
    fs_.ListDirectory(directory, &listing);
    if (OnDescentPath(ancestors_, listing.id)) return true;

    // Each directory is read once; its entries are then walked twice, for
    // the pattern and for subdirectories, with one counter over both walks.
    int entries_seen = 0;
    auto count_entry = [&] {
      if (++entries_seen % 7 != 0) return true;
      pump_.ProcessEvents({list_.size(), 0});
      return !pump_.StopRequested();
    };
    for (const DirectoryEntry& entry : listing.entries) {
      if (!TakesEntry(entry, pattern_)) continue;
      list_.push_back(Join(directory, entry.name));
      if (!count_entry()) return false;
    }
    if (!options_.recurse) return true;

    std::vector<std::string> subdirectories;
    for (const DirectoryEntry& entry : listing.entries) {
      if (EntersEntry(entry, options_)) {
        subdirectories.push_back(Join(directory, entry.name));
        if (entry.kind == EntryKind::kDirectoryLink && entered_links_) {
          entered_links_->Add(WithTrailingSeparator(subdirectories.back()));
        }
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
  WalkOptions options_;
  EnteredLinks* entered_links_;
  std::vector<DirectoryId> ancestors_;  // the current descent path
};

}  // namespace

void CollectFiles(FileSystem& fs, EventPump& pump,
                  std::vector<std::string>& list, const std::string& directory,
                  std::string_view pattern, const WalkOptions& options,
                  EnteredLinks* entered_links) {
  Collector(fs, pump, list, pattern, options, entered_links).Collect(directory);
}

}  // namespace vorlund
