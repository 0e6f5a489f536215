#include "scan/index_finder.h"

#include "scan/path.h"
#include "scan/table_header.h"

namespace vorlund {
namespace {

bool IsIndexName(std::string_view lowered) {
  return lowered.size() >= 4 &&
         (lowered.ends_with(".cdx") || lowered.ends_with(".mdx"));
}

bool StatIsFile(FileSystem& fs, const std::string& path) {
  FileInfo info;
  return fs.Stat(path, &info) == StatStatus::kOk &&
         info.kind != FileKind::kDirectory;
}

}  // namespace

const IndexFinder::NameSet* IndexFinder::Listing(std::string_view directory) {
  // Tables arrive sorted, so nearly every lookup asks about the directory
  // the previous one did; those are answered without building and hashing
  // the directory's name again.
  if (has_last_ && directory == last_directory_) return last_names_;
  last_names_ = FindListing(directory);
  last_directory_.assign(directory);
  has_last_ = true;
  return last_names_;
}

const IndexFinder::NameSet* IndexFinder::FindListing(
    std::string_view directory) {
  const std::string key(directory);
  if (auto it = listings_.find(key); it != listings_.end()) return &it->second;
  if (unreadable_.count(key)) return nullptr;
  DirectoryListing listing;
  if (!fs_.ListDirectory(key, &listing)) {
    unreadable_.insert(key);
    return nullptr;
  }
  NameSet names;
  for (const DirectoryEntry& entry : listing.entries) {
    if (entry.is_directory) continue;
    std::string lowered = AsciiLower(entry.name);
    if (IsIndexName(lowered)) names.insert(std::move(lowered));
  }
  // The map's nodes never move, so the pointer outlives later insertions.
  return &listings_.emplace(key, std::move(names)).first->second;
}

bool IndexFinder::Exists(const std::string& path) {
  const std::string lowered = AsciiLower(FileName(path));
  if (fs_.NamesIgnoreCase() || !IsIndexName(lowered)) {
    return StatIsFile(fs_, path);
  }
  const NameSet* names = Listing(DirectoryPart(path));
  // An unreadable (search-only) directory can still answer for the exact
  // name.
  if (names == nullptr) return StatIsFile(fs_, path);
  return names->count(lowered) != 0;
}

IndexPresence FindIndexes(IndexFinder& finder, const std::string& path) {
  IndexPresence index;
  index.cdx = finder.Exists(ReplaceExtension(path, ".cdx"));
  if (!index.cdx) index.mdx = finder.Exists(ReplaceExtension(path, ".mdx"));
  return index;
}

}  // namespace vorlund
