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
  std::vector<std::string> sorted;
  sorted.reserve(paths.size());
  for (Keyed& k : keyed) {
    std::string().swap(k.key);  // keep the peak to one copy of the keys
    sorted.push_back(std::move(paths[k.index]));
  }
  paths = std::move(sorted);
}

}  // namespace vorlund
