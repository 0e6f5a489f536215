// Properties over many random headers, sizes, modes, answers and faults,
// from a fixed seed so that every run checks the same cases:
//  - a line's segments always come in their fixed order;
//  - a table repaired with Yes answers has no count or flag left to fix at
//    its next check, unless a write failed or the count cannot be written;
//  - report-only mode never changes a byte, a mode bit or a time.

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <map>
#include <random>
#include <string_view>

#include "scan/check_table.h"
#include "scan/findings.h"
#include "scan/path.h"
#include "scan/scan_run.h"
#include "support/fake_file_system.h"
#include "support/recorders.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::FakeFileSystem;
using Op = FakeFileSystem::Op;

constexpr std::uint32_t kSeed = 20240611;

class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  int Int(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine_);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  template <typename T>
  T Pick(std::initializer_list<T> items) {
    return items.begin()[Int(0, static_cast<int>(items.size()) - 1)];
  }

 private:
  std::mt19937 engine_;
};

// A table as a damaged one might be: mostly plausible headers, with every
// field now and then anything at all, and sizes down to nothing.
std::vector<std::uint8_t> RandomTable(Random& r) {
  testing::TableLayout t;
  t.version = r.Chance(0.85) ? r.Pick<std::uint8_t>({0x03, 0x30, 0xF5})
                             : static_cast<std::uint8_t>(r.Int(0, 255));
  t.header_length = static_cast<std::int16_t>(
      r.Chance(0.8) ? r.Int(0, 300) : r.Int(-32768, 32767));
  t.record_length = static_cast<std::int16_t>(
      r.Chance(0.8) ? r.Int(1, 120)
                    : r.Pick({0, -1, -32768, r.Int(-32768, 32767)}));
  t.flags =
      static_cast<std::uint8_t>(r.Chance(0.7) ? r.Int(0, 3) : r.Int(0, 255));
  t.size = r.Chance(0.1) ? r.Int(0, 40) : r.Int(0, 2000);
  t.end_marker = r.Chance(0.5);
  const std::int64_t data_end =
      t.size > 0 && t.end_marker ? t.size - 1 : t.size;
  if (t.record_length > 0 && r.Chance(0.4)) {
    t.count = static_cast<std::int32_t>((data_end - t.header_length) /
                                        t.record_length);
  } else {
    t.count = r.Chance(0.5)
                  ? r.Int(-5, 200)
                  : static_cast<std::int32_t>(r.Int(INT32_MIN, INT32_MAX));
  }
  return testing::MakeTable(t);
}

// The length of the start of `text` that `pattern` matches, or npos. In a
// pattern '#' stands for a decimal number, perhaps negative, and '%' for
// one or two upper-case hexadecimal digits; everything else for itself.
size_t MatchStart(std::string_view text, std::string_view pattern) {
  size_t at = 0;
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto is_hex = [&](char c) { return is_digit(c) || (c >= 'A' && c <= 'F'); };
  for (char p : pattern) {
    if (p == '#') {
      if (at < text.size() && text[at] == '-') ++at;
      const size_t first = at;
      while (at < text.size() && is_digit(text[at])) ++at;
      if (at == first) return std::string_view::npos;
    } else if (p == '%') {
      const size_t first = at;
      while (at < text.size() && at - first < 2 && is_hex(text[at])) ++at;
      if (at == first) return std::string_view::npos;
    } else if (at < text.size() && text[at] == p) {
      ++at;
    } else {
      return std::string_view::npos;
    }
  }
  return at;
}

// The findings text must be made of these segments, in this order, each at
// most once; " Not Found!" stands alone.
void ExpectSegmentsInOrder(const std::string& text) {
  static const std::vector<std::vector<std::string_view>> kSegments = {
      {" R/O"},
      {" INVALID .DBF - % first byte"},
      {" Recs is #, s/b #"},
      {" RE-LINKED - CDXFlag # s/b #", " UNLINKED - CDXFlag # s/b #"},
      {" - Open ERROR"},
      {" - Read ERROR"},
      {" - Size CHANGED"},
      {" - Write ERROR"},
  };
  if (text == " Not Found!") return;
  std::string_view rest = text;
  bool invalid = false, header_segment = false;
  for (size_t i = 0; i < kSegments.size() && !rest.empty(); ++i) {
    for (std::string_view pattern : kSegments[i]) {
      const size_t length = MatchStart(rest, pattern);
      if (length == std::string_view::npos) continue;
      if (i == 1) invalid = true;
      if (i == 2 || i == 3) header_segment = true;
      rest.remove_prefix(length);
      break;
    }
  }
  EXPECT_EQ(rest, "") << "out of order or unknown in \"" << text << "\"";
  EXPECT_FALSE(invalid && header_segment) << text;
}

// Answers from a script of random replies.
class RandomQuestion : public Question {
 public:
  explicit RandomQuestion(Random& r) : r_(r) {}
  Answer Ask(const std::string&) override {
    return r_.Pick({Answer::kYes, Answer::kNo, Answer::kCancel,
                    Answer::kNoToAll, Answer::kYesToAll});
  }

 private:
  Random& r_;
};

class AlwaysYes : public Question {
 public:
  Answer Ask(const std::string&) override { return Answer::kYes; }
};

void InjectRandomFault(Random& r, FakeFileSystem& fs) {
  if (r.Chance(0.7)) return;
  const int kind = r.Int(0, 8);
  if (kind == 7) {
    fs.set_short_writes(true);
  } else if (kind == 8) {
    fs.on_size = [&fs](const std::string& path) {
      fs.At(path).bytes.push_back('+');  // another program appends
    };
  } else {
    const Op op = r.Pick({Op::kStat, Op::kClearReadOnly, Op::kOpen, Op::kSize,
                          Op::kRead, Op::kWrite, Op::kList});
    fs.FailCall(op, r.Int(1, 3), r.Chance(0.3));
  }
}

// The index presence as the lookup would give it: the fake is not asked.
IndexPresence Presence(Random& r) {
  IndexPresence index;
  index.cdx = r.Chance(0.5);
  index.mdx = !index.cdx && r.Chance(0.3);
  return index;
}

TEST(HeaderPropertyTest, SegmentsAlwaysInTheirOrder) {
  Random r(kSeed);
  for (int i = 0; i < 4000; ++i) {
    FakeFileSystem fs;
    testing::RecordingSink sink;
    RandomQuestion question(r);
    const bool exists = r.Chance(0.95);
    if (exists) fs.AddFile("t.dbf", RandomTable(r), r.Chance(0.2));
    InjectRandomFault(r, fs);
    const Answer previous = r.Pick({Answer::kYes, Answer::kNo, Answer::kCancel,
                                    Answer::kNoToAll, Answer::kYesToAll});
    const IndexPresence index = Presence(r);
    const bool report_only = r.Chance(0.5);
    CheckTable({fs, sink, question}, "t.dbf", index, previous, report_only);
    ASSERT_EQ(sink.findings.size(), 1u);
    const std::string text = FindingsText(sink.findings[0]);
    SCOPED_TRACE("case " + std::to_string(i) + ": " + text);
    ExpectSegmentsInOrder(text);
    if (!text.empty()) {
      ASSERT_EQ(sink.lines.size(), 1u);
      EXPECT_EQ(sink.lines[0], "t.dbf       " + text);
    } else {
      EXPECT_TRUE(sink.lines.empty());
    }
    if (HasFailure()) break;  // one case is enough to read
  }
}

// A table repaired with Yes answers is settled: a second check finds no
// count and no flag to fix, except where the first check could not finish
// its repair (a fault, another program, a count the field cannot hold).
TEST(HeaderPropertyTest, RepairWithYesLeavesNothingToFix) {
  Random r(kSeed + 1);
  int settled = 0;
  for (int i = 0; i < 4000; ++i) {
    FakeFileSystem fs;
    const auto bytes = RandomTable(r);
    fs.AddFile("t.dbf", bytes, r.Chance(0.2));
    const bool faulty = r.Chance(0.3);
    if (faulty) InjectRandomFault(r, fs);
    const IndexPresence index = Presence(r);
    AlwaysYes yes;
    testing::RecordingSink first, second;
    CheckTable({fs, first, yes}, "t.dbf", index, Answer::kYes, false);
    const TableFindings& f = first.findings.at(0);

    FakeFileSystem again;
    again.AddFile("t.dbf", fs.At("t.dbf").bytes, fs.At("t.dbf").read_only);
    CheckTable({again, second, yes}, "t.dbf", index, Answer::kYes, false);
    const TableFindings& s = second.findings.at(0);
    SCOPED_TRACE("case " + std::to_string(i) + ": first \"" + FindingsText(f) +
                 "\", then \"" + FindingsText(s) + "\"");

    const bool unfinished = f.open_error || f.read_error || f.write_error ||
                            f.size_changed || f.not_found;
    if (unfinished) continue;
    EXPECT_FALSE(s.read_only);
    if (s.header.version_ok && s.header.count_writable) {
      EXPECT_FALSE(s.header.count_differs);
    }
    EXPECT_FALSE(s.header.flags_differ);
    EXPECT_TRUE(again.writes().empty());
    ++settled;
    if (HasFailure()) break;
  }
  // The exceptions must not swallow the property.
  EXPECT_GT(settled, 2000);
}

// The flags byte of a 29-byte file is also its last byte, and whether that
// byte is the end marker decides the count. Writing it would change the
// count the same repair has just checked, so it is refused: one repair
// leaves the table settled.
TEST(HeaderPropertyTest, FlagsByteThatEndsTheFileIsNotWritten) {
  FakeFileSystem fs;
  // Records of one byte from offset 0; flags 0x1B want bit 0 cleared, to
  // 0x1A, the end marker.
  auto bytes = testing::MakeTable({.count = 29,
                                   .header_length = 0,
                                   .record_length = 1,
                                   .size = 29,
                                   .end_marker = false});
  bytes[kFlagsOffset] = 0x1B;
  fs.AddFile("t.dbf", bytes);
  AlwaysYes yes;
  testing::RecordingSink sink;
  CheckTable({fs, sink, yes}, "t.dbf", {}, Answer::kYes, false);
  CheckTable({fs, sink, yes}, "t.dbf", {}, Answer::kYes, false);
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{
                "t.dbf        UNLINKED - CDXFlag 27 s/b 26 - Write ERROR",
                "t.dbf        UNLINKED - CDXFlag 27 s/b 26 - Write ERROR"}));
  EXPECT_EQ(fs.At("t.dbf").bytes, bytes);
}

// Report-only on the fake: not one write, not one attribute change.
TEST(HeaderPropertyTest, ReportOnlyChangesNothingOnTheFake) {
  Random r(kSeed + 2);
  for (int i = 0; i < 2000; ++i) {
    FakeFileSystem fs;
    const bool read_only = r.Chance(0.3);
    const auto bytes = RandomTable(r);
    fs.AddFile("t.dbf", bytes, read_only);
    InjectRandomFault(r, fs);
    RandomQuestion question(r);
    testing::RecordingSink sink;
    const IndexPresence index = Presence(r);
    const Answer previous = r.Pick({Answer::kYes, Answer::kYesToAll});
    CheckTable({fs, sink, question}, "t.dbf", index, previous, true);
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_TRUE(fs.write_attempts().empty());
    EXPECT_EQ(fs.calls(Op::kClearReadOnly), 0);
    EXPECT_EQ(fs.At("t.dbf").read_only, read_only);
    // The fake's appending "other program" is the only one that may touch
    // the bytes.
    const auto& now = fs.At("t.dbf").bytes;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), now.begin()));
    if (HasFailure()) break;
  }
}

// Modes and times are POSIX ones; the fake covers the rest on Windows.
#if !defined(_WIN32)
struct RealState {
  std::vector<std::uint8_t> bytes;
  mode_t mode;
  timespec mtime, ctime;
};

RealState StateOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {testing::ReadFileBytes(path), st.st_mode & 07777, st.st_mtim,
          st.st_ctim};
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Report-only and repair on real files in all sorts of modes: report-only
// leaves bytes, modes and times alone; repair with Yes leaves nothing to
// fix for a second run.
TEST(HeaderPropertyTest, RealFilesInEveryMode) {
  Random r(kSeed + 3);
  testing::ScratchDir dir;
  std::map<std::string, RealState> before;
  for (int i = 0; i < 150; ++i) {
    const std::string sub = "d" + std::to_string(i % 5) + "/";
    const std::string name = "t" + std::to_string(i) + ".dbf";
    const std::vector<std::uint8_t> bytes = RandomTable(r);
    const std::string path = dir.Write(sub + name, bytes);
    if (r.Chance(0.4))
      dir.Write(sub + AsciiUpper(ReplaceExtension(name, ".cdx")), {});
    const mode_t mode =
        r.Pick<mode_t>({0644, 0444, 0400, 0600, 0640, 0664, 0755, 0555, 0604});
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    before[path] = StateOf(path);
  }
  auto fs = NewPlatformFileSystem();
  testing::CountingPump pump;
  AlwaysYes yes;

  testing::RecordingSink report;
  RunScan({.directory = dir.path(), .recursive = true, .report_only = true},
          {*fs, report, yes, pump});
  EXPECT_EQ(report.findings.size(), before.size());
  for (const auto& [path, state] : before) {
    const RealState now = StateOf(path);
    EXPECT_EQ(now.bytes, state.bytes) << path;
    EXPECT_EQ(now.mode, state.mode) << path;
    EXPECT_TRUE(SameTime(now.mtime, state.mtime)) << path;
    EXPECT_TRUE(SameTime(now.ctime, state.ctime)) << path;
  }

  testing::RecordingSink repair, after;
  RunScan({.directory = dir.path(), .recursive = true, .report_only = false},
          {*fs, repair, yes, pump});
  RunScan({.directory = dir.path(), .recursive = true, .report_only = false},
          {*fs, after, yes, pump});
  std::map<std::string, bool> write_failed;
  for (const auto& f : repair.findings) write_failed[f.path] = f.write_error;
  for (const auto& f : after.findings) {
    SCOPED_TRACE(f.path + ": \"" + FindingsText(f) + "\"");
    EXPECT_FALSE(f.read_only);
    EXPECT_FALSE(f.open_error || f.read_error);
    // Too short to hold the field: refused the first time and again now.
    if (write_failed[f.path]) continue;
    EXPECT_FALSE(f.write_error);
    if (f.header.version_ok && f.header.count_writable) {
      EXPECT_FALSE(f.header.count_differs);
    }
    EXPECT_EQ(f.flag_label, FlagLabel::kNone);
  }
  for (const auto& [path, state] : before) {
    const RealState now = StateOf(path);
    ASSERT_EQ(now.bytes.size(), state.bytes.size()) << path;
    for (size_t i = 0; i < now.bytes.size(); ++i) {
      if ((i >= 4 && i <= 7) || i == kFlagsOffset) continue;
      EXPECT_EQ(now.bytes[i], state.bytes[i]) << path << " offset " << i;
    }
    // Only the owner's write bit may have been added.
    EXPECT_EQ(now.mode, state.mode | S_IWUSR) << path;
  }
}

#endif  // !_WIN32

}  // namespace
}  // namespace vorlund
