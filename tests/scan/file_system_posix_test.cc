// The POSIX file system, and repairs on real files.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "scan/check_table.h"
#include "scan/jobs.h"
#include "scan/file_system.h"
#include "scan/scan_run.h"
#include "support/recorders.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/worked_example.h"

namespace vorlund {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class PosixFileSystemTest : public ::testing::Test {
 protected:
  // The file at `path`, opened through a handle on its directory.
  std::unique_ptr<File> Open(const std::string& path, bool writable,
                             bool follow_link = false) {
    const std::size_t slash = path.rfind('/');
    const std::unique_ptr<Directory> directory =
        fs_->OpenDirectory(path.substr(0, slash), nullptr);
    if (!directory) return nullptr;
    return directory->OpenFile(path.substr(slash + 1), writable, follow_link,
                               nullptr);
  }

  ScratchDir dir_;
  std::unique_ptr<FileSystem> fs_ = NewPlatformFileSystem();
};

TEST_F(PosixFileSystemTest, StatKinds) {
  const std::string file = dir_.Write("t.dbf", {1, 2, 3});
  const std::string fifo = dir_.path() + "/f.dbf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::symlink("nowhere", (dir_.path() + "/dangling.dbf").c_str()), 0);
  FileInfo info;
  ASSERT_EQ(fs_->Stat(file, &info), StatStatus::kOk);
  EXPECT_EQ(info.kind, FileKind::kRegular);
  EXPECT_EQ(info.size, 3);
  ASSERT_EQ(fs_->Stat(fifo, &info), StatStatus::kOk);
  EXPECT_EQ(info.kind, FileKind::kOther);
  ASSERT_EQ(fs_->Stat(dir_.path(), &info), StatStatus::kOk);
  EXPECT_EQ(info.kind, FileKind::kDirectory);
  EXPECT_EQ(fs_->Stat(dir_.path() + "/dangling.dbf", &info),
            StatStatus::kNotFound);
  EXPECT_EQ(fs_->Stat(file + "/below", &info), StatStatus::kNotFound);
}

TEST_F(PosixFileSystemTest, ReadOnlyIsTheOwnerWriteBitAndClearingKeepsTheRest) {
  const std::string file = dir_.Write("ro.dbf", {0});
  ASSERT_EQ(::chmod(file.c_str(), 0454), 0);
  FileInfo info;
  ASSERT_EQ(fs_->Stat(file, &info), StatStatus::kOk);
  EXPECT_TRUE(info.read_only);
  // Cleared through a handle opened for reading, as a repair does.
  ASSERT_TRUE(Open(file, false)->ClearReadOnly());
  EXPECT_EQ(ModeOf(file), 0654u);
  // The undo's way back: only the owner's write bit goes again.
  ASSERT_TRUE(Open(file, true)->SetReadOnly());
  EXPECT_EQ(ModeOf(file), 0454u);
}

TEST_F(PosixFileSystemTest, HandleKnowsItsFileWhateverTheNameNamesNow) {
  const std::string file = dir_.Write("t.dbf", {1, 2, 3});
  const std::string other = dir_.Write("other.dbf", {4, 5, 6});
  auto handle = Open(file, true);
  ASSERT_NE(handle, nullptr);
  FileInfo opened;
  ASSERT_TRUE(handle->Stat(&opened));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(opened.id, (FileId{st.st_dev, st.st_ino}));
  EXPECT_EQ(opened.size, 3);
  EXPECT_EQ(opened.kind, FileKind::kRegular);

  // The name now leads elsewhere; the handle's file and attribute do not.
  const std::string moved = dir_.path() + "/moved.dbf";
  ASSERT_EQ(::rename(file.c_str(), moved.c_str()), 0);
  ASSERT_EQ(::symlink(other.c_str(), file.c_str()), 0);
  FileInfo now;
  ASSERT_TRUE(handle->Stat(&now));
  EXPECT_EQ(now.id, opened.id);
  const mode_t mode = ModeOf(moved), other_mode = ModeOf(other);
  ASSERT_NE(mode & S_IWUSR, 0u);
  ASSERT_TRUE(handle->SetReadOnly());
  EXPECT_EQ(ModeOf(moved), mode & ~S_IWUSR);
  EXPECT_EQ(ModeOf(other), other_mode);
  FileInfo other_info;
  ASSERT_TRUE(Open(other, false)->Stat(&other_info));
  EXPECT_NE(other_info.id, opened.id);
  // The system says where the handle's file is now.
  EXPECT_EQ(handle->Location(), moved);
  ASSERT_EQ(::unlink(moved.c_str()), 0);
  EXPECT_EQ(handle->Location(), "");  // nowhere any more
}

// A name is opened as what it is: a link there is refused unless it is to
// be followed, and then only to a regular file.
TEST_F(PosixFileSystemTest, OpensFollowLinksOnlyWhenAsked) {
  const std::string file = dir_.Write("t.dbf", {1, 2, 3});
  ASSERT_EQ(::symlink("t.dbf", (dir_.path() + "/link.dbf").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", (dir_.path() + "/null.dbf").c_str()), 0);
  dir_.MakeDir("sub");
  ASSERT_EQ(::symlink("sub", (dir_.path() + "/sublink").c_str()), 0);
  const std::unique_ptr<Directory> dir =
      fs_->OpenDirectory(dir_.path(), nullptr);
  ASSERT_NE(dir, nullptr);

  Failure failure;
  EXPECT_EQ(dir->OpenFile("link.dbf", false, false, &failure), nullptr);
  EXPECT_EQ(failure.kind, Failure::Kind::kLink);
  auto through = dir->OpenFile("link.dbf", false, true, nullptr);
  ASSERT_NE(through, nullptr);
  EXPECT_EQ(through->Size(), 3);
  EXPECT_EQ(through->Location(), file);
  // A link to a device opens nothing.
  EXPECT_EQ(dir->OpenFile("null.dbf", false, true, &failure), nullptr);
  EXPECT_EQ(failure.kind, Failure::Kind::kOther);

  EXPECT_EQ(dir->OpenDirectory("sublink", false, &failure), nullptr);
  EXPECT_EQ(failure.kind, Failure::Kind::kLink);
  EXPECT_NE(dir->OpenDirectory("sublink", true, nullptr), nullptr);
  EXPECT_NE(dir->OpenDirectory("sub", false, nullptr), nullptr);
  // Names of the directory's own only.
  for (const char* name : {"", ".", "..", "sub/../t.dbf"}) {
    EXPECT_EQ(dir->OpenFile(name, false, true, nullptr), nullptr) << name;
    EXPECT_EQ(dir->OpenDirectory(name, true, nullptr), nullptr) << name;
  }
}

TEST_F(PosixFileSystemTest, FollowLinksNamesEachLinkOfTheChain) {
  const std::string file = dir_.Write("t.dbf", {1, 2, 3});
  dir_.MakeDir("sub");
  ASSERT_EQ(::symlink("../t.dbf", (dir_.path() + "/sub/second").c_str()), 0);
  ASSERT_EQ(::symlink("sub/second", (dir_.path() + "/first").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir_.path() + "/dangling").c_str()), 0);
  const std::unique_ptr<Directory> dir =
      fs_->OpenDirectory(dir_.path(), nullptr);
  ASSERT_NE(dir, nullptr);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);

  LinkChain chain;
  ASSERT_TRUE(dir->FollowLinks("first", &chain, nullptr));
  ASSERT_EQ(chain.hops.size(), 2u);
  EXPECT_EQ(chain.hops[0].path, "first");
  EXPECT_EQ(chain.hops[1].path, "sub/second");
  EXPECT_EQ(chain.hops[0].owner, std::to_string(::geteuid()));
  EXPECT_TRUE(fs_->IsRunningUser(chain.hops[0].owner));
  EXPECT_TRUE(chain.resolved);
  EXPECT_EQ(chain.end.id, (FileId{st.st_dev, st.st_ino}));

  ASSERT_TRUE(dir->FollowLinks("t.dbf", &chain, nullptr));
  EXPECT_TRUE(chain.hops.empty());
  EXPECT_TRUE(chain.resolved);
  EXPECT_EQ(chain.end.kind, FileKind::kRegular);

  ASSERT_TRUE(dir->FollowLinks("dangling", &chain, nullptr));
  EXPECT_EQ(chain.hops.size(), 1u);
  EXPECT_FALSE(chain.resolved);
  EXPECT_FALSE(dir->FollowLinks("missing", &chain, nullptr));

  FileInfo entry;
  ASSERT_EQ(dir->StatEntry("first", &entry, nullptr), StatStatus::kOk);
  EXPECT_EQ(entry.kind, FileKind::kLink);
}

// Read-only is the owner's write bit and nothing else: the group's and
// others' bits do not count, nor do the owner's other bits.
TEST_F(PosixFileSystemTest, ReadOnlyMeansTheOwnerWriteBitAlone) {
  const struct {
    mode_t mode;
    bool read_only;
  } cases[] = {{0444, true},  {0464, true},  {0466, true}, {0044, true},
               {0644, false}, {0200, false}, {0600, false}};
  for (const auto& c : cases) {
    const std::string file = dir_.Write("t.dbf", {0});
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    FileInfo info;
    ASSERT_EQ(fs_->Stat(file, &info), StatStatus::kOk);
    EXPECT_EQ(info.read_only, c.read_only) << std::oct << c.mode;
  }
}

TEST_F(PosixFileSystemTest, ModificationTimeIsExactToTheNanosecond) {
  const std::string file = dir_.Write("t.dbf", {0});
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  FileInfo info;
  ASSERT_EQ(fs_->Stat(file, &info), StatStatus::kOk);
  EXPECT_EQ(info.modified_ns, 1700000000'123456789);
}

// The birth, where the file system keeps one, and the change time, from
// the open file: with the identity they tell a table from a copy the
// system put in its place under the same inode.
TEST_F(PosixFileSystemTest, StatGivesBirthAndChangeTimeFromTheHandle) {
  const std::string path = dir_.Write("b.dbf", {1, 2, 3});
  const std::unique_ptr<File> file = Open(path, /*writable=*/true);
  ASSERT_NE(file, nullptr);
  struct statx stx;
  ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME,
                    &stx),
            0);
  FileInfo info;
  ASSERT_TRUE(file->Stat(&info));
  const auto ns = [](const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  EXPECT_EQ(info.born_ns,
            (stx.stx_mask & STATX_BTIME) != 0 ? ns(stx.stx_btime) : 0);
  EXPECT_EQ(info.changed_ns, ns(stx.stx_ctime));
  EXPECT_EQ(info.owner, std::to_string(stx.stx_uid));
}

TEST_F(PosixFileSystemTest, OpeningAFifoNeverBlocks) {
  const std::string fifo = dir_.path() + "/f.dbf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // No writer is there: a blocking open would hang the test.
  auto file = Open(fifo, false);
  if (file) {
    std::uint8_t byte;
    EXPECT_LE(file->ReadAt(0, &byte, 1), 0);
  }
}

// Every kind a listing can give, with links told apart from what they lead
// to: a walk enters a directory link only when asked, and a link to nothing
// is not an index.
TEST_F(PosixFileSystemTest, ListingKeepsNamesAsBytesAndTellsLinksApart) {
  const std::string odd = "caf\xE9 \x01name.dbf";
  dir_.Write(odd, {});
  dir_.MakeDir("sub");
  ASSERT_EQ(::mkfifo((dir_.path() + "/fifo").c_str(), 0644), 0);
  const struct {
    const char* name;
    const char* target;
  } links[] = {
      {"link", "sub"},
      {"to_root", "/"},
      {"to_file", odd.c_str()},
      {"to_fifo", "fifo"},
      {"e.cdx", "nowhere"},
      {"loop", "loop"},
      {"through_file", "to_file/x"},
  };
  for (const auto& l : links) {
    ASSERT_EQ(::symlink(l.target, (dir_.path() + "/" + l.name).c_str()), 0)
        << l.name;
  }
  DirectoryListing listing;
  ASSERT_TRUE(fs_->ListDirectory(dir_.path() + "/", &listing));
  std::map<std::string, EntryKind> entries;
  for (const auto& e : listing.entries) entries[e.name] = e.kind;
  const EntryKind kFile = EntryKind::kFile, kDir = EntryKind::kDirectory,
                  kDirLink = EntryKind::kDirectoryLink,
                  kFileLink = EntryKind::kFileLink,
                  kSpecial = EntryKind::kSpecial,
                  kDangling = EntryKind::kDanglingLink;
  EXPECT_EQ(entries, (std::map<std::string, EntryKind>{
                         {odd, kFile},
                         {"sub", kDir},
                         {"fifo", kSpecial},
                         {"link", kDirLink},
                         {"to_root", kDirLink},
                         {"to_file", kFileLink},
                         {"to_fifo", kFileLink},
                         {"e.cdx", kDangling},
                         {"loop", kDangling},
                         {"through_file", kDangling},
                     }));
  DirectoryListing missing;
  EXPECT_FALSE(fs_->ListDirectory(dir_.path() + "/nowhere/", &missing));
}

TEST_F(PosixFileSystemTest, FullPath) {
  const std::string cwd = fs_->WorkingDirectory();
  EXPECT_EQ(fs_->FullPath(""), "");
  EXPECT_EQ(fs_->FullPath("/a/./b/../c//d"), "/a/c/d");
  EXPECT_EQ(fs_->FullPath("x"), (cwd == "/" ? "" : cwd) + "/x");
}

// The descriptors this process has open now.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir))
      count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count - 1;  // the listing's own
}

// A directory handle stays on the directory it was opened on: renamed and
// replaced since, it is still read through it.
TEST_F(PosixFileSystemTest, DirectoryHandleStaysOnItsDirectory) {
  dir_.Write("d/t.dbf", {1, 2, 3});
  const std::unique_ptr<Directory> d =
      fs_->OpenDirectory(dir_.path() + "/d", nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(
      ::rename((dir_.path() + "/d").c_str(), (dir_.path() + "/old").c_str()),
      0);
  dir_.Write("d/t.dbf", {1, 2, 3, 4, 5});
  auto file = d->OpenFile("t.dbf", false, false, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 3) << "the directory was looked up by name again";
  EXPECT_EQ(d->Location(), dir_.path() + "/old");
  // Listed again from its start.
  DirectoryListing first, second;
  ASSERT_TRUE(d->List(&first, nullptr));
  ASSERT_TRUE(d->List(&second, nullptr));
  EXPECT_EQ(first.entries.size(), 1u);
  EXPECT_EQ(second.entries.size(), 1u);
}

// A relative path is opened against the working directory of the moment;
// a handle opened before stays where it was.
TEST_F(PosixFileSystemTest, RelativeDirectoriesFollowTheWorkingDirectory) {
  dir_.Write("a/sub/t.dbf", {1});
  dir_.Write("b/sub/t.dbf", {1, 2});
  const std::string before = fs_->WorkingDirectory();
  ASSERT_TRUE(fs_->SetWorkingDirectory(dir_.path() + "/a"));
  const std::unique_ptr<DirectoryHold> hold = fs_->HoldWorkingDirectory();
  const std::unique_ptr<Directory> in_a = fs_->OpenDirectory("sub", nullptr);
  ASSERT_TRUE(fs_->SetWorkingDirectory(dir_.path() + "/b"));
  const std::unique_ptr<Directory> in_b = fs_->OpenDirectory("sub", nullptr);
  // Back by the hold, not by name.
  const bool held = hold && hold->MakeWorkingDirectory();
  const std::unique_ptr<Directory> again = fs_->OpenDirectory("sub", nullptr);
  ASSERT_TRUE(fs_->SetWorkingDirectory(before));
  ASSERT_NE(in_a, nullptr);
  ASSERT_NE(in_b, nullptr);
  ASSERT_TRUE(held);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(in_a->OpenFile("t.dbf", false, false, nullptr)->Size(), 1);
  EXPECT_EQ(in_b->OpenFile("t.dbf", false, false, nullptr)->Size(), 2);
  EXPECT_EQ(again->OpenFile("t.dbf", false, false, nullptr)->Size(), 1);
}

// A path the kernel refuses as too long stays refused by path.
TEST_F(PosixFileSystemTest, PathsPastPathMaxFailAsByPath) {
  std::string path = dir_.path();
  while (path.size() + 20 < PATH_MAX) path += "/.";
  path += "/";
  const std::string table = path + std::string(40, 't') + ".dbf";
  ASSERT_GE(table.size(), static_cast<std::size_t>(PATH_MAX));
  dir_.Write(std::string(40, 't') + ".dbf", {1});
  FileInfo info;
  EXPECT_EQ(fs_->Stat(table, &info), StatStatus::kError);
}

// Notes the most descriptors open whenever a table is opened.
class DescriptorCountingFileSystem : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<Directory> OpenDirectory(const std::string& path,
                                           Failure* failure) override {
    return Count(target().OpenDirectory(path, failure));
  }
  int most = 0;

 private:
  class CountingDirectory : public DirectoryWrapper {
   public:
    CountingDirectory(std::unique_ptr<Directory> target,
                      DescriptorCountingFileSystem& fs)
        : DirectoryWrapper(std::move(target)), fs_(fs) {}
    std::unique_ptr<Directory> OpenDirectory(std::string_view name,
                                             bool follow_link,
                                             Failure* failure) override {
      return fs_.Count(
          DirectoryWrapper::OpenDirectory(name, follow_link, failure));
    }
    std::unique_ptr<File> OpenFile(std::string_view name, bool writable,
                                   bool follow_link, Failure* failure) override {
      auto file =
          DirectoryWrapper::OpenFile(name, writable, follow_link, failure);
      fs_.most = std::max(fs_.most, OpenDescriptors());
      return file;
    }

   private:
    DescriptorCountingFileSystem& fs_;
  };
  std::unique_ptr<Directory> Count(std::unique_ptr<Directory> directory) {
    if (!directory) return nullptr;
    return std::make_unique<CountingDirectory>(std::move(directory), *this);
  }
};

// Directories by the hundred, visited in the sorted order's interleaving
// (every directory's tables come before and after its subdirectories'):
// the kept handles stay few, and none is left open after the run.
TEST_F(PosixFileSystemTest, ManyDirectoriesKeepFewDescriptorsOpen) {
  const auto table = testing::MakeTable({.count = 1, .size = 65 + 30 + 1});
  for (int i = 0; i < 300; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "d%03d/a.dbf", i);
    dir_.Write(name, table);
    std::snprintf(name, sizeof name, "d%03d/m/b.dbf", i);
    dir_.Write(name, table);
    std::snprintf(name, sizeof name, "d%03d/z.dbf", i);
    dir_.Write(name, table);
  }
  const int before = OpenDescriptors();
  for (bool report_only : {true, false}) {
    SCOPED_TRACE(report_only ? "report" : "repair");
    DescriptorCountingFileSystem counting(*fs_);
    testing::RecordingSink sink;
    testing::ScriptedQuestion question;
    testing::CountingPump pump;
    const ScanSummary summary = RunScan({.directory = dir_.path(),
                                         .recursive = true,
                                         .report_only = report_only},
                                        {counting, sink, question, pump});
    EXPECT_EQ(summary.checked, 900);
    EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(),
                         "a.dbf        Recs is 1, s/b 3"),
              300);
    // The table itself, the run's directory and the kept handles (one of
    // them perhaps let go of but still in use).
    EXPECT_LE(counting.most,
              before + 3 + static_cast<int>(KeptDirectoryCapacity()));
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// The directory chooser's way back to where the process was: a hold finds
// the directory again after it was renamed or even removed, when its path
// leads nowhere or elsewhere.
TEST_F(PosixFileSystemTest, HeldWorkingDirectoryIsFoundAfterRenameAndRemoval) {
  const std::string before = fs_->WorkingDirectory();
  struct stat held;
  const std::string start = dir_.MakeDir("start");
  ASSERT_EQ(::stat(start.c_str(), &held), 0);
  dir_.MakeDir("elsewhere");
  auto same_as_held = [&] {
    struct stat here;
    return ::stat(".", &here) == 0 && here.st_dev == held.st_dev &&
           here.st_ino == held.st_ino;
  };

  ASSERT_TRUE(fs_->SetWorkingDirectory(start));
  std::unique_ptr<DirectoryHold> hold = fs_->HoldWorkingDirectory();
  ASSERT_NE(hold, nullptr);

  // Renamed, and another directory made under the old name.
  ASSERT_TRUE(fs_->SetWorkingDirectory(dir_.path() + "/elsewhere"));
  ASSERT_EQ(::rename(start.c_str(), (dir_.path() + "/moved").c_str()), 0);
  dir_.MakeDir("start");
  EXPECT_TRUE(hold->MakeWorkingDirectory());
  EXPECT_TRUE(same_as_held());

  // Removed while the process is elsewhere.
  ASSERT_TRUE(fs_->SetWorkingDirectory(dir_.path()));
  ASSERT_EQ(::rmdir((dir_.path() + "/moved").c_str()), 0);
  EXPECT_TRUE(hold->MakeWorkingDirectory());
  EXPECT_TRUE(same_as_held());
  EXPECT_EQ(fs_->WorkingDirectory(), "");  // it has no path any more

  ASSERT_TRUE(fs_->SetWorkingDirectory(before));
}

// Repairs on real files: only offsets 4..7 and 28 may change, the size
// stays, and in report-only mode nothing changes at all.
TEST_F(PosixFileSystemTest, RepairChangesOnlyTheTwoFields) {
  const auto before = testing::WorkedExampleTable();
  const std::string path = dir_.Write("Ex.dbf", before);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  testing::RecordingSink sink;
  testing::ScriptedQuestion question;

  CheckTable({*fs_, sink, question}, path, {}, Answer::kYes, true);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(ModeOf(path), 0444u);

  CheckTable({*fs_, sink, question}, path, {}, Answer::kYes, false);
  EXPECT_EQ(sink.lines.back(), testing::kWorkedExampleLine);
  testing::ExpectWorkedExampleRepaired(before, ReadFileBytes(path));
  EXPECT_EQ(ModeOf(path), 0644u);

  // A second pass finds nothing left to do.
  sink.lines.clear();
  CheckTable({*fs_, sink, question}, path, {}, Answer::kYes, false);
  EXPECT_TRUE(sink.lines.empty());
}

}  // namespace
}  // namespace vorlund
