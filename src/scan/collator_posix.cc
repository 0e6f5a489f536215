// Collation through the C library's locales (strxfrm_l), so that the order
// follows the user's LC_COLLATE as other programs on the system do.

#include <locale.h>
#include <string.h>

#include <cstdlib>
#include <string>

#include "scan/path.h"
#include "scan/sort_paths.h"

namespace vorlund {

struct Collator::Impl {
  locale_t locale = nullptr;  // null: byte order after case folding
};

namespace {

// The collation locale the user asked for, as setlocale(LC_COLLATE, "")
// would find it, without changing the process's own locale.
std::string CollationLocaleName() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

bool IsByteOrderLocale(const std::string& name) {
  return name == "C" || name == "POSIX" || name.starts_with("C.");
}

}  // namespace

Collator::Collator() : impl_(new Impl) {
  const std::string name = CollationLocaleName();
  if (!IsByteOrderLocale(name)) {
    // A locale that is not installed falls back to byte order.
    impl_->locale = ::newlocale(LC_COLLATE_MASK, name.c_str(), nullptr);
  }
}

Collator::~Collator() {
  if (impl_->locale != nullptr) ::freelocale(impl_->locale);
  delete impl_;
}

std::string Collator::Key(std::string_view path) const {
  // Folding first makes the key ignore case even where the locale would
  // break ties by it.
  std::string folded = AsciiLower(path);
  if (impl_->locale == nullptr) return folded;
  std::string key(folded.size() * 4 + 16, '\0');
  for (;;) {
    const size_t n =
        ::strxfrm_l(key.data(), folded.c_str(), key.size(), impl_->locale);
    if (n < key.size()) {
      key.resize(n);
      return key;
    }
    key.resize(n + 1);
  }
}

}  // namespace vorlund
