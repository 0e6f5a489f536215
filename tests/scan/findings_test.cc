/*
 * Tests how table findings become one report line, plus the relink question and the directory
 * line. LineCases builds named findings from Valid and changes a few fields in each.
 * ReportLineTest then checks each case's ReportLine output against its expected text. The expected
 * lines show the format: the base name lower-cased and padded to twelve columns, then the segments
 * in a fixed order.
 */
#include "scan/findings.h"

#include <gtest/gtest.h>

#include "support/platform_path.h"

namespace vorlund {
namespace {

using testing::P;

// Paths are given with '/' and stored in the platform's form.
TableFindings Valid(std::string path) {
  // Starts from a header that was read and has an accepted version, so no INVALID segment is
  // printed unless a case turns version_ok off.
  TableFindings f;
  f.path = P(std::move(path));
  f.header_read = true;
  f.header.version = 0x03;
  f.header.version_ok = true;
  return f;
}

struct LineCase {
  const char* name;
  TableFindings findings;
  const char* line;
};

std::vector<LineCase> LineCases() {
  std::vector<LineCase> cases;
  auto add = [&](const char* name, TableFindings f, const char* line) {
    cases.push_back({name, std::move(f), line});
  };
  // A table with nothing to report gives an empty line, not just its name.
  add("nothing", Valid("d/clean.dbf"), "");
  {
    TableFindings f = Valid("d/RO.DBF");
    f.read_only = true;
    // "ro.dbf" is six characters, so six spaces pad it to twelve, and " R/O" follows.
    add("read_only_lower_cased", f, "ro.dbf       R/O");
  }
  {
    TableFindings f = Valid("d/bad.dbf");
    f.header.version = 0x8B;
    f.header.version_ok = false;
    f.header.count_checked = true;  // must not print past an invalid version
    f.header.count_differs = true;
    f.flag_label = FlagLabel::kUnlinked;
    // With an invalid version, the first byte is printed as upper-case hex. The count and flag
    // segments are left out, even though they are set.
    add("invalid_hex_upper", f, "bad.dbf      INVALID .DBF - 8B first byte");
  }
  {
    TableFindings f = Valid("empty.dbf");
    f.header.version = 0;
    f.header.version_ok = false;
    f.read_only = true;
    // A zero byte prints as "0" with no leading zero, and R/O still comes before INVALID.
    add("invalid_zero", f, "empty.dbf    R/O INVALID .DBF - 0 first byte");
  }
  {
    TableFindings f = Valid("x/all.dbf");
    f.read_only = true;
    f.header.count_checked = true;
    f.header.count_differs = true;
    f.header.stored_count = 100;
    f.header.computed_count = 101;
    f.header.old_flags = 2;
    f.header.expected_flags = 3;
    f.flag_label = FlagLabel::kRelinked;
    f.write_error = true;
    // Every segment is set here to pin their order: R/O, Recs, flag label, Write ERROR.
    add("segment_order", f,
        "all.dbf      R/O Recs is 100, s/b 101 RE-LINKED - CDXFlag 2 s/b 3"
        " - Write ERROR");
  }
  {
    TableFindings f = Valid("x/u.dbf");
    f.header.old_flags = 3;
    f.header.expected_flags = 2;
    f.flag_label = FlagLabel::kUnlinked;
    add("unlinked", f, "u.dbf        UNLINKED - CDXFlag 3 s/b 2");
  }
  {
    TableFindings f = Valid("x/neg.dbf");
    f.header.count_checked = true;
    f.header.count_differs = true;
    f.header.stored_count = -1;
    // 5 << 30 is 5368709120, beyond 32 bits, and it must print in full.
    f.header.computed_count = 5LL << 30;
    add("big_and_negative_numbers", f,
        "neg.dbf      Recs is -1, s/b 5368709120");
  }
  {
    TableFindings f;
    f.path = P("a/locked.dbf");
    f.read_only = true;
    f.open_error = true;
    // header_read stays false here, so only R/O and the open error appear.
    add("open_error_after_ro", f, "locked.dbf   R/O - Open ERROR");
  }
  {
    TableFindings f;
    f.path = P("a/gone.dbf");
    f.not_found = true;
    f.read_only = true;  // nothing else is said of a missing table
    add("not_found_alone", f, "gone.dbf     Not Found!");
  }
  {
    TableFindings f = Valid("a/a_very_long_name.dbf");
    f.read_only = true;
    // A name longer than twelve is kept whole, followed by a single space.
    add("long_name_not_cut", f, "a_very_long_name.dbf R/O");
  }
  {
    TableFindings f = Valid("twelve__.dbf");
    f.read_only = true;
    add("exactly_twelve", f, "twelve__.dbf R/O");
  }
  {
    TableFindings f = Valid("a/new\nline\x01.dbf");
    f.read_only = true;
    // Each control character becomes one '?'.
    add("control_characters", f, "new?line?.dbf R/O");
  }
  {
    TableFindings f = Valid("a/\xC3\x89T\xE9.DBF");
    f.read_only = true;
    // Padding counts bytes: eight bytes of name plus five spaces make thirteen. Only ASCII letters
    // are lower-cased.
    add("non_ascii_bytes_kept", f, "\xC3\x89t\xE9.dbf     R/O");
  }
  {
    TableFindings f = Valid("a/grow.dbf");
    f.header.count_checked = true;
    f.header.count_differs = true;
    f.header.stored_count = 1;
    f.header.computed_count = 2;
    f.size_changed = true;
    add("size_changed", f, "grow.dbf     Recs is 1, s/b 2 - Size CHANGED");
  }
  return cases;
}

class ReportLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReportLineTest, FormatsLine) {
  EXPECT_EQ(ReportLine(GetParam().findings), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportLineTest,
                         ::testing::ValuesIn(LineCases()),
                         [](const auto& info) { return info.param.name; });

TEST(RelinkQuestionTest, NamesTableAndIndexUpperCased) {
  // Directories are dropped and the name is upper-cased. The index name swaps the extension for
  // .CDX, and the two sentences are joined by CRLF.
  EXPECT_EQ(RelinkQuestion(P("dir/sub/Orders.dbf")),
            "File ORDERS.DBF has index ORDERS.CDX that is not 'linked' in the"
            " .DBF\r\nShould I 're-link' them?");
  // A name without a dot gets the extension appended.
  EXPECT_EQ(RelinkQuestion("noext"),
            "File NOEXT has index NOEXT.CDX that is not 'linked' in the"
            " .DBF\r\nShould I 're-link' them?");
}

TEST(DirectoryLineTest, ShowsControlCharactersAsQuestionMarks) {
  EXPECT_EQ(DirectoryLine("a/b\tc/"), "Directory: a/b?c/");
  EXPECT_EQ(DirectoryLine(""), "Directory: ");
}

}  // namespace
}  // namespace vorlund
