#include "scan/index_finder.h"

#include <optional>
#include <string>

#include "scan/path.h"

namespace vorlund {
namespace {

// Whether a file (not a directory, nor a link to nothing) is at `name` in
// `directory`, as the directory itself looks names up; nothing when it
// cannot be told.
std::optional<bool> IsFile(Directory& directory, const std::string& name) {
  LinkChain chain;
  Failure failure;
  if (!directory.FollowLinks(name, &chain, &failure)) {
    if (failure.kind == Failure::Kind::kNotFound) return false;
    return std::nullopt;
  }
  return chain.resolved && chain.end.kind != FileKind::kDirectory;
}

std::optional<bool> Find(DirectoryTree& tree, const TablePlace& place,
                         std::string_view extension) {
  const std::string name = ReplaceExtension(place.name, extension);
  if (!tree.fs().NamesIgnoreCase()) {
    const std::optional<bool> listed =
        tree.HasIndexName(place.directory, AsciiLower(name));
    if (listed.has_value()) return listed;
  }
  // The platform's own look-up; or a directory whose listing failed, which
  // can still answer for the exact name, though not for the same name in
  // another letter case.
  const std::shared_ptr<Directory> directory = tree.Handle(place.directory);
  if (!directory) return std::nullopt;
  const std::optional<bool> exact = IsFile(*directory, name);
  if (tree.fs().NamesIgnoreCase() || exact == true) return exact;
  return std::nullopt;
}

}  // namespace

IndexPresence FindIndexes(DirectoryTree& tree, const TablePlace& place) {
  IndexPresence index;
  if (place.directory == kNoDirectory) {
    index.known = false;
    return index;
  }
  const std::optional<bool> cdx = Find(tree, place, ".cdx");
  index.cdx = cdx.value_or(false);
  if (index.cdx) return index;
  const std::optional<bool> mdx = Find(tree, place, ".mdx");
  index.mdx = mdx.value_or(false);
  index.known = cdx.has_value() && mdx.has_value();
  return index;
}

}  // namespace vorlund
