#ifndef VORLUND_TESTS_SUPPORT_WORKED_EXAMPLE_H_
#define VORLUND_TESTS_SUPPORT_WORKED_EXAMPLE_H_

// The worked example on a real file system: header 161, records of 10,
// 1,172 bytes ending in 0x1A, stored count 100 (s/b 101), flags 3 with no
// index beside it (s/b 2).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/table_bytes.h"

namespace vorlund::testing {

inline std::vector<std::uint8_t> WorkedExampleTable() {
  return MakeTable({.count = 100,
                    .header_length = 161,
                    .record_length = 10,
                    .flags = 0x03,
                    .size = 1172});
}

inline constexpr char kWorkedExampleLine[] =
    "ex.dbf       R/O Recs is 100, s/b 101 UNLINKED - CDXFlag 3 s/b 2";

// After the repair: 100 -> 101 changes byte 4 alone, 3 -> 2 is byte 28, and
// nothing else moves.
inline void ExpectWorkedExampleRepaired(
    const std::vector<std::uint8_t>& before,
    const std::vector<std::uint8_t>& after) {
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(ChangedOffsets(before, after), (std::vector<std::size_t>{4, 28}));
  EXPECT_EQ(CountAt(after), 101);
  EXPECT_EQ(after[28], 0x02);
}

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_WORKED_EXAMPLE_H_
