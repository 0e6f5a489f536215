/*
 * Builds table images: a patterned body overwritten with a 32-byte header that stores the count
 * and lengths little-endian, and a last byte set to the end marker or kept off it. CountAt reads
 * the count back from the same offsets, and ChangedOffsets compares two images.
 */
#include "support/table_bytes.h"

#include <cstddef>

namespace vorlund::testing {

std::vector<std::uint8_t> MakeTable(const TableLayout& layout) {
  std::int64_t size = layout.size;
  if (size < 0) {
    // With the defaults and a count of 3, the size is 65 + 3 * 10 + 1 = 96 bytes.
    size = layout.header_length +
           static_cast<std::int64_t>(layout.count) * layout.record_length +
           (layout.end_marker ? 1 : 0);
  }
  // Data in a recognisable pattern, so that stray writes show.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
  }
  std::uint8_t header[32] = {};
  header[0] = layout.version;
  for (int i = 0; i < 4; ++i)
    header[4 + i] = static_cast<std::uint8_t>(layout.count >> (8 * i));
  header[8] = static_cast<std::uint8_t>(layout.header_length);
  header[9] = static_cast<std::uint8_t>(layout.header_length >> 8);
  header[10] = static_cast<std::uint8_t>(layout.record_length);
  header[11] = static_cast<std::uint8_t>(layout.record_length >> 8);
  header[28] = layout.flags;
  // A table shorter than 32 bytes gets only as much of the header as fits.
  for (std::size_t i = 0; i < 32 && i < bytes.size(); ++i) bytes[i] = header[i];
  if (!bytes.empty()) {
    if (layout.end_marker) {
      bytes.back() = 0x1A;
    } else if (bytes.size() > 32 && bytes.back() == 0x1A) {
      bytes.back() = 0x1B;
    }
  }
  return bytes;
}

std::vector<std::uint8_t> GoodTable(std::int32_t records, std::uint8_t flags) {
  return MakeTable({.count = records, .flags = flags});
}

std::int32_t CountAt(const std::vector<std::uint8_t>& b) {
  // b[7] is widened to unsigned before the 24-bit shift so the shift cannot overflow int. The
  // vector needs at least 8 bytes.
  return static_cast<std::int32_t>(b[4] | b[5] << 8 | b[6] << 16 |
                                   static_cast<std::uint32_t>(b[7]) << 24);
}

std::vector<std::size_t> ChangedOffsets(
    const std::vector<std::uint8_t>& before,
    const std::vector<std::uint8_t>& after) {
  std::vector<std::size_t> changed;
  // Only the common length is compared, so extra bytes in the longer vector are ignored.
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (before[i] != after[i]) changed.push_back(i);
  }
  return changed;
}

}  // namespace vorlund::testing
