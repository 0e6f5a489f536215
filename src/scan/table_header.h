#ifndef VORLUND_SCAN_TABLE_HEADER_H_
#define VORLUND_SCAN_TABLE_HEADER_H_

// The header decision: what a table's 32 header bytes, its size and its
// neighbouring index files say about it. Pure; it never touches a file.

#include <array>
#include <cstdint>

namespace vorlund {

inline constexpr int kHeaderSize = 32;
inline constexpr std::int64_t kCountOffset = 4;
inline constexpr std::int64_t kFlagsOffset = 28;
inline constexpr std::uint8_t kEndMarker = 0x1A;
// Bit 0 of the flags byte: the table has a structural (production) index.
inline constexpr std::uint8_t kIndexFlagBit = 0x01;

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

struct IndexPresence {
  bool cdx = false;  // an index named like the table with ".cdx"
  bool mdx = false;  // a dBASE IV production index, ".mdx"
  // False when the lookup could not tell (the directory could not be read
  // at that moment): the flags byte is then neither judged nor written, as
  // a guess would unlink an index that is there.
  bool known = true;
};

struct HeaderFacts {
  std::uint8_t version = 0;
  bool version_ok = false;

  // Record count. Checked only for an accepted version and a positive record
  // length. The computed count is exact (64-bit), so it may not fit the
  // stored 32-bit field.
  std::int32_t stored_count = 0;
  std::int16_t header_length = 0;
  std::int16_t record_length = 0;
  bool count_checked = false;
  std::int64_t computed_count = 0;
  bool count_differs = false;
  // Whether computed_count may be written into the field: it is neither
  // negative (header beyond the data) nor too large for 32 bits.
  bool count_writable = false;

  // Index flag: only bit 0 is ours; the other bits (memo, database
  // container) are kept as they are.
  std::uint8_t old_flags = 0;
  std::uint8_t expected_flags = 0;
  bool flags_differ = false;
};

// Bytes of record data: the file's size, less a final end marker.
std::int64_t DataEnd(std::int64_t file_size, std::uint8_t last_byte);

// The version bytes this program accepts: 0x03, 0x30 and 0xF5.
bool IsAcceptedVersion(std::uint8_t version);

HeaderFacts DecideHeader(const HeaderBytes& header, std::int64_t data_end,
                         IndexPresence index);

}  // namespace vorlund

#endif  // VORLUND_SCAN_TABLE_HEADER_H_
