#include "scan/table_header.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vorlund {
namespace {

HeaderBytes Header(std::uint8_t version, std::int32_t count, std::int16_t hlen,
                   std::int16_t rlen, std::uint8_t flags) {
  HeaderBytes h{};
  h[0] = version;
  std::memcpy(&h[4], &count, 4);  // the tests run on little-endian machines
  std::memcpy(&h[8], &hlen, 2);
  std::memcpy(&h[10], &rlen, 2);
  h[28] = flags;
  return h;
}

TEST(DataEndTest, EndMarkerIsNotData) {
  EXPECT_EQ(DataEnd(1172, 0x1A), 1171);
  EXPECT_EQ(DataEnd(1172, 0x20), 1172);
  EXPECT_EQ(DataEnd(0, 0), 0);  // empty file
  EXPECT_EQ(DataEnd(1, 0x1A), 0);
}

TEST(VersionTest, OnlyThreeVersionsAreAccepted) {
  for (int v = 0; v < 256; ++v) {
    const bool expected = v == 0x03 || v == 0x30 || v == 0xF5;
    EXPECT_EQ(IsAcceptedVersion(static_cast<std::uint8_t>(v)), expected) << v;
  }
}

struct CountCase {
  const char* name;
  std::int64_t data_end;
  std::int32_t stored;
  std::int16_t header_length;
  std::int16_t record_length;
  bool checked;
  std::int64_t computed;
  bool differs;
  bool writable;
};

const CountCase kCountCases[] = {
    // (1171 - 161) / 10 = 101: the worked example.
    {"example", 1171, 100, 161, 10, true, 101, true, true},
    {"example_consistent", 1171, 101, 161, 10, true, 101, false, true},
    // A partial last record does not count (truncation).
    {"partial_record", 1170, 100, 161, 10, true, 100, false, true},
    {"record_length_zero", 1171, 5, 161, 0, false, 0, false, false},
    {"record_length_top_bit", 1171, 5, 161, -32768, false, 0, false, false},
    {"record_length_negative", 1171, 5, 161, -1, false, 0, false, false},
    // Header beyond the data: negative, reported, never written.
    {"header_past_data", 100, 0, 161, 10, true, -6, true, false},
    // -61 / 10 truncates toward zero: -6, not -7.
    {"negative_truncates_to_zero", 100, -6, 161, 10, true, -6, false, false},
    // Negative header length counts as such (sign extension).
    {"negative_header_length", 100, 0, -20, 10, true, 12, true, true},
    {"empty_data", 0, 0, 0, 1, true, 0, false, true},
    // Past 2 GiB: 64-bit arithmetic, the count fits.
    {"three_gib", 3LL << 30, 0, 32, 2, true, ((3LL << 30) - 32) / 2, true,
     true},
    // A computed count past the 32-bit field: reported, never written.
    {"count_beyond_field", 5LL << 30, 0, 32, 1, true, (5LL << 30) - 32, true,
     false},
};

class CountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountTest, ComputesCount) {
  const CountCase& c = GetParam();
  const HeaderFacts f =
      DecideHeader(Header(0x03, c.stored, c.header_length, c.record_length, 0),
                   c.data_end, {});
  EXPECT_EQ(f.stored_count, c.stored);
  EXPECT_EQ(f.count_checked, c.checked);
  if (c.checked) {
    EXPECT_EQ(f.computed_count, c.computed);
  }
  EXPECT_EQ(f.count_differs, c.differs);
  EXPECT_EQ(f.count_writable, c.writable);
}

INSTANTIATE_TEST_SUITE_P(Cases, CountTest, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return info.param.name; });

struct FlagCase {
  const char* name;
  std::uint8_t old_flags;
  bool cdx;
  bool mdx;
  std::uint8_t expected;
  bool known = true;  // whether the index lookup could be made
};

const FlagCase kFlagCases[] = {
    {"none_no_index", 0, false, false, 0},
    {"none_with_index", 0, true, false, 1},
    {"set_with_index", 1, true, false, 1},
    {"set_no_index", 1, false, false, 0},
    // Memo bit 0x02 is kept either way.
    {"memo_with_index", 2, true, false, 3},
    {"memo_and_index_bit_no_index", 3, false, false, 2},
    {"memo_and_index_bit_with_index", 3, true, false, 3},
    {"dbc_and_memo_bits", 0x06, true, false, 0x07},
    // A dBASE IV .mdx keeps a set bit; it never sets one.
    {"mdx_keeps_set_bit", 1, false, true, 1},
    {"mdx_does_not_set_bit", 0, false, true, 0},
    {"high_bits_kept", 0xF1, false, false, 0xF0},
    // A lookup that could not be made leaves the byte as it is.
    {"unknown_keeps_set_bit", 0x03, false, false, 0x03, false},
    {"unknown_keeps_clear_bit", 0x02, false, false, 0x02, false},
};

class FlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagTest, ComparesBitZeroOnly) {
  const FlagCase& c = GetParam();
  const HeaderFacts f =
      DecideHeader(Header(0x30, 0, 32, 0, c.old_flags), 32,
                   {.cdx = c.cdx, .mdx = c.mdx, .known = c.known});
  EXPECT_EQ(f.old_flags, c.old_flags);
  EXPECT_EQ(f.expected_flags, c.expected);
  EXPECT_EQ(f.flags_differ, c.expected != c.old_flags);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlagTest, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return info.param.name; });

TEST(DecideHeaderTest, InvalidVersionDecidesNothingElse) {
  const HeaderFacts f = DecideHeader(Header(0x8B, 7, 32, 1, 1), 100, {});
  EXPECT_FALSE(f.version_ok);
  EXPECT_EQ(f.version, 0x8B);
  EXPECT_FALSE(f.count_checked);
  EXPECT_FALSE(f.flags_differ);
}

}  // namespace
}  // namespace vorlund
