#include "scan/path.h"

namespace vorlund {

std::string_view WithoutSurroundingQuotes(std::string_view text) {
#if defined(_WIN32)
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
#endif
  return text;
}

std::string WithTrailingSeparator(std::string directory) {
  if (!directory.empty() && directory.back() != kSeparator) {
    directory += kSeparator;
  }
  return directory;
}

namespace {

// Index just past the directory part: 0 when the path has none.
size_t DirectoryEnd(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (EndsDirectory(path[i - 1])) return i;
  }
  return 0;
}

}  // namespace

std::string_view DirectoryPart(std::string_view path) {
  return path.substr(0, DirectoryEnd(path));
}

std::string_view FileName(std::string_view path) {
  return path.substr(DirectoryEnd(path));
}

std::string ReplaceExtension(std::string_view path,
                             std::string_view extension) {
  const size_t name_start = DirectoryEnd(path);
  const size_t dot = path.rfind('.');
  const size_t stem_end =
      (dot != std::string_view::npos && dot >= name_start) ? dot : path.size();
  // Sized once: appending to a string built from the stem would allocate
  // twice, and this runs for every table.
  std::string result;
  result.reserve(stem_end + extension.size());
  result.append(path.substr(0, stem_end));
  result.append(extension);
  return result;
}

std::string AsciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiLower(c);
  return result;
}

std::string AsciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // "*.dbf", the pattern of every run, is a suffix test; it is asked once
  // per directory entry, so it skips the general loop below.
  if (pattern.size() > 1 && pattern[0] == '*' &&
      pattern.find_first_of("*?", 1) == std::string_view::npos) {
    const std::string_view suffix = pattern.substr(1);
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
      if (AsciiLower(tail[i]) != AsciiLower(suffix[i])) return false;
    }
    return true;
  }
  // Iterative glob with single-star backtracking: linear in practice and
  // never recursive, whatever the name holds.
  size_t n = 0, p = 0;
  size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vorlund
