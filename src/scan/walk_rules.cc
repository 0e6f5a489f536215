#include "scan/walk_rules.h"

#include <algorithm>

#include "scan/path.h"

namespace vorlund {

bool TakesEntry(const DirectoryEntry& entry, std::string_view pattern) {
  return entry.kind != EntryKind::kDirectory &&
         entry.kind != EntryKind::kDirectoryLink &&
         MatchesPattern(entry.name, pattern);
}

bool EntersEntry(const DirectoryEntry& entry, const WalkOptions& options) {
  if (!options.recurse || entry.name.empty() || entry.name[0] == '.') {
    return false;
  }
  // Links to directories are left alone by default, as find, fd and
  // ripgrep do: /proc/*/root, a Wine prefix's drive links and Windows'
  // "Application Data" junctions lead back to where the walk has been.
  return entry.kind == EntryKind::kDirectory ||
         (entry.kind == EntryKind::kDirectoryLink && options.follow_links);
}

bool OnDescentPath(const std::vector<DirectoryId>& ancestors,
                   const DirectoryId& id) {
  return std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end();
}

bool CanBeIndex(const DirectoryEntry& entry) {
  return entry.kind == EntryKind::kFile;
}

void EnteredLinks::Add(std::string directory) {
  links_.insert(std::move(directory));
}

std::string EnteredLinks::FirstUntrusted(FileSystem& fs,
                                         std::string_view path) const {
  if (links_.empty()) return "";
  std::string prefix;
  for (std::size_t end = 0; end < path.size(); ++end) {
    if (!EndsDirectory(path[end])) continue;
    prefix.assign(path.substr(0, end + 1));
    if (links_.count(prefix) == 0) continue;
    // Without the separator, so that the link itself is examined, not the
    // directory it leads to.
    prefix.pop_back();
    FileInfo info;
    if (fs.Stat(prefix, &info) == StatStatus::kOk &&
        info.link == LinkTrust::kUntrusted) {
      return prefix;
    }
  }
  return "";
}

}  // namespace vorlund
