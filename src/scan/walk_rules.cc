#include "scan/walk_rules.h"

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

}  // namespace vorlund
