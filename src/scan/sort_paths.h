#ifndef VORLUND_SCAN_SORT_PATHS_H_
#define VORLUND_SCAN_SORT_PATHS_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorlund {

// Sort keys of the user's collation with letter case ignored. On POSIX the
// locale comes from LC_ALL, LC_COLLATE or LANG; under the C locale (or one
// that cannot be loaded) the key is the path's bytes after ASCII case
// folding. Equal keys are possible; SortPaths breaks such ties by the bytes.
class Collator {
 public:
  Collator();
  ~Collator();
  Collator(const Collator&) = delete;
  Collator& operator=(const Collator&) = delete;

  std::string Key(std::string_view path) const;

 private:
  struct Impl;
  Impl* impl_;
};

// Sorts `paths` ascending by whole path, case-insensitively in the user's
// collation. Keys are computed once per path, not per comparison, and the
// order is total, so it is the same however the list arrived.
void SortPaths(std::vector<std::string>& paths);

}  // namespace vorlund

#endif  // VORLUND_SCAN_SORT_PATHS_H_
