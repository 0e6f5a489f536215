#ifndef VORLUND_SCAN_LINKS_H_
#define VORLUND_SCAN_LINKS_H_

// The planted-link rule of a repair. A repair may run with rights the
// owners of a tree do not have (root, at night), so a link someone else put
// there must not aim it at a file they may not change themselves. The rule
// is the one the Linux kernel's protected_symlinks applies in shared
// directories: a link may be followed by its owner, and by anyone when it
// belongs to the owner of what it leads to.
//
// A link is judged on what it is around the open: the chain of links is
// looked at before and after, and what was opened must be what the chain
// led to, so that a link swapped meanwhile is caught.

#include <string>

#include "scan/file_system.h"

namespace vorlund {

struct LinkVerdict {
  bool trusted = true;
  // When not trusted: the link to blame, as a path from the directory the
  // chain began in (or an absolute one).
  std::string link;
};

// Judges the chain of links a name passes through: `before` and `after`
// were looked at on either side of the open, and `opened` is what the open
// gave (File::Stat, or Directory::Stat).
LinkVerdict JudgeLinks(FileSystem& fs, const LinkChain& before,
                       const LinkChain& after, const FileInfo& opened);

}  // namespace vorlund

#endif  // VORLUND_SCAN_LINKS_H_
