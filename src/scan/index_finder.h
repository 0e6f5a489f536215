#ifndef VORLUND_SCAN_INDEX_FINDER_H_
#define VORLUND_SCAN_INDEX_FINDER_H_

#include "scan/directory_tree.h"
#include "scan/table_header.h"

namespace vorlund {

// The index files beside the table at `place`: its ".cdx" and ".mdx"
// siblings, and whether they could be looked up. The tables come from
// Windows, so a name that differs only in ASCII letter case counts (FOO.CDX
// for foo.dbf). Where the platform does not ignore case itself, the answer
// comes from the names the walk's listing of the directory gave, so the
// cost per table does not grow with the size of the directory; where it
// does (Windows), the directory is asked. An index is never opened. Safe
// from several threads at once.
IndexPresence FindIndexes(DirectoryTree& tree, const TablePlace& place);

}  // namespace vorlund

#endif  // VORLUND_SCAN_INDEX_FINDER_H_
