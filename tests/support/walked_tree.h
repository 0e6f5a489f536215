#ifndef VORLUND_TESTS_SUPPORT_WALKED_TREE_H_
#define VORLUND_TESTS_SUPPORT_WALKED_TREE_H_

// A run's tree, walked as a run walks it, for the tests of what comes
// after the walk: the index lookups, the reads and the checks.

#include <string>
#include <vector>

#include "scan/collect_files.h"
#include "scan/directory_tree.h"
#include "scan/parallel_walk.h"
#include "support/recorders.h"

namespace vorlund::testing {

struct WalkedTree {
  // Walks `directory` on one thread, or with `jobs` workers.
  WalkedTree(FileSystem& fs, const std::string& directory,
             WalkOptions options = {}, int jobs = 1)
      : tree(fs, 64) {
    if (tree.OpenRoot(directory)) {
      end = jobs > 1
                ? CollectFilesInParallel(tree, pump, "*.dbf", options, jobs)
                : CollectFiles(tree, pump, "*.dbf", options);
    }
    tree.Finish(tables);
  }

  CountingPump pump;
  DirectoryTree tree;
  std::vector<std::string> tables;
  WalkEnd end = WalkEnd::kComplete;
};

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_WALKED_TREE_H_
