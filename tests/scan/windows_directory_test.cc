// The Windows directory handles. Win32 has no openat, so an entry is opened
// by a path and then checked to be the entry itself; these tests put links,
// renamed directories and other files in the way between the open of a
// directory and the open of what is in it, and check that nothing but the
// entry asked for is ever opened, and that a handle keeps to its file.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scan/file_system.h"
#include "scan/windows_path.h"
#include "support/scratch_dir.h"
#include "support/windows_links.h"

namespace vorlund {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::TestLinks;
using Bytes = std::vector<std::uint8_t>;
using Kind = Failure::Kind;

void Rename(const std::string& from, const std::string& to) {
  ASSERT_TRUE(::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                            0))
      << from << " -> " << to << ": " << ::GetLastError();
}

DWORD AttributesOf(const std::string& path) {
  return ::GetFileAttributesW(SystemPath(path).c_str());
}

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The first byte of an open file: which of several files it is.
int FirstByte(File& file) {
  std::uint8_t byte = 0;
  return file.ReadAt(0, &byte, 1) == 1 ? byte : -1;
}

class WindowsDirectoryTest : public ::testing::Test {
 protected:
  ~WindowsDirectoryTest() override {
    // A read-only file would keep the scratch directory from going.
    for (const std::string& path : read_only_) {
      ::SetFileAttributesW(SystemPath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }

  std::string Path(const std::string& relative) const {
    return relative.empty() ? dir_.path() : dir_.path() + "\\" + relative;
  }
  std::unique_ptr<Directory> OpenDir(const std::string& relative) {
    Failure failure;
    std::unique_ptr<Directory> directory =
        fs_->OpenDirectory(Path(relative), &failure);
    EXPECT_NE(directory, nullptr) << relative << ": " << failure.cause;
    return directory;
  }
  std::string WriteReadOnly(const std::string& relative, const Bytes& bytes,
                            DWORD attributes = 0) {
    const std::string path = dir_.Write(relative, bytes);
    EXPECT_TRUE(::SetFileAttributesW(SystemPath(path).c_str(),
                                     FILE_ATTRIBUTE_READONLY | attributes));
    read_only_.push_back(path);
    return path;
  }
  FileId IdOf(const std::string& relative) {
    FileInfo info;
    EXPECT_EQ(fs_->Stat(Path(relative), &info), StatStatus::kOk) << relative;
    return info.id;
  }

  ScratchDir dir_;
  // Declared after the scratch directory: its links go first.
  TestLinks links_;
  std::unique_ptr<FileSystem> fs_ = NewPlatformFileSystem();
  std::vector<std::string> read_only_;
};

// A link at a name is refused unless it is to be followed, and then it is
// followed only to what the open is for: a file, a directory, never a
// device. Another letter case of a name is that name, no link.
TEST_F(WindowsDirectoryTest, OpensFollowLinksOnlyWhenAsked) {
  const std::string file = dir_.Write("t.dbf", {1, 2, 3});
  dir_.MakeDir("sub");
  ASSERT_TRUE(links_.ToFile(Path("link.dbf"), file));
  ASSERT_TRUE(links_.ToDirectory(Path("sublink"), Path("sub")));
  ASSERT_TRUE(links_.ToFile(Path("null.dbf"), TestLinks::Device()));
  const std::unique_ptr<Directory> dir = OpenDir("");
  ASSERT_NE(dir, nullptr);

  Failure failure;
  EXPECT_EQ(dir->OpenFile("link.dbf", false, false, &failure), nullptr);
  EXPECT_EQ(failure.kind, Kind::kLink);
  const std::unique_ptr<File> through =
      dir->OpenFile("link.dbf", false, true, nullptr);
  ASSERT_NE(through, nullptr);
  EXPECT_EQ(through->Size(), 3);
  EXPECT_EQ(through->Location(), file);
  for (const bool follow : {false, true}) {
    failure = {};
    EXPECT_EQ(dir->OpenFile("null.dbf", false, follow, &failure), nullptr)
        << follow;
    EXPECT_EQ(failure.kind, follow ? Kind::kOther : Kind::kLink) << follow;
  }

  failure = {};
  EXPECT_EQ(dir->OpenDirectory("sublink", false, &failure), nullptr);
  EXPECT_EQ(failure.kind, Kind::kLink);
  const std::unique_ptr<Directory> entered =
      dir->OpenDirectory("sublink", true, nullptr);
  ASSERT_NE(entered, nullptr);
  EXPECT_EQ(entered->Location(), Path("sub"));
  EXPECT_NE(dir->OpenDirectory("sub", false, nullptr), nullptr);
  failure = {};
  EXPECT_EQ(dir->OpenDirectory("t.dbf", false, &failure), nullptr);
  EXPECT_EQ(failure.kind, Kind::kNotFound);

  const std::unique_ptr<File> upper =
      dir->OpenFile("T.DBF", false, false, &failure);
  ASSERT_NE(upper, nullptr) << failure.cause;
  EXPECT_EQ(upper->Size(), 3);
  const struct {
    const char* name;
    FileKind kind;
  } entries[] = {{"sublink", FileKind::kLink},
                 {"link.dbf", FileKind::kLink},
                 {"T.DBF", FileKind::kRegular},
                 {"sub", FileKind::kDirectory}};
  for (const auto& e : entries) {
    FileInfo info;
    ASSERT_EQ(dir->StatEntry(e.name, &info, nullptr), StatStatus::kOk)
        << e.name;
    EXPECT_EQ(info.kind, e.kind) << e.name;
  }
  FileInfo info;
  EXPECT_EQ(dir->StatEntry("nowhere", &info, &failure), StatStatus::kNotFound);

  // Names of the directory's own only.
  for (const char* name : {"", ".", "..", "sub\\..\\t.dbf", "sub/../t.dbf",
                           "t.dbf:stream", "*.dbf", "t.db?"}) {
    EXPECT_EQ(dir->OpenFile(name, false, true, nullptr), nullptr) << name;
    EXPECT_EQ(dir->OpenDirectory(name, true, nullptr), nullptr) << name;
    EXPECT_EQ(dir->StatEntry(name, &info, nullptr), StatStatus::kError)
        << name;
  }
}

// The link at a name and what it leads to; a name in another letter case
// is the entry itself, with no link on the way.
TEST_F(WindowsDirectoryTest, FollowLinksNamesTheLinkAndItsEnd) {
  const std::string file = dir_.Write("t.dbf", {1, 2, 3});
  ASSERT_TRUE(links_.ToFile(Path("link.dbf"), file));
  const std::unique_ptr<Directory> dir = OpenDir("");
  ASSERT_NE(dir, nullptr);
  const FileId id = IdOf("t.dbf");

  LinkChain chain;
  ASSERT_TRUE(dir->FollowLinks("link.dbf", &chain, nullptr));
  ASSERT_EQ(chain.hops.size(), 1u);
  EXPECT_EQ(chain.hops[0].path, "link.dbf");
  EXPECT_TRUE(chain.resolved);
  EXPECT_EQ(chain.end.id, id);
  EXPECT_EQ(chain.end.kind, FileKind::kRegular);

  ASSERT_TRUE(dir->FollowLinks("T.DBF", &chain, nullptr));
  EXPECT_TRUE(chain.hops.empty());
  EXPECT_TRUE(chain.resolved);
  EXPECT_EQ(chain.end.id, id);

  Failure failure;
  EXPECT_FALSE(dir->FollowLinks("missing", &chain, &failure));
  EXPECT_EQ(failure.kind, Kind::kNotFound);
}

// A listing through the handle tells a link to a directory from the
// directory, so that a walk enters one only when asked to. (Wine shows a
// link to a file as the file; opens tell it, above.)
TEST_F(WindowsDirectoryTest, ListingTellsDirectoryLinksApart) {
  dir_.Write("t.dbf", {1});
  dir_.MakeDir("sub");
  ASSERT_TRUE(links_.ToDirectory(Path("sublink"), Path("sub")));
  const std::unique_ptr<Directory> dir = OpenDir("");
  ASSERT_NE(dir, nullptr);
  DirectoryListing listing;
  ASSERT_TRUE(dir->List(&listing, nullptr));
  std::map<std::string, EntryKind> kinds;
  for (const DirectoryEntry& entry : listing.entries) {
    kinds[entry.name] = entry.kind;
  }
  EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{
                       {"sub", EntryKind::kDirectory},
                       {"sublink", EntryKind::kDirectoryLink},
                       {"t.dbf", EntryKind::kFile}}));
}

// A directory renamed away and a link put in its place, between the open of
// its parent and its own: the link is refused.
TEST_F(WindowsDirectoryTest, DirectorySwappedForALinkIsRefused) {
  dir_.Write("sub/t.dbf", {1});
  dir_.Write("elsewhere/t.dbf", {2});
  const std::unique_ptr<Directory> parent = OpenDir("");
  ASSERT_NE(parent, nullptr);
  DirectoryListing listing;
  ASSERT_TRUE(parent->List(&listing, nullptr));

  Rename(Path("sub"), Path("sub.old"));
  ASSERT_TRUE(links_.ToDirectory(Path("sub"), Path("elsewhere")));
  Failure failure;
  EXPECT_EQ(parent->OpenDirectory("sub", false, &failure), nullptr);
  EXPECT_EQ(failure.kind, Kind::kLink);
}

// A table renamed away and a link to another file put in its place: the
// link is refused, for writing and for reading, and the other file stays
// as it was.
TEST_F(WindowsDirectoryTest, TableSwappedForALinkIsRefused) {
  dir_.Write("t.dbf", {1});
  const std::string other = dir_.Write("elsewhere/t.dbf", {2});
  const std::unique_ptr<Directory> parent = OpenDir("");
  ASSERT_NE(parent, nullptr);
  DirectoryListing listing;
  ASSERT_TRUE(parent->List(&listing, nullptr));

  Rename(Path("t.dbf"), Path("t.old"));
  ASSERT_TRUE(links_.ToFile(Path("t.dbf"), other));
  for (const bool writable : {true, false}) {
    Failure failure;
    EXPECT_EQ(parent->OpenFile("t.dbf", writable, false, &failure), nullptr)
        << writable;
    EXPECT_EQ(failure.kind, Kind::kLink) << writable;
  }
  EXPECT_EQ(ReadFileBytes(other), Bytes{2});
}

// Another file or directory put in place of one the listing saw is not the
// entry listed: refused, until the directory is listed again. A look at the
// entry takes what is there now.
TEST_F(WindowsDirectoryTest, EntryReplacedSinceTheListingIsRefused) {
  for (const bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory" : "a file");
    const std::string base = directory ? "dirs" : "files";
    const std::string entry = base + "\\entry.dbf";
    auto make = [&] {
      return directory ? dir_.MakeDir(entry) : dir_.Write(entry, {1});
    };
    make();
    const std::unique_ptr<Directory> parent = OpenDir(base);
    ASSERT_NE(parent, nullptr);
    auto opens = [&](Failure* failure) {
      return directory
                 ? parent->OpenDirectory("entry.dbf", false, failure) != nullptr
                 : parent->OpenFile("entry.dbf", false, false, failure) !=
                       nullptr;
    };
    DirectoryListing listing;
    ASSERT_TRUE(parent->List(&listing, nullptr));
    ASSERT_TRUE(opens(nullptr));

    Rename(Path(entry), Path(entry + ".old"));
    make();
    Failure failure;
    EXPECT_FALSE(opens(&failure));
    EXPECT_EQ(failure.kind, Kind::kNotFound);
    FileInfo info;
    ASSERT_EQ(parent->StatEntry("entry.dbf", &info, nullptr), StatStatus::kOk);
    EXPECT_EQ(info.id, IdOf(entry));

    ASSERT_TRUE(parent->List(&listing, nullptr));
    EXPECT_TRUE(opens(nullptr));
  }
}

// The directory held is renamed away and something else put at its old
// path: a look in it finds what is in it, where it is now, or nothing;
// never what took its place.
TEST_F(WindowsDirectoryTest, DirectoryMovedAwayIsNeverTakenForWhatIsInItsPlace) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link in its place" : "a directory in its place");
    const std::string base = link ? "by_link" : "by_directory";
    dir_.Write(base + "\\D\\t.dbf", {1});
    dir_.Write(base + "\\E\\t.dbf", {3});
    const std::unique_ptr<Directory> held = OpenDir(base + "\\D");
    ASSERT_NE(held, nullptr);

    Rename(Path(base + "\\D"), Path(base + "\\moved"));
    if (link) {
      ASSERT_TRUE(links_.ToDirectory(Path(base + "\\D"), Path(base + "\\E")));
    } else {
      dir_.Write(base + "\\D\\t.dbf", {2});
    }
    const FileId moved = IdOf(base + "\\moved\\t.dbf");
    Failure failure;
    const std::unique_ptr<File> file =
        held->OpenFile("t.dbf", false, false, &failure);
    if (file) {
      EXPECT_EQ(FirstByte(*file), 1);
    } else {
      EXPECT_EQ(failure.kind, Kind::kNotFound) << failure.cause;
    }
    FileInfo info;
    if (held->StatEntry("t.dbf", &info, nullptr) == StatStatus::kOk) {
      EXPECT_EQ(info.id, moved);
    }
    LinkChain chain;
    if (held->FollowLinks("t.dbf", &chain, nullptr)) {
      EXPECT_TRUE(chain.hops.empty());
      EXPECT_EQ(chain.end.id, moved);
    }
    const std::string where = held->Location();
    EXPECT_NE(where, Path(base + "\\D"));
    if (!where.empty()) {
      EXPECT_EQ(where, Path(base + "\\moved"));
    }
  }
}

// Location is where the system says the open file is, and never a place it
// is not: after a rename it names the file's new place, or nothing where
// the system cannot say (Wine keeps the path a file was opened by); after
// its removal, nothing.
TEST_F(WindowsDirectoryTest, LocationNamesTheFileWhereItIs) {
  const std::string file = dir_.Write("sub\\t.dbf", {1});
  const std::unique_ptr<Directory> dir = OpenDir("sub");
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->Location(), Path("sub"));
  const std::unique_ptr<File> handle =
      dir->OpenFile("t.dbf", false, false, nullptr);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->Location(), file);

  Rename(file, Path("sub\\u.dbf"));
  dir_.Write("sub\\t.dbf", {2});  // another file where it was
  const std::string renamed = handle->Location();
  EXPECT_NE(renamed, file);
  if (!renamed.empty()) {
    EXPECT_EQ(renamed, Path("sub\\u.dbf"));
  }

  ASSERT_TRUE(::DeleteFileW(SystemPath(Path("sub\\u.dbf")).c_str()));
  EXPECT_EQ(handle->Location(), "");
}

// Tables opened through their directory's handle keep to their files when
// the directory is renamed away and another put in its place, with files
// of the same names: a write, and both changes of the read-only attribute
// (the clearing through a handle opened for reading, as a repair does),
// land on the files opened, never on those that took their names.
TEST_F(WindowsDirectoryTest, HandlesKeepToTheirFilesWhenTheDirectoryMoves) {
  dir_.Write("D\\w.dbf", {0, 0, 0, 0});
  WriteReadOnly("D\\ro.dbf", {5}, FILE_ATTRIBUTE_HIDDEN);
  const std::unique_ptr<Directory> dir = OpenDir("D");
  ASSERT_NE(dir, nullptr);
  const std::unique_ptr<File> writable =
      dir->OpenFile("w.dbf", true, false, nullptr);
  const std::unique_ptr<File> readable =
      dir->OpenFile("ro.dbf", false, false, nullptr);
  ASSERT_NE(writable, nullptr);
  ASSERT_NE(readable, nullptr);

  Rename(Path("D"), Path("moved"));
  read_only_.push_back(Path("moved\\ro.dbf"));
  dir_.Write("D\\w.dbf", {9, 9, 9, 9});
  WriteReadOnly("D\\ro.dbf", {7});

  const std::uint8_t patch[2] = {1, 2};
  EXPECT_EQ(writable->WriteAt(1, patch, 2), 2);
  EXPECT_TRUE(readable->ClearReadOnly());
  read_only_.push_back(Path("moved\\w.dbf"));
  EXPECT_TRUE(writable->SetReadOnly());

  EXPECT_EQ(ReadFileBytes(Path("moved\\w.dbf")), (Bytes{0, 1, 2, 0}));
  EXPECT_EQ(ReadFileBytes(Path("D\\w.dbf")), (Bytes{9, 9, 9, 9}));
  EXPECT_FALSE(IsReadOnly(Path("moved\\ro.dbf")));
  EXPECT_NE(AttributesOf(Path("moved\\ro.dbf")) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_TRUE(IsReadOnly(Path("D\\ro.dbf")));
  EXPECT_TRUE(IsReadOnly(Path("moved\\w.dbf")));
  EXPECT_FALSE(IsReadOnly(Path("D\\w.dbf")));
}

// A directory's parent, as the system names it, up to the top.
TEST_F(WindowsDirectoryTest, ParentIsTheDirectoryAbove) {
  dir_.MakeDir("a\\b");
  const std::unique_ptr<Directory> b = OpenDir("a\\b");
  ASSERT_NE(b, nullptr);
  const std::unique_ptr<Directory> a = b->OpenParent(nullptr);
  ASSERT_NE(a, nullptr);
  FileInfo info;
  ASSERT_TRUE(a->Stat(&info, nullptr));
  EXPECT_EQ(info.id, IdOf("a"));
  EXPECT_EQ(a->Location(), Path("a"));

  // The drive's root ("C:\") has none.
  const std::unique_ptr<Directory> root =
      fs_->OpenDirectory(dir_.path().substr(0, 3), nullptr);
  ASSERT_NE(root, nullptr);
  Failure failure;
  EXPECT_EQ(root->OpenParent(&failure), nullptr);
  EXPECT_EQ(failure.kind, Kind::kNone);
}

}  // namespace
}  // namespace vorlund
