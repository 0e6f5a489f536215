// Tables of 2 GiB and more, as sparse files on the real file system: the
// count must be right at any size, and a count the 32-bit field cannot hold
// is reported but never written. Each file holds only its header and its
// last byte on disk, so the suite's disk use stays a few blocks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scan/check_table.h"
#include "scan/file_system.h"
#include "support/recorders.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::ScratchDir;

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
constexpr std::int64_t k2GiB = std::int64_t{1} << 31;

struct SparseTable {
  std::int32_t count;
  std::int16_t header_length;
  std::int16_t record_length;
  std::int64_t size;
  bool end_marker;
};

// What a test looks at afterwards: the header and the last byte.
struct Ends {
  std::vector<std::uint8_t> header;
  std::uint8_t last = 0;
  std::int64_t size = -1;
  std::int64_t allocated = -1;  // bytes of disk in use
};

class LargeTableTest : public ::testing::Test {
 protected:
  // Sparse files are a property of the file system; where it refuses them
  // (or fills the holes in) these tables would cost gigabytes of disk.
  void SetUp() override {
    const std::string probe = dir_.path() + "/probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << probe << ": " << std::strerror(errno);
    struct stat st;
    const bool sparse = ::ftruncate(fd, 5 * kGiB) == 0 &&
                        ::fstat(fd, &st) == 0 && st.st_blocks * 512 < (1 << 20);
    ::close(fd);
    ::unlink(probe.c_str());
    if (!sparse) GTEST_SKIP() << "the file system refuses sparse files";
  }

  // A sparse table: its header and its last byte written, a hole between.
  std::string Make(const std::string& name, const SparseTable& t) {
    const std::string path = dir_.path() + "/" + name;
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    const auto header = testing::MakeTable({.count = t.count,
                                            .header_length = t.header_length,
                                            .record_length = t.record_length,
                                            .size = 32,
                                            .end_marker = false});
    const std::uint8_t last = t.end_marker ? 0x1A : 0x20;
    EXPECT_EQ(::ftruncate(fd, t.size), 0) << std::strerror(errno);
    EXPECT_EQ(::pwrite(fd, header.data(), 32, 0), 32);
    EXPECT_EQ(::pwrite(fd, &last, 1, t.size - 1), 1);
    ::close(fd);
    return path;
  }

  static Ends ReadEnds(const std::string& path) {
    Ends e;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return e;
    e.header.resize(32);
    struct stat st;
    if (::pread(fd, e.header.data(), 32, 0) != 32 || ::fstat(fd, &st) != 0 ||
        ::pread(fd, &e.last, 1, st.st_size - 1) != 1) {
      e.header.clear();
    } else {
      e.size = st.st_size;
      e.allocated = st.st_blocks * 512;
    }
    ::close(fd);
    return e;
  }

  std::string Check(const std::string& path, bool report_only) {
    testing::RecordingSink sink;
    testing::ScriptedQuestion question;
    CheckTable({*fs_, sink, question}, path, {}, Answer::kYes, report_only);
    EXPECT_LE(sink.lines.size(), 1u);
    if (!sink.findings.empty()) findings_ = sink.findings.back();
    return sink.lines.empty() ? "" : sink.lines[0];
  }

  ScratchDir dir_;
  std::unique_ptr<FileSystem> fs_ = NewPlatformFileSystem();
  TableFindings findings_;
};

TEST_F(LargeTableTest, ThreeGiBWithTheRightCountHasNoLine) {
  // (3 GiB - 1 marker - 65) / 100; in 32 bits the size would wrap negative.
  const std::string path =
      Make("right.dbf", {32212254, 65, 100, 3 * kGiB, /*end_marker=*/true});
  const Ends before = ReadEnds(path);
  EXPECT_EQ(Check(path, /*report_only=*/false), "");
  const Ends after = ReadEnds(path);
  EXPECT_EQ(after.header, before.header);
  EXPECT_EQ(after.last, before.last);
  EXPECT_EQ(after.size, 3 * kGiB);
}

TEST_F(LargeTableTest, ThreeGiBWithAWrongCountIsRepairedInTheCountOnly) {
  const std::string path = Make("Wrong.DBF", {5, 65, 100, 3 * kGiB, true});
  const Ends before = ReadEnds(path);

  EXPECT_EQ(Check(path, /*report_only=*/true),
            "wrong.dbf    Recs is 5, s/b 32212254");
  EXPECT_EQ(ReadEnds(path).header, before.header);

  EXPECT_EQ(Check(path, /*report_only=*/false),
            "wrong.dbf    Recs is 5, s/b 32212254");
  EXPECT_TRUE(findings_.count_written);
  const Ends after = ReadEnds(path);
  ASSERT_EQ(after.header.size(), 32u);
  for (int i = 0; i < 32; ++i) {
    if (i >= 4 && i <= 7) continue;
    EXPECT_EQ(after.header[i], before.header[i]) << "offset " << i;
  }
  EXPECT_EQ(testing::CountAt(after.header), 32212254);
  EXPECT_EQ(after.last, 0x1A);
  EXPECT_EQ(after.size, 3 * kGiB);
  EXPECT_LT(after.allocated, 1 << 20);

  EXPECT_EQ(Check(path, false), "");  // nothing left to do
}

TEST_F(LargeTableTest, FiveGiBCountBeyondTheFieldIsReportedNotWritten) {
  // Records of one byte: 5 GiB - 1 - 65 records, more than 2^31 - 1.
  const std::string path = Make("huge.dbf", {7, 65, 1, 5 * kGiB, true});
  const Ends before = ReadEnds(path);
  EXPECT_EQ(Check(path, /*report_only=*/false),
            "huge.dbf     Recs is 7, s/b 5368709054");
  EXPECT_FALSE(findings_.count_written);
  EXPECT_FALSE(findings_.write_error);
  const Ends after = ReadEnds(path);
  EXPECT_EQ(after.header, before.header);
  EXPECT_EQ(after.last, before.last);
  EXPECT_EQ(after.size, 5 * kGiB);
}

// Around 2 GiB, where 32-bit arithmetic first goes wrong. Records of one
// byte after a one-byte header put the count on the field's limit.
struct EdgeCase {
  const char* name;
  std::int64_t size;
  bool end_marker;
  std::int64_t computed;
  bool written;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const EdgeCase kEdgeCases[] = {
    {"below_2gib_marker", k2GiB - 1, true, 2147483645, true},
    {"below_2gib_no_marker", k2GiB - 1, false, 2147483646, true},
    {"at_2gib_marker", k2GiB, true, 2147483646, true},
    {"at_2gib_no_marker", k2GiB, false, 2147483647, true},
    {"above_2gib_marker", k2GiB + 1, true, 2147483647, true},
    {"above_2gib_no_marker", k2GiB + 1, false, 2147483648, false},
};

class LargeTableEdgeTest : public LargeTableTest,
                           public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(LargeTableEdgeTest, CountAtTheFieldLimit) {
  const EdgeCase& c = GetParam();
  const std::string path = Make("edge.dbf", {1, 1, 1, c.size, c.end_marker});
  const Ends before = ReadEnds(path);
  EXPECT_EQ(Check(path, /*report_only=*/false),
            "edge.dbf     Recs is 1, s/b " + std::to_string(c.computed));
  EXPECT_EQ(findings_.count_written, c.written);
  EXPECT_FALSE(findings_.write_error);
  const Ends after = ReadEnds(path);
  ASSERT_EQ(after.header.size(), 32u);
  for (int i = 0; i < 32; ++i) {
    if (i >= 4 && i <= 7) continue;
    EXPECT_EQ(after.header[i], before.header[i]) << "offset " << i;
  }
  EXPECT_EQ(static_cast<std::int64_t>(testing::CountAt(after.header)),
            c.written ? c.computed : 1);
  EXPECT_EQ(after.last, before.last);
  EXPECT_EQ(after.size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeTableEdgeTest,
                         ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vorlund
