// The Win32 file system on real files, and the scan over it: attributes,
// sharing, listings, identity, owners, drive-relative directory texts.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>

#include "scan/check_table.h"
#include "scan/file_system.h"
#include "scan/index_finder.h"
#include "scan/path.h"
#include "scan/scan_run.h"
#include "scan/windows_path.h"
#include "support/recorders.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/walked_tree.h"
#include "support/worked_example.h"

namespace vorlund {
namespace {

using testing::GoodTable;
using testing::ReadFileBytes;
using testing::ScratchDir;
using Lines = std::vector<std::string>;

// The attributes a user can see and set on a file in Explorer.
constexpr DWORD kVisibleAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_ARCHIVE;

DWORD AttributesOf(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  return attributes & kVisibleAttributes;
}

void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), attributes)) << path;
}

class WindowsFileSystemTest : public ::testing::Test {
 protected:
  ~WindowsFileSystemTest() override {
    // A read-only file would keep the scratch directory from going.
    for (const std::string& path : protected_) {
      ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }

  std::string Path(const std::string& name) const {
    return dir_.path() + "\\" + name;
  }
  // The file at `path`, opened through a handle on its directory, as a run
  // opens its tables.
  std::unique_ptr<File> Open(const std::string& path, bool writable,
                             Failure* failure = nullptr) {
    const std::size_t separator = path.rfind('\\');
    const std::unique_ptr<Directory> directory =
        fs_->OpenDirectory(path.substr(0, separator), failure);
    if (!directory) return nullptr;
    return directory->OpenFile(path.substr(separator + 1), writable, false,
                               failure);
  }
  FileId IdOfDirectory(const std::string& path) {
    const std::unique_ptr<Directory> directory =
        fs_->OpenDirectory(path, nullptr);
    FileInfo info;
    EXPECT_TRUE(directory && directory->Stat(&info, nullptr)) << path;
    return info.id;
  }
  // A file with `attributes` set on it (and cleared again at the end).
  std::string WriteWith(const std::string& name,
                        const std::vector<std::uint8_t>& bytes,
                        DWORD attributes) {
    const std::string path = dir_.Write(name, bytes);
    SetAttributes(path, attributes);
    protected_.push_back(path);
    return path;
  }

  ScratchDir dir_;
  std::unique_ptr<FileSystem> fs_ = NewPlatformFileSystem();
  std::vector<std::string> protected_;
};

TEST_F(WindowsFileSystemTest, StatKindsSizesAndAbsence) {
  const std::string file = dir_.Write("t.dbf", {1, 2, 3});
  dir_.MakeDir("old.dbf");
  FileInfo info;
  ASSERT_EQ(fs_->Stat(file, &info), StatStatus::kOk);
  EXPECT_EQ(info.kind, FileKind::kRegular);
  EXPECT_EQ(info.size, 3);
  EXPECT_FALSE(info.read_only);
  ASSERT_EQ(fs_->Stat(Path("old.dbf"), &info), StatStatus::kOk);
  EXPECT_EQ(info.kind, FileKind::kDirectory);
  EXPECT_EQ(fs_->Stat(Path("nowhere.dbf"), &info), StatStatus::kNotFound);
  EXPECT_EQ(fs_->Stat(Path("nowhere\\t.dbf"), &info), StatStatus::kNotFound);
  EXPECT_EQ(fs_->Stat(file + "\\below", &info), StatStatus::kNotFound);
}

// Clearing read-only must keep every other attribute: a hidden system table
// stays hidden and system after its repair. It is cleared through a handle
// opened for reading, as a repair does with a table it may not write yet.
TEST_F(WindowsFileSystemTest, ClearingReadOnlyKeepsTheOtherAttributes) {
  const DWORD cases[] = {
      FILE_ATTRIBUTE_READONLY,
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM,
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE,
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
          FILE_ATTRIBUTE_ARCHIVE,
  };
  int n = 0;
  for (const DWORD set : cases) {
    const std::string path =
        WriteWith("ro" + std::to_string(n++) + ".dbf", {0}, set);
    const DWORD before = AttributesOf(path);
    ASSERT_TRUE(before & FILE_ATTRIBUTE_READONLY) << set;
    FileInfo info;
    ASSERT_EQ(fs_->Stat(path, &info), StatStatus::kOk);
    EXPECT_TRUE(info.read_only) << set;
    std::unique_ptr<File> file = Open(path, false);
    ASSERT_NE(file, nullptr) << set;
    ASSERT_TRUE(file->ClearReadOnly()) << set;
    EXPECT_EQ(AttributesOf(path), before & ~FILE_ATTRIBUTE_READONLY) << set;
    ASSERT_TRUE(file->Stat(&info));
    EXPECT_FALSE(info.read_only) << set;
    // Nothing to clear the second time.
    EXPECT_TRUE(file->ClearReadOnly()) << set;
    EXPECT_EQ(AttributesOf(path), before & ~FILE_ATTRIBUTE_READONLY) << set;
  }
  Failure failure;
  EXPECT_EQ(Open(Path("nowhere.dbf"), false, &failure), nullptr);
  EXPECT_EQ(failure.kind, Failure::Kind::kNotFound);
}

// The undo's way back, through a handle: read-only goes on again and the
// other attributes stay.
TEST_F(WindowsFileSystemTest, SettingReadOnlyThroughAHandleKeepsTheRest) {
  const std::string path =
      WriteWith("hs.dbf", {0}, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  const DWORD before = AttributesOf(path);
  ASSERT_TRUE(Open(path, true)->SetReadOnly());
  EXPECT_EQ(AttributesOf(path), before | FILE_ATTRIBUTE_READONLY);
  FileInfo info;
  ASSERT_TRUE(Open(path, false)->Stat(&info));
  EXPECT_TRUE(info.read_only);
}

// With nothing but read-only to take away, what is left is said as NORMAL:
// zero would leave the attributes as they were.
TEST_F(WindowsFileSystemTest, ClearingTheOnlyAttributeLeavesNone) {
  const std::string path = WriteWith("ro.dbf", {0}, FILE_ATTRIBUTE_READONLY);
  SetAttributes(path, FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(Open(path, false)->ClearReadOnly());
  EXPECT_EQ(AttributesOf(path) & FILE_ATTRIBUTE_READONLY, 0u);
}

// A handle's identity is the file's: another name (a letter case) gives the
// same, another file with the same bytes does not.
TEST_F(WindowsFileSystemTest, HandleIdentityIsTheFiles) {
  const std::string path = dir_.Write("Id.dbf", {1, 2, 3});
  const std::string copy = dir_.Write("copy.dbf", {1, 2, 3});
  auto id_of = [this](const std::string& p) {
    FileInfo info;
    auto file = Open(p, false);
    EXPECT_TRUE(file && file->Stat(&info)) << p;
    EXPECT_EQ(info.size, 3);
    EXPECT_EQ(info.kind, FileKind::kRegular);
    return info.id;
  };
  const FileId id = id_of(path);
  EXPECT_NE(id, FileId{});
  EXPECT_EQ(id_of(Path("ID.DBF")), id);
  EXPECT_NE(id_of(copy), id);
  FileInfo by_name;
  ASSERT_EQ(fs_->Stat(path, &by_name), StatStatus::kOk);
  EXPECT_EQ(by_name.id, id);
}

// What a handle says of its file beside its identity: the owner, as a SID
// the running user is known by (the test made the file), and its times.
// Wine keeps no birth time of its own, so only its presence is looked at.
TEST_F(WindowsFileSystemTest, HandleNamesTheOwnerAndTheTimes) {
  const std::string path = dir_.Write("t.dbf", {1});
  // 2023-11-14 22:13:20 UTC, in 100 ns steps from 1601.
  const std::int64_t written = 133444736000000000;
  {
    HANDLE h = ::CreateFileW(SystemPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                             0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const FILETIME time{static_cast<DWORD>(written),
                        static_cast<DWORD>(written >> 32)};
    const BOOL set = ::SetFileTime(h, nullptr, nullptr, &time);
    ::CloseHandle(h);
    ASSERT_TRUE(set);
  }
  FileInfo info;
  ASSERT_TRUE(Open(path, false)->Stat(&info));
  EXPECT_TRUE(info.owner.starts_with("S-1-")) << info.owner;
  EXPECT_TRUE(fs_->IsRunningUser(info.owner)) << info.owner;
  EXPECT_EQ(info.modified_ns, 1700000000'000000000);
  EXPECT_NE(info.changed_ns, 0);
  EXPECT_NE(info.born_ns, 0);

  EXPECT_FALSE(fs_->IsRunningUser(""));
  EXPECT_FALSE(fs_->IsRunningUser("S-1-5-7"));  // the anonymous logon
}

// Repair on a hidden, system, read-only table: only offsets 4..7 and 28
// change, and of its attributes only read-only goes.
TEST_F(WindowsFileSystemTest, RepairOfAHiddenSystemReadOnlyTable) {
  const auto before = testing::WorkedExampleTable();
  const std::string path = WriteWith(
      "Ex.dbf", before,
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  const DWORD attributes = AttributesOf(path);
  testing::RecordingSink sink;
  testing::ScriptedQuestion question;

  CheckTable({*fs_, sink, question}, path, {}, Answer::kYes, true);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(AttributesOf(path), attributes);

  CheckTable({*fs_, sink, question}, path, {}, Answer::kYes, false);
  EXPECT_EQ(sink.lines.back(), testing::kWorkedExampleLine);
  testing::ExpectWorkedExampleRepaired(before, ReadFileBytes(path));
  EXPECT_EQ(AttributesOf(path), attributes & ~FILE_ATTRIBUTE_READONLY);
}

// Other programs keep full access to a table while it is open, and a table
// another program holds exclusively is reported, not waited for.
TEST_F(WindowsFileSystemTest, OpenSharesReadingAndWriting) {
  const std::string path = dir_.Write("shared.dbf", GoodTable(1));
  {
    auto ours = Open(path, true);
    ASSERT_NE(ours, nullptr);
    HANDLE theirs = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(theirs, INVALID_HANDLE_VALUE) << ::GetLastError();
    if (theirs != INVALID_HANDLE_VALUE) ::CloseHandle(theirs);
  }
  HANDLE exclusive = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(path, false), nullptr);
  testing::RecordingSink sink;
  testing::ScriptedQuestion question;
  CheckTable({*fs_, sink, question}, path, {}, Answer::kYes, true);
  EXPECT_EQ(sink.lines, Lines{"shared.dbf   - Open ERROR"});
  ::CloseHandle(exclusive);
}

TEST_F(WindowsFileSystemTest, ReadsAndWritesAtOffsets) {
  const std::string path = dir_.Write("io.dbf", {0, 1, 2, 3, 4, 5, 6, 7});
  auto file = Open(path, true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 8);
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(file->ReadAt(6, buffer, 4), 2);  // short at the end
  EXPECT_EQ(buffer[0], 6);
  EXPECT_EQ(buffer[1], 7);
  EXPECT_EQ(file->ReadAt(8, buffer, 4), 0);
  EXPECT_EQ(file->ReadAt(100, buffer, 4), 0);
  EXPECT_EQ(file->ReadAt(-1, buffer, 4), -1);
  const std::uint8_t patch[2] = {0xAA, 0xBB};
  EXPECT_EQ(file->WriteAt(3, patch, 2), 2);
  // The read after a write at another offset still reads where it is told.
  EXPECT_EQ(file->ReadAt(0, buffer, 1), 1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(file->Size(), 8);
  file.reset();
  EXPECT_EQ(ReadFileBytes(path),
            (std::vector<std::uint8_t>{0, 1, 2, 0xAA, 0xBB, 5, 6, 7}));

  auto read_only = Open(path, false);
  ASSERT_NE(read_only, nullptr);
  EXPECT_LT(read_only->WriteAt(0, patch, 2), 1);
  EXPECT_NE(read_only->failure().kind, Failure::Kind::kNone);
}

// Hidden, system, read-only and archived tables are all listed and taken;
// directories are known by their attribute, whatever their name.
TEST_F(WindowsFileSystemTest, ListingTakesFilesWhateverTheirAttributes) {
  WriteWith("hidden.dbf", {}, FILE_ATTRIBUTE_HIDDEN);
  WriteWith("system.dbf", {}, FILE_ATTRIBUTE_SYSTEM);
  WriteWith("ro.dbf", {}, FILE_ATTRIBUTE_READONLY);
  WriteWith("all.dbf", {},
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  dir_.Write("plain.txt", {});
  dir_.MakeDir("old.dbf");
  const std::string hidden_dir = dir_.MakeDir("Hid");
  SetAttributes(hidden_dir, FILE_ATTRIBUTE_HIDDEN);
  dir_.Write("Hid\\inner.dbf", {});

  DirectoryListing listing;
  ASSERT_TRUE(fs_->ListDirectory(dir_.path() + "\\", &listing));
  std::map<std::string, EntryKind> entries;
  for (const auto& e : listing.entries) entries[e.name] = e.kind;
  const EntryKind kFile = EntryKind::kFile, kDir = EntryKind::kDirectory;
  EXPECT_EQ(entries, (std::map<std::string, EntryKind>{{"hidden.dbf", kFile},
                                                       {"system.dbf", kFile},
                                                       {"ro.dbf", kFile},
                                                       {"all.dbf", kFile},
                                                       {"plain.txt", kFile},
                                                       {"old.dbf", kDir},
                                                       {"Hid", kDir}}));
  // The same without the trailing separator.
  DirectoryListing again;
  ASSERT_TRUE(fs_->ListDirectory(dir_.path(), &again));
  EXPECT_EQ(again.entries.size(), listing.entries.size());

  std::vector<std::string> tables =
      testing::WalkedTree(*fs_, dir_.path(), {.recurse = true}).tables;
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables,
            (std::vector<std::string>{Path("Hid\\inner.dbf"), Path("all.dbf"),
                                      Path("hidden.dbf"), Path("ro.dbf"),
                                      Path("system.dbf")}));

  DirectoryListing missing;
  EXPECT_FALSE(fs_->ListDirectory(Path("nowhere"), &missing));
  EXPECT_FALSE(fs_->ListDirectory(Path("plain.txt"), &missing));
}

// The identity follows the directory, not its name: another letter case or
// a detour through ".." is the same directory, a sibling is not.
TEST_F(WindowsFileSystemTest, DirectoryIdentity) {
  dir_.MakeDir("Sub\\deep");
  dir_.MakeDir("other");
  const FileId sub = IdOfDirectory(Path("Sub\\"));
  EXPECT_NE(sub, FileId{});
  EXPECT_EQ(IdOfDirectory(Path("SUB")), sub);
  EXPECT_EQ(IdOfDirectory(Path("Sub\\deep\\..")), sub);
  EXPECT_NE(IdOfDirectory(Path("other")), sub);
  EXPECT_NE(IdOfDirectory(Path("Sub\\deep")), sub);
  EXPECT_NE(IdOfDirectory(dir_.path()), sub);
}

TEST_F(WindowsFileSystemTest, IndexFoundWhateverTheLetterCase) {
  dir_.Write("UPPER.DBF", GoodTable(1));
  dir_.Write("upper.cdx", {});
  dir_.Write("Mixed.dbf", GoodTable(1));
  dir_.Write("mIXED.mDx", {});
  dir_.Write("none.dbf", GoodTable(1));
  dir_.Write("dir.dbf", GoodTable(1));
  dir_.MakeDir("DIR.CDX");
  ASSERT_TRUE(fs_->NamesIgnoreCase());
  testing::WalkedTree walked(*fs_, dir_.path());
  const struct {
    const char* table;
    bool cdx;
    bool mdx;
  } cases[] = {
      {"UPPER.DBF", true, false},
      {"Mixed.dbf", false, true},
      {"none.dbf", false, false},
      {"dir.dbf", false, false},  // a directory is not an index
  };
  for (const auto& c : cases) {
    const IndexPresence found =
        FindIndexes(walked.tree, walked.tree.Locate(Path(c.table)));
    EXPECT_EQ(found.cdx, c.cdx) << c.table;
    EXPECT_EQ(found.mdx, c.mdx) << c.table;
    EXPECT_TRUE(found.known) << c.table;
  }
}

// A working directory cannot be removed or renamed on Windows while a
// process is in it, so a hold by its path is enough to return to it.
TEST_F(WindowsFileSystemTest, HeldWorkingDirectoryIsReturnedTo) {
  const std::string before = fs_->WorkingDirectory();
  const std::string sub = dir_.MakeDir("sub");
  ASSERT_TRUE(fs_->SetWorkingDirectory(dir_.path()));
  std::unique_ptr<DirectoryHold> hold = fs_->HoldWorkingDirectory();
  const std::string held = fs_->WorkingDirectory();
  ASSERT_TRUE(fs_->SetWorkingDirectory(sub));
  const bool returned = hold != nullptr && hold->MakeWorkingDirectory();
  const std::string after = fs_->WorkingDirectory();
  ASSERT_TRUE(fs_->SetWorkingDirectory(before));

  EXPECT_TRUE(returned);
  EXPECT_EQ(after, held);
}

TEST_F(WindowsFileSystemTest, WorkingDirectoryAndFullPath) {
  const std::string before = fs_->WorkingDirectory();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(fs_->SetWorkingDirectory(dir_.path()));
  const std::string cwd = fs_->WorkingDirectory();
  const std::string drive = dir_.path().substr(0, 2);  // "C:"
  const std::string full_x = fs_->FullPath("x.dbf");
  const std::string full_dots = fs_->FullPath("a\\.\\b\\..\\c");
  const std::string full_drive_relative = fs_->FullPath(drive + "y.dbf");
  const bool missing_refused = fs_->SetWorkingDirectory(Path("nowhere"));
  ASSERT_TRUE(fs_->SetWorkingDirectory(before));

  EXPECT_EQ(AsciiLower(cwd), AsciiLower(dir_.path()));
  EXPECT_EQ(full_x, cwd + "\\x.dbf");
  EXPECT_EQ(full_dots, cwd + "\\a\\c");
  EXPECT_EQ(full_drive_relative, cwd + "\\y.dbf");
  EXPECT_FALSE(missing_refused);
  EXPECT_EQ(fs_->FullPath(""), "");
  EXPECT_EQ(fs_->FullPath("C:\\a\\..\\b"), "C:\\b");
}

// Names in any script are listed as UTF-8 and open the very file they name:
// each file holds its own number, so a name that reached another file (Ŝtock
// made Stock by a best-fit conversion) reads the wrong one.
TEST_F(WindowsFileSystemTest, NamesInEveryScriptRoundTrip) {
  const std::vector<std::string> names = {
      "Stock.dbf",
      "\u015ctock.dbf",                                   // Ŝtock
      "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1.dbf",          // Ελλάδα
      "\u041c\u043e\u0441\u043a\u0432\u0430.dbf",          // Москва
      "\u65e5\u672c.dbf",                                // 日本
      "\u0141odz.dbf",                                    // Łodz
      "M\u00fcller.dbf",                                  // Müller
      "\U0001F600.dbf",                                  // 😀
  };
  for (size_t i = 0; i < names.size(); ++i) {
    HANDLE h = ::CreateFileW(WideFromUtf8(Path(names[i]))->c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << names[i];
    const auto number = static_cast<std::uint8_t>(i);
    DWORD written = 0;
    ::WriteFile(h, &number, 1, &written, nullptr);
    ::CloseHandle(h);
  }
  DirectoryListing listing;
  ASSERT_TRUE(fs_->ListDirectory(dir_.path(), &listing));
  std::vector<std::string> listed;
  for (const DirectoryEntry& entry : listing.entries) {
    listed.push_back(entry.name);
  }
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  for (size_t i = 0; i < names.size(); ++i) {
    std::unique_ptr<File> file = Open(Path(names[i]), false);
    ASSERT_NE(file, nullptr) << names[i];
    std::uint8_t number = 0xFF;
    EXPECT_EQ(file->ReadAt(0, &number, 1), 1) << names[i];
    EXPECT_EQ(number, i) << names[i];
    FileInfo info;
    EXPECT_EQ(fs_->Stat(Path(names[i]), &info), StatStatus::kOk) << names[i];
  }
  EXPECT_EQ(fs_->FullPath(Path(names[1])), Path(names[1]));
}

// Past MAX_PATH (260 characters) a table is checked and repaired like any
// other, reached by an absolute path and by one with "." and "..".
TEST_F(WindowsFileSystemTest, PathsPastMaxPath) {
  std::string deep = dir_.path();
  for (char c : {'p', 'q', 'r', 's', 't', 'u'}) {
    deep += "\\" + std::string(50, c);
    ASSERT_TRUE(::CreateDirectoryW(SystemPath(deep).c_str(), nullptr)) << deep;
  }
  const std::string table = deep + "\\\u65e5\u672c.dbf";
  ASSERT_GT(table.size(), 300u);
  // Says 5 records, holds 3.
  const std::vector<std::uint8_t> bad =
      testing::MakeTable({.count = 5, .size = 65 + 3 * 10 + 1});
  {
    HANDLE h = ::CreateFileW(SystemPath(table).c_str(), GENERIC_WRITE, 0,
                             nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(h, bad.data(), static_cast<DWORD>(bad.size()), &written,
                nullptr);
    ::CloseHandle(h);
  }
  const std::string dotted = deep + "\\.\\..\\" + std::string(50, 'u');
  FileInfo info;
  ASSERT_EQ(fs_->Stat(table, &info), StatStatus::kOk);
  EXPECT_EQ(info.size, static_cast<std::int64_t>(bad.size()));
  ASSERT_EQ(fs_->Stat(dotted, &info), StatStatus::kOk);
  EXPECT_EQ(info.kind, FileKind::kDirectory);
  DirectoryListing listing;
  ASSERT_TRUE(fs_->ListDirectory(dotted, &listing));
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "\u65e5\u672c.dbf");

  testing::RecordingSink sink;
  testing::ScriptedQuestion question;
  testing::CountingPump pump;
  ScanInputs inputs;
  inputs.directory = dir_.path();
  inputs.recursive = true;
  inputs.report_only = false;
  RunScan(inputs, {*fs_, sink, question, pump});
  ASSERT_FALSE(sink.lines.empty());
  EXPECT_EQ(sink.lines.back(), "Checked 1 files...");
  ASSERT_EQ(sink.findings.size(), 1u);
  EXPECT_EQ(sink.findings[0].path, table);
  EXPECT_TRUE(sink.findings[0].count_written);
  std::unique_ptr<File> file = Open(table, false);
  ASSERT_NE(file, nullptr);
  std::uint8_t count[4] = {};
  ASSERT_EQ(file->ReadAt(4, count, 4), 4);
  EXPECT_EQ(count[0], 3);  // the records the file holds, not the 5 it said
}

// The scan over the real file system: headers with backslashes, hidden and
// system tables checked, and a drive-relative directory text ("C:SUB")
// resolved against the drive's working directory.
TEST_F(WindowsFileSystemTest, ScanWithADriveRelativeDirectory) {
  WriteWith("SUB\\hid.dbf", GoodTable(1, 1), FILE_ATTRIBUTE_HIDDEN);
  WriteWith("SUB\\sys.dbf", GoodTable(1, 1), FILE_ATTRIBUTE_SYSTEM);
  dir_.Write("SUB\\Deep\\a.dbf", GoodTable(1, 1));
  dir_.Write("SUB\\Deep\\A.CDX", {});
  const std::string drive = dir_.path().substr(0, 2);
  testing::RecordingSink sink;
  testing::ScriptedQuestion question;
  testing::CountingPump pump;
  ScanInputs inputs;
  inputs.directory = drive + "SUB";
  inputs.recursive = true;
  inputs.first_answer = Answer::kNoToAll;

  const std::string before = fs_->WorkingDirectory();
  ASSERT_TRUE(fs_->SetWorkingDirectory(dir_.path()));
  RunScan(inputs, {*fs_, sink, question, pump});
  ASSERT_TRUE(fs_->SetWorkingDirectory(before));

  EXPECT_EQ(
      sink.lines,
      (Lines{"============", "Directory: " + drive + "SUB\\Deep\\",
             "============", "Directory: " + drive + "SUB\\",
             "hid.dbf      UNLINKED - CDXFlag 1 s/b 0",
             "sys.dbf      UNLINKED - CDXFlag 1 s/b 0", "Checked 3 files..."}));
  ASSERT_EQ(sink.findings.size(), 3u);
  EXPECT_EQ(sink.findings[0].path, drive + "SUB\\Deep\\a.dbf");
}

}  // namespace
}  // namespace vorlund
