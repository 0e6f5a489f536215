#include "scan/table_header.h"

#include <limits>

namespace vorlund {
namespace {

std::int16_t Int16At(const HeaderBytes& h, int offset) {
  return static_cast<std::int16_t>(h[offset] | (h[offset + 1] << 8));
}

std::int32_t Int32At(const HeaderBytes& h, int offset) {
  const std::uint32_t value = static_cast<std::uint32_t>(h[offset]) |
                              static_cast<std::uint32_t>(h[offset + 1]) << 8 |
                              static_cast<std::uint32_t>(h[offset + 2]) << 16 |
                              static_cast<std::uint32_t>(h[offset + 3]) << 24;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int64_t DataEnd(std::int64_t file_size, std::uint8_t last_byte) {
  if (file_size <= 0) return 0;
  return last_byte == kEndMarker ? file_size - 1 : file_size;
}

bool IsAcceptedVersion(std::uint8_t version) {
  return version == 0x03 || version == 0x30 || version == 0xF5;
}

HeaderFacts DecideHeader(const HeaderBytes& header, std::int64_t data_end,
                         IndexPresence index) {
  HeaderFacts facts;
  facts.version = header[0];
  facts.version_ok = IsAcceptedVersion(facts.version);
  if (!facts.version_ok) return facts;

  facts.stored_count = Int32At(header, kCountOffset);
  facts.header_length = Int16At(header, 8);
  facts.record_length = Int16At(header, 10);
  if (facts.record_length > 0) {
    facts.count_checked = true;
    // 64-bit throughout: for a table under 2 GiB this is the classic 32-bit
    // result, and past 2 GiB it stays right instead of wrapping. Integer
    // division truncates toward zero, so a partial last record is not counted.
    facts.computed_count =
        (data_end - facts.header_length) / facts.record_length;
    facts.count_differs = facts.computed_count != facts.stored_count;
    facts.count_writable =
        facts.computed_count >= 0 &&
        facts.computed_count <= std::numeric_limits<std::int32_t>::max();
  }

  facts.old_flags = header[kFlagsOffset];
  const bool bit_set = (facts.old_flags & kIndexFlagBit) != 0;
  // A dBASE IV production index (.mdx) sets the same bit; when one lies
  // beside the table and no .cdx does, a set bit is right as it is.
  const bool want_bit =
      index.known ? index.cdx || (bit_set && index.mdx) : bit_set;
  facts.expected_flags = static_cast<std::uint8_t>(
      (facts.old_flags & ~kIndexFlagBit) | (want_bit ? kIndexFlagBit : 0));
  facts.flags_differ = facts.expected_flags != facts.old_flags;
  return facts;
}

}  // namespace vorlund
