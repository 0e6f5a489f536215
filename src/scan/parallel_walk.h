#ifndef VORLUND_SCAN_PARALLEL_WALK_H_
#define VORLUND_SCAN_PARALLEL_WALK_H_

#include <string_view>

#include "scan/collect_files.h"
#include "scan/directory_tree.h"
#include "scan/services.h"
#include "scan/walk_rules.h"

namespace vorlund {

// CollectFiles (see collect_files.h) with `jobs` worker threads listing
// directories at once, each directory listed once and by one of them: the
// same tables by the same rules, in the same tree. The pump is called on
// the calling thread only, a few times a second while the workers list;
// when it asks the run to stop, or a worker finds the file system gone, no
// further directory is listed.
WalkEnd CollectFilesInParallel(DirectoryTree& tree, EventPump& pump,
                               std::string_view pattern,
                               const WalkOptions& options, int jobs);

}  // namespace vorlund

#endif  // VORLUND_SCAN_PARALLEL_WALK_H_
