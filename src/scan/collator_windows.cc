// Collation through the user's default locale, as Windows itself compares
// text: a sort key from LCMapStringEx orders strings exactly as
// CompareStringEx with the same flags would, so each path is mapped once
// and the sort compares bytes. Both take the UTF-16 form of the UTF-8 path,
// so names in every script sort as Explorer sorts them.

#include <windows.h>

#include <optional>
#include <string>

#include "scan/path.h"
#include "scan/sort_paths.h"
#include "scan/windows_path.h"

namespace vorlund {

// Nothing to hold: the locale is the user's default, named in each call.
Collator::Collator() : impl_(nullptr) {}

Collator::~Collator() = default;

std::string Collator::Key(std::string_view path) const {
  if (path.empty()) return "";
  constexpr DWORD kFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
  if (const std::optional<std::wstring> wide = WideFromUtf8(path)) {
    const int length = static_cast<int>(wide->size());
    const int size =
        ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, kFlags, wide->data(), length,
                        nullptr, 0, nullptr, nullptr, 0);
    if (size > 0) {
      std::string key(static_cast<size_t>(size), '\0');
      // A sort key is a byte string, returned through the LPWSTR parameter
      // with its size in bytes.
      if (::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, kFlags, wide->data(),
                          length, reinterpret_cast<LPWSTR>(key.data()), size,
                          nullptr, nullptr, 0) == size) {
        key.pop_back();  // the terminating zero byte
        return key;
      }
    }
  }
  // Should the locale refuse a path, its folded bytes still give it a
  // fixed place: any key function keeps the sort a total order.
  return AsciiLower(path);
}

}  // namespace vorlund
