#ifndef VORLUND_SCAN_PATH_H_
#define VORLUND_SCAN_PATH_H_

// Table paths are byte strings in the platform's 8-bit encoding: a directory
// text (ending in a separator when non-empty) followed by a file name. These
// helpers apply the platform's rules for separators and extensions and never
// look at the disk.

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorlund {

#if defined(_WIN32)
// The longest path the wide calls take, with their \\?\ prefix.
inline constexpr std::size_t kMaxPathLength = 32767;
inline constexpr char kSeparator = '\\';
// On Windows a drive prefix ("C:") also ends a directory part.
constexpr bool EndsDirectory(char c) { return c == '\\' || c == ':'; }
#else
// Every path a run names (a directory's, a table's) stays below the
// system's limit, so that other programs can use it, however deep the
// run's handles could reach.
inline constexpr std::size_t kMaxPathLength = PATH_MAX;
inline constexpr char kSeparator = '/';
constexpr bool EndsDirectory(char c) { return c == '/'; }
#endif

// The directory text a person typed or pasted, with one pair of double
// quotes around it taken off on Windows, where Explorer's "Copy as path"
// adds them and no name can hold one. On POSIX a quote is a character of a
// name like any other, and the text stays as it is.
std::string_view WithoutSurroundingQuotes(std::string_view text);

// Appends the separator to a non-empty text that does not already end in one.
// An empty text stays empty: it stands for the working directory.
std::string WithTrailingSeparator(std::string directory);

// Everything up to and including the last directory end, or "" when none.
std::string_view DirectoryPart(std::string_view path);

// The name after the directory part.
std::string_view FileName(std::string_view path);

// The path with its extension (from the last '.' of the file name) replaced
// by `extension`, or with `extension` appended when the name has no dot.
std::string ReplaceExtension(std::string_view path, std::string_view extension);

// Case mapping touches only the ASCII letters; every other byte stays.
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// Wildcard match of `name` against `pattern` ('*' any run, '?' one byte),
// ASCII letter case ignored: "*.dbf" takes FOO.DBF and foo.Dbf alike.
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace vorlund

#endif  // VORLUND_SCAN_PATH_H_
