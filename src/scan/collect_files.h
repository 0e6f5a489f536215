#ifndef VORLUND_SCAN_COLLECT_FILES_H_
#define VORLUND_SCAN_COLLECT_FILES_H_

#include <string>
#include <string_view>
#include <vector>

#include "scan/file_system.h"
#include "scan/services.h"
#include "scan/walk_rules.h"

namespace vorlund {

// Appends to `list` the path of every entry of `directory` that the walk
// takes as a table (see walk_rules.h) and, when `options.recurse`, those of
// every directory it enters below, depth-first: a directory's own matches
// come before its subdirectories' subtrees. `directory` itself is entered
// even when it is a link. A directory that cannot be read contributes
// nothing. Each link to a directory that is entered is added to
// `entered_links` when one is given. Calls the pump every 7 entries of each
// directory, and stops early when the pump asks the run to stop.
void CollectFiles(FileSystem& fs, EventPump& pump,
                  std::vector<std::string>& list, const std::string& directory,
                  std::string_view pattern, const WalkOptions& options,
                  EnteredLinks* entered_links = nullptr);

}  // namespace vorlund

#endif  // VORLUND_SCAN_COLLECT_FILES_H_
