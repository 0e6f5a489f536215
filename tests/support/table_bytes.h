#ifndef VORLUND_TESTS_SUPPORT_TABLE_BYTES_H_
#define VORLUND_TESTS_SUPPORT_TABLE_BYTES_H_

// Builds the bytes of a small table: a 32-byte header with chosen fields,
// then data up to a chosen size, optionally ending in the 0x1A marker.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlund::testing {

struct TableLayout {
  std::uint8_t version = 0x03;
  std::int32_t count = 0;
  std::int16_t header_length = 65;
  std::int16_t record_length = 10;
  std::uint8_t flags = 0;
  // Total size in bytes; -1 means header + count records + marker.
  std::int64_t size = -1;
  bool end_marker = true;
};

std::vector<std::uint8_t> MakeTable(const TableLayout& layout);

// A table whose count is right for its size (no finding but the flag).
std::vector<std::uint8_t> GoodTable(std::int32_t records,
                                    std::uint8_t flags = 0);

std::int32_t CountAt(const std::vector<std::uint8_t>& bytes);

// The offsets at which two byte strings of the same length differ.
std::vector<std::size_t> ChangedOffsets(const std::vector<std::uint8_t>& before,
                                        const std::vector<std::uint8_t>& after);

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_TABLE_BYTES_H_
