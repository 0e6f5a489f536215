#ifndef VORLUND_SCAN_INDEX_FINDER_H_
#define VORLUND_SCAN_INDEX_FINDER_H_

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "scan/file_system.h"
#include "scan/table_header.h"

namespace vorlund {

// Tells whether an index file lies beside a table. The tables come from
// Windows, so a name that differs only in ASCII letter case counts (FOO.CDX
// for foo.dbf). Where the platform does not ignore case itself, each
// directory is listed once per finder and later lookups are hash hits, so
// the cost per table does not grow with the size of the directory. One
// finder lives for one run: a listing is not trusted beyond it. The walk
// that found the tables hands its listings over (Remember), so that no
// directory is listed twice. Safe from several threads at once.
class IndexFinder {
 public:
  explicit IndexFinder(FileSystem& fs) : fs_(fs) {}

  // Takes the index names of `directory` (a directory part, as the table
  // paths in it begin) from a listing of it. `readable` false: the listing
  // failed, and the directory counts as one that cannot be listed.
  void Remember(const std::string& directory, const DirectoryListing& listing,
                bool readable);

  // Whether a non-directory file exists at `path`, letter case ignored.
  // Only names ending in ".cdx" or ".mdx" are remembered from listings;
  // any other name is looked up directly. Nothing when it cannot be told:
  // the directory could not be listed and no file has exactly that name,
  // or the file system could not say.
  std::optional<bool> Find(const std::string& path);

 private:
  using NameSet = std::unordered_set<std::string>;
  // With mu_ held.
  const NameSet* Listing(std::string_view directory);
  const NameSet* FindListing(std::string_view directory);
  static NameSet IndexNames(const DirectoryListing& listing);

  FileSystem& fs_;
  std::mutex mu_;  // guards everything below
  // Directory part -> the lower-cased index names in it. Directories whose
  // listing failed are remembered apart, so each is tried once.
  std::unordered_map<std::string, NameSet> listings_;
  std::unordered_set<std::string> unreadable_;
  // The directory of the previous lookup and its answer (null: unreadable).
  bool has_last_ = false;
  std::string last_directory_;
  const NameSet* last_names_ = nullptr;
};

// The index presence of the table at `path`: its ".cdx" and ".mdx" siblings,
// and whether they could be looked up.
IndexPresence FindIndexes(IndexFinder& finder, const std::string& path);

}  // namespace vorlund

#endif  // VORLUND_SCAN_INDEX_FINDER_H_
