// Collation through the user's default locale, as Windows itself compares
// text: a sort key from LCMapStringA orders strings exactly as
// CompareStringA with the same flags would, so each path is mapped once and
// the sort compares bytes.

#include <windows.h>

#include <string>

#include "scan/path.h"
#include "scan/sort_paths.h"

namespace vorlund {

// Nothing to hold: the locale is the user's default, named in each call.
Collator::Collator() : impl_(nullptr) {}

Collator::~Collator() = default;

std::string Collator::Key(std::string_view path) const {
  if (path.empty()) return "";
  constexpr DWORD kFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
  const int length = static_cast<int>(path.size());
  const int size = ::LCMapStringA(LOCALE_USER_DEFAULT, kFlags, path.data(),
                                  length, nullptr, 0);
  if (size > 0) {
    std::string key(static_cast<size_t>(size), '\0');
    // A sort key is a byte string, returned through the LPSTR parameter.
    if (::LCMapStringA(LOCALE_USER_DEFAULT, kFlags, path.data(), length,
                       key.data(), size) == size) {
      key.pop_back();  // the terminating zero byte
      return key;
    }
  }
  // Should the locale refuse a path, its folded bytes still give it a
  // fixed place: any key function keeps the sort a total order.
  return AsciiLower(path);
}

}  // namespace vorlund
