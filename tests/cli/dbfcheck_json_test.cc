// dbfcheck --format=json end to end: the document parses, lists every table
// checked, and agrees with the text lines of the same run, table by table.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "cli/json_report.h"
#include "cli/text_from_json.h"
#include "scan/path.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/unprivileged.h"

namespace vorlund {
namespace {

using cli::Json;
using testing::MakeTable;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::ScratchDir;

// The name's bytes are not valid UTF-8, and the test that lists every table expects it back byte
// for byte; PathOf recovers it from "path_hex" whenever the table's object carries that key.
const char kOddName[] = "caf\xE9.dbf";  // Latin-1, not UTF-8

// A tree with every finding a real disk can show.
std::string MakeTree(ScratchDir& dir) {
  dir.Write("top/good.dbf", testing::GoodTable(3));
  dir.Write("top/count.dbf", MakeTable({.count = 1, .size = 65 + 40 + 1}));
  const std::string ro = dir.Write("top/ro.dbf", testing::GoodTable(2));
  ::chmod(ro.c_str(), 0444);
  dir.Write("top/bad.dbf", MakeTable({.version = 0x8B}));
  dir.Write("top/empty.dbf", {});
  dir.Write("top/neg.dbf", MakeTable({.header_length = 200, .size = 100}));
  dir.Write(std::string("top/") + kOddName,
            MakeTable({.count = 9, .size = 65 + 70 + 1}));
  dir.Write("top/sub/link.dbf", testing::GoodTable(1, 0x02));
  dir.Write("top/sub/LINK.CDX", {});
  dir.Write("top/sub/unlink.dbf", testing::GoodTable(1, 0x01));
  dir.Write("top/sub/zero.dbf",
            MakeTable({.count = 5, .record_length = 0, .size = 90}));
  const std::string top = dir.path() + "/top";
  // EXPECT rather than ASSERT here: gtest's ASSERT macros return from the enclosing function,
  // which they can only do in a function returning void, and MakeTree returns the path.
  EXPECT_EQ(::mkfifo((top + "/fifo.dbf").c_str(), 0644), 0);
  EXPECT_EQ(::symlink("nowhere", (top + "/gone.dbf").c_str()), 0);
  return top;
}
// Every entry MakeTree makes under top: ten regular tables, the FIFO and the dangling link, so the
// non-regular entries count as checked too; this must change with any entry added to or removed
// from the tree.
constexpr int kTablesInTree = 12;

// Keeps only the per-table lines of a text report, dropping the separator, the "Directory: "
// headers and the closing "Checked" line. Only text ending in a newline is taken, so
// "a\n============\nb" yields just {"a"}.
std::vector<std::string> TableLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line != "============" && !line.starts_with("Directory: ") &&
        !line.starts_with("Checked ")) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Two hex digits per byte, so "4142" becomes "AB"; a lone trailing digit is ignored by the i + 1
// bound, and a pair that is not hex makes std::stoi throw.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string PathOf(const Json& table) {
  return table.contains("path_hex")
             ? FromHex(table["path_hex"].get<std::string>())
             : table["path"].get<std::string>();
}

// The text run's table lines, in order, are the JSON tables that have
// findings, and each line says no more and no less than its object.
void ExpectAgreement(const testing::ProgramResult& text,
                     const testing::ProgramResult& json) {
  EXPECT_EQ(text.status, json.status);
  Json doc;
  // ASSERT leaves the function on a parse failure, so nothing below reads an empty document.
  ASSERT_NO_THROW(doc = Json::parse(json.out)) << json.out;
  const std::vector<std::string> lines = TableLines(text.out);
  std::vector<Json> with_findings;
  // Tables with no findings must have a null "line" and rebuild to no text, since the text run
  // prints no line for them; only the tables with findings are matched to the text lines, in
  // order.
  for (const Json& t : doc.at("tables")) {
    if (t.at("findings").get<bool>()) {
      with_findings.push_back(t);
    } else {
      EXPECT_TRUE(t.at("line").is_null()) << t;
      EXPECT_EQ(testing::TextFromJson(t), "") << t;
    }
  }
  // ASSERT, because the loop below indexes both vectors by the same i.
  ASSERT_EQ(with_findings.size(), lines.size()) << text.out << json.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Json& t = with_findings[i];
    EXPECT_EQ(t.at("line"), cli::ToValidUtf8(lines[i]));
    // The line rebuilt from the object alone: the path's last part,
    // lower-cased and padded, then the findings.
    const std::string path = PathOf(t);
    // If the path has no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is
    // taken. For ".../top/Count.DBF" the name becomes "count.dbf" and is padded to "count.dbf   ";
    // a name of twelve characters or more is left unpadded.
    std::string rebuilt = AsciiLower(path.substr(path.rfind('/') + 1));
    if (rebuilt.size() < 12) rebuilt.resize(12, ' ');
    EXPECT_EQ(lines[i], rebuilt + testing::TextFromJson(t)) << t;
  }
  // The closing line of the text run must carry the same count as the document's "checked".
  EXPECT_NE(
      text.out.find("Checked " + std::to_string(doc.at("checked").get<int>()) +
                    " files...\n"),
      std::string::npos);
}

TEST(DbfcheckJsonTest, ReportAgreesWithTextAndListsEveryTable) {
  ScratchDir dir;
  const std::string top = MakeTree(dir);
  // Neither run repairs, so both see the same tree; each is started with "/" as its directory.
  const auto text = RunProgram(DBFCHECK_PATH, {"-r", "--relink=yes", top}, "/");
  const auto json = RunProgram(
      DBFCHECK_PATH, {"-r", "--relink=yes", "--format=json", top}, "/");
  // Status 1 goes with a tree that has findings, and a JSON run must write nothing to standard
  // error.
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "");
  ExpectAgreement(text, json);

  const Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["inputs"]["directory"], top);
  EXPECT_EQ(doc["inputs"]["recursive"], true);
  EXPECT_EQ(doc["inputs"]["repair"], false);
  EXPECT_EQ(doc["inputs"]["relink"], "yes");
  EXPECT_EQ(doc["checked"], kTablesInTree);
  EXPECT_EQ(doc["cancelled"], false);
  // Every table once, clean ones included, each path naming a real entry
  // (the Latin-1 name recovered byte for byte).
  std::set<std::string> paths;
  for (const Json& t : doc["tables"]) {
    const std::string path = PathOf(t);
    paths.insert(path);
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // Without --repair, nothing may be reported as changed on disk.
    for (const char* key : {"read_only_cleared", "count", "flags"}) {
      EXPECT_EQ(t["changed"][key], false) << path;  // report only
    }
  }
  EXPECT_EQ(paths.size(), static_cast<size_t>(kTablesInTree));
  EXPECT_TRUE(paths.count(top + "/" + kOddName));
  EXPECT_TRUE(paths.count(top + "/good.dbf"));
}

TEST(DbfcheckJsonTest, RepairReportsWhatChangedOnDisk) {
  // Two separate trees, because the first repair would leave nothing for the second to find.
  ScratchDir text_dir, json_dir;
  const std::string text_top = MakeTree(text_dir);
  const std::string json_top = MakeTree(json_dir);
  // The repairs run as nobody on trees handed over to nobody: they cannot
  // reach the machine's own files.
  testing::Unprivileged text_nobody(DBFCHECK_PATH, text_dir.path());
  testing::Unprivileged json_nobody(DBFCHECK_PATH, json_dir.path());
  if (!json_nobody.unavailable().empty()) {
    GTEST_SKIP() << json_nobody.unavailable();
  }
  const auto text =
      text_nobody.Run({"-r", "--repair", "--relink=yes", text_top});
  const auto json = json_nobody.Run(
      {"-r", "--repair", "--relink=yes", "--format=json", json_top});
  ExpectAgreement(text, json);

  const Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["inputs"]["repair"], true);
  for (const Json& t : doc["tables"]) {
    const std::string path = PathOf(t);
    SCOPED_TRACE(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    const Json& changed = t["changed"];
    EXPECT_EQ(changed["read_only_cleared"], name == "ro.dbf");
    EXPECT_EQ(changed["count"], name == "count.dbf" || name == kOddName);
    EXPECT_EQ(changed["flags"], name == "link.dbf" || name == "unlink.dbf");
    // A count reported as changed must be on disk as the computed value.
    if (changed["count"].get<bool>()) {
      EXPECT_EQ(testing::CountAt(ReadFileBytes(path)),
                t["count"]["computed"].get<int>());
    }
    if (changed["flags"].get<bool>()) {
      // Likewise the byte at offset 28 of a table whose flags changed must equal the expected
      // flags.
      EXPECT_EQ(ReadFileBytes(path)[28], t["flags"]["expected"].get<int>());
    }
  }
  // The negative count is reported but never written.
  EXPECT_EQ(testing::CountAt(ReadFileBytes(json_top + "/neg.dbf")), 0);
}

TEST(DbfcheckJsonTest, CancelledRunSaysSo) {
  ScratchDir dir;
  // Two tables, each with an index, so the question is asked; the reply "c" cancels at the first,
  // which leaves one table checked and listed.
  for (const char* t : {"a", "b"}) {
    dir.Write(std::string(t) + ".dbf", testing::GoodTable(1));
    dir.Write(std::string(t) + ".cdx", {});
  }
  const auto json = RunProgram(
      DBFCHECK_PATH, {"--relink=ask", "--format=json", dir.path()}, "/", "c\n");
  const Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["cancelled"], true);
  EXPECT_EQ(doc["checked"], 1);
  ASSERT_EQ(doc["tables"].size(), 1u);
  // Cancelled: the flag is neither reported nor written.
  EXPECT_EQ(doc["tables"][0]["flags"]["label"], nullptr);
  // A cancelled report-only run exits 0, and the question still goes to standard error in JSON
  // mode.
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.err.find("Should I 're-link' them?"), std::string::npos);
}

TEST(DbfcheckJsonTest, InputsSayWhetherLinksAreFollowed) {
  ScratchDir dir;
  dir.Write("a.dbf", testing::GoodTable(2));
  // -L and --follow both turn following on, whatever their place among the other options.
  for (const auto& [args, follow] :
       {std::pair<std::vector<std::string>, bool>{{"-r"}, false},
        {{"-r", "-L"}, true},
        {{"--follow", "-r"}, true}}) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--format=json", dir.path()});
    const auto r = RunProgram(DBFCHECK_PATH, all, "/");
    EXPECT_EQ(r.status, 0) << r.err;
    // args.back() names the case in a failure message, since the three cases share this check.
    EXPECT_EQ(Json::parse(r.out)["inputs"]["follow"], follow) << args.back();
  }
}

TEST(DbfcheckJsonTest, CleanTreeExitsZeroAndUnknownFormatIsAUsageError) {
  ScratchDir dir;
  dir.Write("a.dbf", testing::GoodTable(2));
  const auto clean =
      RunProgram(DBFCHECK_PATH, {"--format=json", dir.path()}, "/");
  EXPECT_EQ(clean.status, 0);
  const Json doc = Json::parse(clean.out);
  ASSERT_EQ(doc["tables"].size(), 1u);
  EXPECT_EQ(doc["tables"][0]["findings"], false);
  const auto text =
      RunProgram(DBFCHECK_PATH, {"--format=text", dir.path()}, "/");
  // A clean tree in text mode prints no table lines, only the closing count.
  EXPECT_EQ(text.out, "Checked 1 files...\n");
  // An unknown format is a usage error: status 2 and nothing on standard output.
  const auto bad = RunProgram(DBFCHECK_PATH, {"--format=xml", dir.path()}, "/");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
}

}  // namespace
}  // namespace vorlund
