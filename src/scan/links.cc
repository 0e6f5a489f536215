#include "scan/links.h"

namespace vorlund {

LinkVerdict JudgeLinks(FileSystem& fs, const LinkChain& before,
                       const LinkChain& after, const FileInfo& opened) {
  // Changed while the file was opened, or not the file opened: the chain
  // cannot vouch for it, whoever owns its links.
  if (before.hops.empty() || before.hops != after.hops || !before.resolved ||
      !after.resolved || !(before.end.id == opened.id) ||
      !(after.end.id == opened.id)) {
    const LinkChain& shown = before.hops.empty() ? after : before;
    return {false, shown.hops.empty() ? "" : shown.hops.front().path};
  }
  for (const LinkHop& hop : before.hops) {
    // An owner the platform could not name matches no one.
    const bool by_owner = !hop.owner.empty() && hop.owner == opened.owner;
    if (!by_owner && (hop.owner.empty() || !fs.IsRunningUser(hop.owner))) {
      return {false, hop.path};
    }
  }
  return {true, ""};
}

}  // namespace vorlund
