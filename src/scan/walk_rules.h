#ifndef VORLUND_SCAN_WALK_RULES_H_
#define VORLUND_SCAN_WALK_RULES_H_

// The rules of a walk over a directory tree, in one place, so that every way
// of walking (one thread or several, by path or by directory handle) keeps
// the same ones:
//   - a listing entry that is neither a directory nor a link to one is a
//     table when its name matches the pattern;
//   - a directory is entered when its name does not begin with a dot; a
//     link to a directory only when links are followed (the directory the
//     walk starts from is entered even when it is a link);
//   - a directory already on the descent path is not entered again;
//   - a repair changes a table reached through a link only when every link
//     on the way is trusted (see LinkTrust): the table's own name, and each
//     directory link the walk entered.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "scan/file_system.h"

namespace vorlund {

struct WalkOptions {
  bool recurse = false;
  // When recursing: whether links to directories are entered.
  bool follow_links = false;
};

// Whether the walk takes `entry` as a table: it is not a directory nor a
// link to one, and its name matches `pattern`. A dangling link is taken, so
// that its check can say it is not found.
bool TakesEntry(const DirectoryEntry& entry, std::string_view pattern);

// Whether the walk enters `entry` (when recursing).
bool EntersEntry(const DirectoryEntry& entry, const WalkOptions& options);

// Whether the directory with identity `id` is on the descent path already:
// reached again through a link or a bind mount, it would never end.
bool OnDescentPath(const std::vector<DirectoryId>& ancestors,
                   const DirectoryId& id);

// Whether a listing entry can be an index file beside a table: a file, or a
// link that leads to one; never a directory, nor a link to nothing.
bool CanBeIndex(const DirectoryEntry& entry);

// The directory links a walk entered, for the repair's link rule. The rule
// is applied when a table is about to be changed, not when the link was
// entered, so that a link replaced since is judged as it is now.
class EnteredLinks {
 public:
  // `directory` is the link's path with a trailing separator, as the walk
  // enters it.
  void Add(std::string directory);
  bool empty() const { return links_.empty(); }

  // The first entered link on the way to `path` that is not trusted now,
  // without its trailing separator; "" when there is none.
  std::string FirstUntrusted(FileSystem& fs, std::string_view path) const;

 private:
  std::unordered_set<std::string> links_;
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_WALK_RULES_H_
