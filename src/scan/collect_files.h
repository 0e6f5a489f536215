#ifndef VORLUND_SCAN_COLLECT_FILES_H_
#define VORLUND_SCAN_COLLECT_FILES_H_

#include <string_view>

#include "scan/directory_tree.h"
#include "scan/services.h"
#include "scan/walk_rules.h"

namespace vorlund {

// How a walk ended.
enum class WalkEnd {
  kComplete,
  kStopped,  // the pump asked the run to stop
  kGone,     // the file system went away (the tree's unreadable directories
             // say where)
};

// Walks the tree below `tree`'s root (opened already) on the calling
// thread, and keeps in it every entry the walk takes as a table (see
// walk_rules.h) and, when `options.recurse`, every directory it enters
// below, depth-first: a directory's own tables come before its
// subdirectories' subtrees. A directory that cannot be read contributes
// nothing and is recorded as unreadable. Calls the pump every 7 entries of
// each directory (its tables, then all its entries) and asks it on every
// entry whether to stop.
WalkEnd CollectFiles(DirectoryTree& tree, EventPump& pump,
                     std::string_view pattern, const WalkOptions& options);

}  // namespace vorlund

#endif  // VORLUND_SCAN_COLLECT_FILES_H_
