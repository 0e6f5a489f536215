#include "scan/index_finder.h"

#include "scan/path.h"
#include "scan/table_header.h"
#include "scan/walk_rules.h"

namespace vorlund {
namespace {

bool IsIndexName(std::string_view lowered) {
  return lowered.size() >= 4 &&
         (lowered.ends_with(".cdx") || lowered.ends_with(".mdx"));
}

std::optional<bool> StatIsFile(FileSystem& fs, const std::string& path) {
  FileInfo info;
  switch (fs.Stat(path, &info)) {
    case StatStatus::kOk:
      return info.kind != FileKind::kDirectory;
    case StatStatus::kNotFound:
      return false;
    case StatStatus::kError:
      break;
  }
  return std::nullopt;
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
    if (!CanBeIndex(entry)) continue;
    std::string lowered = AsciiLower(entry.name);
    if (IsIndexName(lowered)) names.insert(std::move(lowered));
  }
  // The map's nodes never move, so the pointer outlives later insertions.
  return &listings_.emplace(key, std::move(names)).first->second;
}

std::optional<bool> IndexFinder::Find(const std::string& path) {
  const std::string lowered = AsciiLower(FileName(path));
  if (fs_.NamesIgnoreCase() || !IsIndexName(lowered)) {
    return StatIsFile(fs_, path);
  }
  const NameSet* names = Listing(DirectoryPart(path));
  if (names != nullptr) return names->count(lowered) != 0;
  // An unreadable (search-only) directory can still answer for the exact
  // name, but not for the same name in another letter case.
  const std::optional<bool> exact = StatIsFile(fs_, path);
  if (exact == true) return true;
  return std::nullopt;
}

IndexPresence FindIndexes(IndexFinder& finder, const std::string& path) {
  IndexPresence index;
  const std::optional<bool> cdx = finder.Find(ReplaceExtension(path, ".cdx"));
  index.cdx = cdx.value_or(false);
  if (index.cdx) return index;
  const std::optional<bool> mdx = finder.Find(ReplaceExtension(path, ".mdx"));
  index.mdx = mdx.value_or(false);
  index.known = cdx.has_value() && mdx.has_value();
  return index;
}

}  // namespace vorlund
