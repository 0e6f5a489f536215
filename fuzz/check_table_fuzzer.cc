// libFuzzer target: one table check over arbitrary bytes, sizes, modes,
// answers, faults and interference, on the in-memory file system.
//
// Input layout (missing bytes read as zero):
//   0       mode bits: 1 report only, 2 read-only, 4 .cdx beside, 8 .mdx
//           beside, 16 index lookup failed, 32 append an end marker
//   1       low nibble: previous answer; high nibble: the reply, if asked
//   2       fault: 0..6 fail that kind of call, 7 short writes, else none
//   3       which call fails (1 + low 2 bits); bit 7: and all later ones
//   4       another program: 1 appends, 2 truncates (both just before our
//           write), 3 deletes the table as we open it; else nothing
//   5..6    padding length after the content, little-endian, up to 8191
//   7       padding byte
//   8..15   a data end for the pure header decision, up to 2^62
//   16..    the file's first bytes
//
// The oracle: nothing crashes (ASan, UBSan); report-only changes nothing;
// a repair changes only offsets 4..7 and 28, each only as the findings say,
// never the file's size; the line is the findings' line; every write the
// findings claim happened in full, and every write that failed or fell
// short is reported.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "scan/check_table.h"
#include "scan/findings.h"
#include "scan/table_header.h"
#include "support/fake_file_system.h"

namespace vorlund {
namespace {

using testing::FakeFileSystem;
using Op = FakeFileSystem::Op;

#define ORACLE(condition)                                               \
  do {                                                                  \
    if (!(condition)) {                                                 \
      std::fprintf(stderr, "oracle failed: %s (line %d)\n", #condition, \
                   __LINE__);                                           \
      std::abort();                                                     \
    }                                                                   \
  } while (false)

constexpr Answer kAnswers[] = {Answer::kYes, Answer::kNo, Answer::kCancel,
                               Answer::kNoToAll, Answer::kYesToAll};

class Sink : public ResultsSink {
 public:
  void Clear() override {}
  int Append(const std::string& line) override {
    lines.push_back(line);
    return static_cast<int>(lines.size()) - 1;
  }
  void Select(int) override {}
  void ClearSelection() override {}
  void Focus() override {}
  void TableChecked(const TableFindings& f) override { findings.push_back(f); }
  std::vector<std::string> lines;
  std::vector<TableFindings> findings;
};

class Reply : public Question {
 public:
  explicit Reply(Answer answer) : answer_(answer) {}
  Answer Ask(const std::string&) override {
    ++asked;
    return answer_;
  }
  int asked = 0;

 private:
  Answer answer_;
};

std::uint8_t ByteOf(std::uint32_t value, int i) {
  return static_cast<std::uint8_t>(value >> (8 * i));
}

// The pure decision at sizes no in-memory file reaches: exact 64-bit
// arithmetic, and a count the 32-bit field cannot hold is never writable.
void CheckDecision(const std::uint8_t* data, std::size_t size,
                   std::int64_t data_end, IndexPresence index) {
  HeaderBytes header{};
  std::memcpy(header.data(), data, std::min(size, header.size()));
  const HeaderFacts h = DecideHeader(header, data_end, index);
  if (h.count_checked) {
    ORACLE(h.record_length > 0);
    ORACLE(h.computed_count == (data_end - h.header_length) / h.record_length);
    ORACLE(h.count_writable ==
           (h.computed_count >= 0 &&
            h.computed_count <= std::numeric_limits<std::int32_t>::max()));
  }
  // Only bit 0 of the flags byte is ever decided.
  ORACLE(((h.expected_flags ^ h.old_flags) & ~kIndexFlagBit) == 0);
  if (!index.known) ORACLE(!h.flags_differ);
}

}  // namespace
}  // namespace vorlund

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace vorlund;
  std::uint8_t control[16] = {};
  std::memcpy(control, data, std::min(size, sizeof control));
  const std::uint8_t* content = data + std::min(size, sizeof control);
  const std::size_t content_size = size - (content - data);

  const bool report_only = control[0] & 1;
  const bool read_only = control[0] & 2;
  IndexPresence index{.cdx = (control[0] & 4) != 0,
                      .mdx = (control[0] & 8) != 0,
                      .known = (control[0] & 16) == 0};
  const Answer previous = kAnswers[(control[1] & 15) % 5];
  const Answer reply = kAnswers[(control[1] >> 4) % 5];
  const int padding = (control[5] | control[6] << 8) & 8191;
  std::uint64_t end_bits = 0;
  std::memcpy(&end_bits, control + 8, 8);
  CheckDecision(content, content_size, static_cast<std::int64_t>(end_bits >> 2),
                index);

  std::vector<std::uint8_t> bytes(content, content + content_size);
  bytes.insert(bytes.end(), padding, control[7]);
  if (control[0] & 32) bytes.push_back(kEndMarker);

  testing::FakeFileSystem fs;
  const std::string path = "t.dbf";
  fs.AddFile(path, bytes, read_only);
  // Every kind of call of the fake, then short writes.
  constexpr int kOps = static_cast<int>(Op::kWrite) + 1;
  if (control[2] < kOps) {
    fs.FailCall(static_cast<Op>(control[2]), 1 + (control[3] & 3),
                (control[3] & 0x80) != 0);
  } else if (control[2] == kOps) {
    fs.set_short_writes(true);
  }
  // What the file holds apart from our writes: another program's changes
  // land here too.
  std::vector<std::uint8_t> theirs = bytes;
  bool gone = false;
  switch (control[4]) {
    case 1:
      fs.on_size = [&](const std::string& p) {
        fs.At(p).bytes.push_back(0x2A);
        theirs = fs.At(p).bytes;
      };
      break;
    case 2:
      fs.on_size = [&](const std::string& p) {
        fs.At(p).bytes.resize(fs.At(p).bytes.size() / 2);
        theirs = fs.At(p).bytes;
      };
      break;
    case 3:
      fs.on_open = [&](const std::string& p) {
        fs.Remove(p);
        gone = true;
      };
      break;
    default:
      break;
  }

  Sink sink;
  Reply question(reply);
  const Answer answer =
      CheckTable({fs, sink, question}, path, index, previous, report_only);

  // One call, one set of findings, at most one line, and it is theirs.
  ORACLE(sink.findings.size() == 1);
  const TableFindings& f = sink.findings[0];
  const std::string line = ReportLine(f);
  ORACLE(sink.lines.size() == (line.empty() ? 0u : 1u));
  if (!line.empty()) ORACLE(sink.lines[0] == line);
  ORACLE(question.asked <= 1);
  ORACLE(answer == (question.asked ? reply : previous));
  if (question.asked) ORACLE(index.cdx);

  if (gone) {
    ORACLE(!fs.Has(path) && (f.open_error || f.not_found) &&
           fs.write_attempts().empty());
    return 0;
  }
  const FakeFileSystem::Node& now = fs.At(path);
  ORACLE(now.bytes.size() == theirs.size());  // we never resize

  if (report_only) {
    ORACLE(fs.write_attempts().empty());
    ORACLE(fs.calls(Op::kClearReadOnly) == 0);
    ORACLE(now.read_only == read_only);
    ORACLE(now.bytes == theirs);
    return 0;
  }
  ORACLE(now.read_only == (read_only && !f.read_only_cleared));
  if (f.size_changed) ORACLE(fs.write_attempts().empty());

  // Writes: a field at its place, inside the file and short of its last
  // byte, claimed only when whole, reported when not.
  bool count_whole = false, flags_whole = false;
  for (const auto& w : fs.write_attempts()) {
    ORACLE((w.offset == kCountOffset && w.asked == 4) ||
           (w.offset == kFlagsOffset && w.asked == 1));
    ORACLE(w.offset + static_cast<std::int64_t>(w.asked) <
           static_cast<std::int64_t>(theirs.size()));
    if (w.moved != static_cast<std::int64_t>(w.asked)) {
      ORACLE(f.write_error);
    } else {
      (w.offset == kCountOffset ? count_whole : flags_whole) = true;
    }
  }
  ORACLE(f.count_written == count_whole);
  ORACLE(f.flags_written == flags_whole);

  const HeaderFacts& h = f.header;
  const auto count = static_cast<std::uint32_t>(h.computed_count);
  for (std::size_t i = 0; i < now.bytes.size(); ++i) {
    if (now.bytes[i] == theirs[i]) continue;
    if (i >= 4 && i <= 7) {
      // The count segment is in the line, and the byte is the new count's.
      ORACLE(f.header_read && h.count_checked && h.count_differs &&
             h.count_writable);
      ORACLE(line.find(" Recs is ") != std::string::npos);
      ORACLE(f.count_written || f.write_error);
      ORACLE(now.bytes[i] == ByteOf(count, static_cast<int>(i - 4)));
    } else if (i == static_cast<std::size_t>(kFlagsOffset)) {
      ORACLE(f.flag_label != FlagLabel::kNone);
      ORACLE(line.find("CDXFlag") != std::string::npos);
      ORACLE(f.flags_written || f.write_error);
      ORACLE(now.bytes[i] == h.expected_flags);
    } else {
      ORACLE(false && "a byte outside the two fields changed");
    }
  }
  if (f.count_written) {
    for (int i = 0; i < 4; ++i) ORACLE(now.bytes[4 + i] == ByteOf(count, i));
  }
  if (f.flags_written) ORACLE(now.bytes[kFlagsOffset] == h.expected_flags);
  // A label is only ever given for a change that was agreed to.
  if (f.flag_label == FlagLabel::kRelinked) {
    ORACLE(index.cdx && (question.asked ? Agrees(reply) : Agrees(previous)));
  }
  if (f.flag_label == FlagLabel::kUnlinked) ORACLE(!index.cdx);
  return 0;
}
