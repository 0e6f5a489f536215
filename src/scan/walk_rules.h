#ifndef VORLUND_SCAN_WALK_RULES_H_
#define VORLUND_SCAN_WALK_RULES_H_

// The rules of a walk over a directory tree, in one place, so that every way
// of walking (one thread or several) keeps the same ones:
//   - a listing entry that is neither a directory nor a link to one is a
//     table when its name matches the pattern;
//   - a directory is entered when its name does not begin with a dot; a
//     link to a directory only when links are followed (the directory the
//     walk starts from is entered even when it is a link);
//   - a directory is entered once, however many paths lead to it (see
//     directory_tree.h);
//   - a repair changes a table reached through a link only when every link
//     on the way is trusted (see links.h): the table's own name, and each
//     directory link the walk entered.

#include <string_view>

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

}  // namespace vorlund

#endif  // VORLUND_SCAN_WALK_RULES_H_
