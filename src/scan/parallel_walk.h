#ifndef VORLUND_SCAN_PARALLEL_WALK_H_
#define VORLUND_SCAN_PARALLEL_WALK_H_

#include <string>
#include <string_view>
#include <vector>

#include "scan/file_system.h"
#include "scan/index_finder.h"
#include "scan/services.h"
#include "scan/walk_rules.h"

namespace vorlund {

// CollectFiles (see collect_files.h) with `jobs` worker threads listing
// directories at once, each directory listed once and by one of them: the
// same tables by the same rules, in no particular order (the run sorts
// them). The pump is called on the calling thread only, a few times a
// second while the workers list; when it asks the run to stop, no further
// directory is listed and `list` may be incomplete.
void CollectFilesInParallel(FileSystem& fs, EventPump& pump,
                            std::vector<std::string>& list,
                            const std::string& directory,
                            std::string_view pattern,
                            const WalkOptions& options, int jobs,
                            EnteredLinks* entered_links = nullptr,
                            IndexFinder* finder = nullptr);

}  // namespace vorlund

#endif  // VORLUND_SCAN_PARALLEL_WALK_H_
