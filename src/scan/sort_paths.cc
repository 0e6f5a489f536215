#include "scan/sort_paths.h"

#include <algorithm>
#include <numeric>

namespace vorlund {

void SortPaths(std::vector<std::string>& paths) {
  const Collator collator;
  struct Keyed {
    std::string key;
    std::size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    keyed.push_back({collator.Key(paths[i]), i});
  }
  std::sort(keyed.begin(), keyed.end(),
            [&paths](const Keyed& a, const Keyed& b) {
              if (int c = a.key.compare(b.key); c != 0) return c < 0;
              return paths[a.index] < paths[b.index];
            });
  for (Keyed& k : keyed) std::string().swap(k.key);

  // Put the paths in order in place, one cycle of the permutation at a time,
  // rather than into a second vector: at the peak of a large run the list,
  // its keys and a copy of the list would all be alive at once. A done
  // position is marked by pointing at itself.
  for (std::size_t start = 0; start < keyed.size(); ++start) {
    if (keyed[start].index == start) continue;
    std::string held = std::move(paths[start]);
    std::size_t at = start;
    for (;;) {
      const std::size_t from = keyed[at].index;
      keyed[at].index = at;
      if (from == start) {
        paths[at] = std::move(held);
        break;
      }
      paths[at] = std::move(paths[from]);
      at = from;
    }
  }
}

}  // namespace vorlund
