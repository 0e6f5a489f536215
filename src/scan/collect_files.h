#ifndef VORLUND_SCAN_COLLECT_FILES_H_
#define VORLUND_SCAN_COLLECT_FILES_H_

#include <string>
#include <string_view>
#include <vector>

#include "scan/file_system.h"
#include "scan/index_finder.h"
#include "scan/services.h"

namespace vorlund {

// Appends to `list` the path of every non-directory entry of `directory`
// whose name matches `pattern` and, when `recurse`, those of every
// subdirectory below it, depth-first: a directory's own matches come before
// its subdirectories' subtrees. Directories whose names begin with a dot are
// never entered, and a directory already on the current descent path (a
// link back to an ancestor) is not entered again. A directory that cannot be
// read contributes nothing. Calls the pump every 7 entries of each
// directory, and stops early when the pump asks the run to stop. Each
// listing is handed to `finder`, when one is given, for the tables' index
// lookups.
void CollectFiles(FileSystem& fs, EventPump& pump,
                  std::vector<std::string>& list, const std::string& directory,
                  std::string_view pattern, bool recurse,
                  IndexFinder* finder = nullptr);

}  // namespace vorlund

#endif  // VORLUND_SCAN_COLLECT_FILES_H_
