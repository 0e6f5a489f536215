#ifndef VORLUND_BENCH_TREE_LAYOUT_H_
#define VORLUND_BENCH_TREE_LAYOUT_H_

// The layout of a generated benchmark tree, computed from a seed alone, so
// that the tree generator and the micro-benchmarks see the same names and
// every run of the benchmark measures the same tree.

#include <cstdint>
#include <string>
#include <vector>

namespace vorlund::bench {

// Which tables carry damage.
enum class DamageMode {
  kFew,          // a few percent: wrong count, wrong flag or bad version
  kAll,          // every table, with damage that never puts the question
  kCountAndFlag  // every table needs both repairs: count and flag
};

struct TreeParams {
  std::uint64_t seed = 1;
  int tables = 1000;
  int directories = 10;  // including the root
  DamageMode mode = DamageMode::kFew;
};

struct TableLayout {
  int directory = 0;       // index into TreeLayout::directories
  std::string name;        // "Orders0042.DBF"
  std::string index_name;  // "ORDERS0042.cdx", or "" when it has none
  std::uint8_t version = 0x03;
  std::int32_t records = 0;       // records actually in the file
  std::int32_t stored_count = 0;  // what the header says
  std::uint8_t flags = 0;         // byte 28
};

struct TreeLayout {
  // Directory paths relative to the root, "" for the root itself, each
  // ending in '/' otherwise; a parent always comes before its children.
  std::vector<std::string> directories;
  std::vector<TableLayout> tables;
};

// Tables go to the directories in turn, so each holds tables/directories
// (give or take one). Directories form a tree ten wide, so a thousand of them
// nest three levels deep.
TreeLayout MakeLayout(const TreeParams& params);

// A table's bytes: the 32-byte header, one field descriptor, the header
// terminator, the records and the end-of-file marker.
std::vector<std::uint8_t> TableBytes(const TableLayout& table);

}  // namespace vorlund::bench

#endif  // VORLUND_BENCH_TREE_LAYOUT_H_
