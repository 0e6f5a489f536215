/*
 * Builds a benchmark tree's layout from a seed and turns each table into file bytes. MakeLayout
 * draws every name style, stem, version, record count and damage from one Random stream in a fixed
 * order, so equal params always give an equal layout, and any added or reordered draw changes
 * every later table. TableBytes then writes one table from its TableLayout alone.
 */
#include "tree_layout.h"

#include <cstdio>

namespace vorlund::bench {
namespace {

// Directory i (from 1) hangs under directory (i - 1) / kFanOut: directories 1 to 10 sit in the
// root, 11 to 20 under directory 1.
constexpr int kFanOut = 10;
constexpr int kHeaderLength = 65;  // header, one field descriptor, 0x0D
// The header length is 32 header bytes, 32 descriptor bytes and the terminator: 32 + 32 + 1 = 65.
constexpr int kRecordLength = 11;  // deletion flag + one 10-byte field

// SplitMix64: small, fast and the same on every platform, unlike the
// standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 <= result < bound
  int Below(int bound) { return static_cast<int>(Next() % bound); }
  bool Percent(int percent) { return Below(100) < percent; }

 private:
  std::uint64_t state_;
};

// Names come from Windows in whatever case their program chose: all upper,
// all lower or capitalised.
std::string MixedCase(Random& random, std::string text) {
  // Style 0 upper-cases every letter, 1 keeps the text, 2 upper-cases only the first character:
  // "orders7" becomes "ORDERS7", "orders7" or "Orders7".
  const int style = random.Below(3);
  for (size_t i = 0; i < text.size(); ++i) {
    char& c = text[i];
    const bool upper = style == 0 || (style == 2 && i == 0);
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

const char* const kStems[] = {"orders", "cust",   "items", "stock",
                              "inv",    "ledger", "vend",  "price"};
const std::uint8_t kGoodVersions[] = {0x03, 0x03, 0x03, 0x30, 0xF5};
const std::uint8_t kBadVersions[] = {0x8B, 0x00, 0x83, 0x43, 0xFF};

enum class Damage { kNone, kCount, kFlag, kVersion, kCountAndFlag };

// In kFew, rolls 0-1 give a wrong count, 2-3 a wrong flag and 4 a bad version (2%, 2%, 1%). In
// kAll, an indexed table rolling 1 falls through to a wrong count.
Damage PickDamage(Random& random, DamageMode mode, bool has_index) {
  switch (mode) {
    case DamageMode::kFew: {
      const int roll = random.Below(100);
      if (roll < 2) return Damage::kCount;
      if (roll < 4) return Damage::kFlag;
      if (roll < 5) return Damage::kVersion;
      return Damage::kNone;
    }
    case DamageMode::kAll: {
      // A table with an index and a clear flag would put the re-link
      // question; give such tables a wrong count instead.
      const int roll = random.Below(3);
      if (roll == 1 && !has_index) return Damage::kFlag;
      if (roll == 2) return Damage::kVersion;
      return Damage::kCount;
    }
    case DamageMode::kCountAndFlag:
      return Damage::kCountAndFlag;
  }
  return Damage::kNone;
}

// Writes the low width bytes least significant first: 0x0141 with width 2 gives 41 01.
void PutLe(std::vector<std::uint8_t>& bytes, size_t at, std::uint32_t value,
           int width) {
  for (int i = 0; i < width; ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

TreeLayout MakeLayout(const TreeParams& params) {
  TreeLayout layout;
  Random random(params.seed);
  // The root goes in first so that (i - 1) / kFanOut always names a path already pushed.
  layout.directories.push_back("");
  char name[32];
  for (int i = 1; i < params.directories; ++i) {
    std::snprintf(name, sizeof name, "dept%04d/", i);
    layout.directories.push_back(layout.directories[(i - 1) / kFanOut] +
                                 MixedCase(random, name));
  }

  layout.tables.reserve(params.tables);
  for (int i = 0; i < params.tables; ++i) {
    TableLayout t;
    // Tables go round the directories: with 10 of them, table 23 lands in directory 3.
    t.directory = i % params.directories;
    std::snprintf(name, sizeof name, "%s%d",
                  kStems[random.Below(std::size(kStems))], i);
    // Each MixedCase call draws its own style, so stem and extension may differ in case.
    t.name = MixedCase(random, name) + MixedCase(random, ".dbf");
    if (random.Percent(30)) {
      t.index_name = MixedCase(random, name) + MixedCase(random, ".cdx");
    }
    const bool has_index = !t.index_name.empty();
    t.version = kGoodVersions[random.Below(std::size(kGoodVersions))];
    t.records = random.Below(6);
    t.stored_count = t.records;
    // The flag is 1 exactly when an index exists; flag damage inverts it.
    t.flags = has_index ? 1 : 0;

    const Damage damage = PickDamage(random, params.mode, has_index);
    if (damage == Damage::kCount || damage == Damage::kCountAndFlag) {
      // A damaged count is always 1 to 50 above the real record count.
      t.stored_count = t.records + 1 + random.Below(50);
    }
    if (damage == Damage::kFlag || damage == Damage::kCountAndFlag) {
      t.flags = has_index ? 0 : 1;
    }
    if (damage == Damage::kVersion) {
      t.version = kBadVersions[random.Below(std::size(kBadVersions))];
    }
    layout.tables.push_back(std::move(t));
  }
  return layout;
}

std::vector<std::uint8_t> TableBytes(const TableLayout& t) {
  // Three records give 65 + 3 * 11 + 1 = 99 bytes, the last one the end marker.
  std::vector<std::uint8_t> bytes(kHeaderLength + t.records * kRecordLength + 1,
                                  0);
  bytes[0] = t.version;
  bytes[1] = 124;  // last update 2024-01-15
  bytes[2] = 1;
  bytes[3] = 15;
  PutLe(bytes, 4, static_cast<std::uint32_t>(t.stored_count), 4);
  PutLe(bytes, 8, kHeaderLength, 2);
  PutLe(bytes, 10, kRecordLength, 2);
  bytes[28] = t.flags;
  bytes[29] = 0x03;  // code page 1252

  // Field descriptor: NAME, character, 10 bytes wide.
  const char field[] = "NAME";
  // The loop stops before the string's terminator; the rest of the name area stays zero from
  // construction.
  for (size_t i = 0; i + 1 < sizeof field; ++i) bytes[32 + i] = field[i];
  bytes[32 + 11] = 'C';
  bytes[32 + 16] = kRecordLength - 1;
  bytes[kHeaderLength - 1] = 0x0D;

  // Each record is a blank deletion flag then letters shifted by its index: record 0 holds
  // "BCDEFGHIJK".
  for (int r = 0; r < t.records; ++r) {
    const size_t at = kHeaderLength + r * kRecordLength;
    bytes[at] = ' ';
    for (int i = 1; i < kRecordLength; ++i) {
      bytes[at + i] = static_cast<std::uint8_t>('A' + (r + i) % 26);
    }
  }
  bytes.back() = 0x1A;
  return bytes;
}

}  // namespace vorlund::bench
