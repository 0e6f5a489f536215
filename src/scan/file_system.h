#ifndef VORLUND_SCAN_FILE_SYSTEM_H_
#define VORLUND_SCAN_FILE_SYSTEM_H_

// Every access the scan makes to the disk goes through FileSystem, so that a
// platform (POSIX, Win32) or a test double can stand behind it. Errors come
// back as values; nothing here throws.
//
// A run holds its tree by handles: the directory it was given is opened
// once (FileSystem::OpenDirectory), and every directory and table below it
// is opened relative to its own directory's handle (Directory), one name at
// a time, without following a symbolic link unless told to. What is decided
// about a file is decided from what was opened (File::Stat), and a change
// goes only through the handle that was judged.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlund {

enum class FileKind {
  kRegular,
  kDirectory,
  kLink,   // a symbolic link (or a Windows junction) itself, not followed
  kOther,  // FIFO, socket, device: never read by the scan
};

enum class StatStatus {
  kOk,
  kNotFound,  // nothing there, or a dangling link
  kError,     // something may be there but cannot be examined
};

// Why a call failed, as far as the program's decisions go, with the
// system's own words for it.
struct Failure {
  enum class Kind {
    kNone,
    kNotFound,  // nothing of that name (any longer)
    kLink,      // a link where none may be followed
    // The file system itself went away rather than the file: a server that
    // no longer answers, a share unmounted, a handle gone stale. Nothing
    // later in the run could be reached either.
    kGone,
    // The process may hold no more open files: letting go of some would
    // help.
    kNoHandles,
    kOther,
  };
  Kind kind = Kind::kNone;
  std::string cause;  // "No such file or directory", ...; "" when none
};

// Identity of a file or directory: device and inode on POSIX, volume serial
// number and file index on Windows. Two names with one identity are one
// file (a link, a hard link, another letter case).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const FileId&) const = default;
};

struct FileInfo {
  FileKind kind = FileKind::kRegular;
  bool read_only = false;
  std::int64_t size = 0;
  // Last modification, in nanoseconds since 1970-01-01 00:00 UTC; 0 where
  // the platform does not say. On Windows the last-write FILETIME, rebased
  // from 1601 to 1970.
  std::int64_t modified_ns = 0;
  // Last change of the file's data or attributes (POSIX ctime, Windows
  // ChangeTime), and its birth where the file system keeps one; 0 when not
  // known. Together with the identity they tell a file from a copy put in
  // its place under the same inode.
  std::int64_t changed_ns = 0;
  std::int64_t born_ns = 0;
  // The owner, as the platform names it: a user number on POSIX, a SID
  // ("S-1-5-...") on Windows; "" when not known.
  std::string owner;
  FileId id;
};

// What a listing says an entry is, as much as a walk needs to decide
// whether to take it as a file, open it, or enter it.
enum class EntryKind {
  kFile,           // a regular file
  kSpecial,        // a FIFO, socket or device: never opened
  kFileLink,       // a symbolic link to a file (of any kind), or a link
                   // whose end cannot be examined
  kDirectory,      // a directory itself
  kDirectoryLink,  // a symbolic link to a directory; on Windows also a
                   // junction or a directory symbolic link
  kDanglingLink,   // a link that leads to nothing, or round in a loop
};

struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::kFile;
};

struct DirectoryListing {
  std::vector<DirectoryEntry> entries;  // without "." and ".."
};

// One link of a chain, as met when a name is followed to what it names.
struct LinkHop {
  std::string path;   // the link, as a path from the directory it was named in
  FileId id;          // the link's own identity
  std::string owner;  // the link's owner (see FileInfo::owner)
  bool operator==(const LinkHop&) const = default;
};

// The links a name passes through, in order, and where they end.
struct LinkChain {
  std::vector<LinkHop> hops;  // empty: the name is no link
  bool resolved = false;      // the chain ends in something that exists
  FileInfo end;               // what it ends in, when resolved
};

// An open file. Destroying it closes it.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  virtual ~File() = default;

  // The file's current size from its open handle, or -1 on failure.
  virtual std::int64_t Size() = 0;

  // Reads up to `count` bytes at `offset`. Returns the bytes read (0 at or
  // past the end), or -1 on failure (failure() says why).
  virtual std::int64_t ReadAt(std::int64_t offset, void* buffer,
                              std::size_t count) = 0;

  // Writes `count` bytes at `offset`. Returns the bytes written, which may be
  // fewer than asked, or -1 on failure.
  virtual std::int64_t WriteAt(std::int64_t offset, const void* buffer,
                               std::size_t count) = 0;

  // What the open file itself is, whatever its name names by now. Returns
  // false on failure, leaving `info` unspecified.
  virtual bool Stat(FileInfo* info) = 0;

  // Clears, or sets, the open file's read-only attribute and keeps every
  // other attribute (POSIX: the owner's write bit; Windows:
  // FILE_ATTRIBUTE_READONLY). Returns false when it could not be changed.
  // Only an undo sets it.
  virtual bool ClearReadOnly() = 0;
  virtual bool SetReadOnly() = 0;

  // Where the system says the open file is now: its absolute path (POSIX:
  // through /proc/self/fd; Windows: GetFinalPathNameByHandleW), or "" when
  // it cannot say (a file removed since, no /proc).
  virtual std::string Location() = 0;

  // Why the last call that failed failed.
  const Failure& failure() const { return failure_; }

 protected:
  void set_failure(Failure failure) { failure_ = std::move(failure); }

 private:
  Failure failure_;
};

// An open directory, to look names up in. Destroying it closes it. Names
// given to it are single entries of it: never empty, never "." or "..",
// never holding a separator. Safe from several threads at once: each call
// says why it failed in its own `failure` (when given), not in the object.
class Directory {
 public:
  Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  virtual ~Directory() = default;

  // What the open directory itself is (identity, owner, ...).
  virtual bool Stat(FileInfo* info, Failure* failure) = 0;

  // Lists the directory. Returns false when it cannot be read; `listing`
  // then holds whatever was read before the failure.
  virtual bool List(DirectoryListing* listing, Failure* failure) = 0;

  // Opens the entry `name` as a directory. A link there is followed only
  // with `follow_link`; otherwise the open fails (Failure::kLink). Null on
  // failure.
  virtual std::unique_ptr<Directory> OpenDirectory(std::string_view name,
                                                   bool follow_link,
                                                   Failure* failure) = 0;

  // Opens the entry `name` for reading, or for reading and writing,
  // without denying other processes any access and without ever blocking.
  // A link there is followed only with `follow_link` (and then only to a
  // regular file); otherwise the open fails (Failure::kLink). Whatever else
  // is there is opened as it is: the caller decides from File::Stat. Null
  // on failure.
  virtual std::unique_ptr<File> OpenFile(std::string_view name, bool writable,
                                         bool follow_link,
                                         Failure* failure) = 0;

  // What the entry `name` is, a link not followed (FileKind::kLink then).
  virtual StatStatus StatEntry(std::string_view name, FileInfo* info,
                               Failure* failure) = 0;

  // The links met when `name` is followed, each as it is now, and what the
  // chain ends in. False when the name itself cannot be examined.
  virtual bool FollowLinks(std::string_view name, LinkChain* chain,
                           Failure* failure) = 0;

  // Opens the directory's parent (".."): null at the top of the file
  // system, or on failure.
  virtual std::unique_ptr<Directory> OpenParent(Failure* failure) = 0;

  // Where the system says the directory is now, as File::Location.
  virtual std::string Location() = 0;
};

// A hold on a directory, taken to come back to it. Destroying it lets go.
class DirectoryHold {
 public:
  DirectoryHold() = default;
  DirectoryHold(const DirectoryHold&) = delete;
  DirectoryHold& operator=(const DirectoryHold&) = delete;
  virtual ~DirectoryHold() = default;

  // Makes the held directory the process's working directory again. Returns
  // false when that failed.
  virtual bool MakeWorkingDirectory() = 0;
};

// Abstract so it can be replaced by fakes in tests.
class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  virtual ~FileSystem() = default;

  // Opens the directory `path` ("" = the working directory), following
  // links on the way: the path is the user's own choice. Null on failure,
  // with the reason in `*failure` when it is given.
  virtual std::unique_ptr<Directory> OpenDirectory(const std::string& path,
                                                   Failure* failure) = 0;

  // What `path` names, links followed; a dangling link is kNotFound. For
  // what the user types and picks (the chooser, a command line), never for
  // a table a run may change.
  virtual StatStatus Stat(const std::string& path, FileInfo* info) = 0;

  // Lists `directory` ("" = the working directory) by its path, for the
  // directory chooser. Returns false when it cannot be read; `listing` then
  // holds whatever was read before the failure.
  virtual bool ListDirectory(const std::string& directory,
                             DirectoryListing* listing) = 0;

  // True where the platform itself looks names up with letter case ignored
  // (Windows); false where the scan must do it (POSIX).
  virtual bool NamesIgnoreCase() const = 0;

  // Whether `owner` (as FileInfo::owner names one) is the user this program
  // runs as.
  virtual bool IsRunningUser(const std::string& owner) = 0;

  // The process's working directory, or "" when it cannot be had.
  virtual std::string WorkingDirectory() = 0;
  virtual bool SetWorkingDirectory(const std::string& directory) = 0;

  // Holds the working directory so that the process can return to it even
  // when it was renamed or removed meanwhile, or when its path cannot be had
  // (POSIX: an open handle and fchdir). This default holds the path only,
  // which is enough where a working directory cannot be removed (Windows).
  // Returns nullptr when the directory cannot be held.
  virtual std::unique_ptr<DirectoryHold> HoldWorkingDirectory();

  // `path` made absolute against the working directory, without resolving
  // links; "" stays "".
  virtual std::string FullPath(const std::string& path) = 0;
};

// Forwarders: a decorator derives from one and overrides only the calls it
// changes.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target)
      : target_(std::move(target)) {}
  std::int64_t Size() override { return Forward(target_->Size()); }
  std::int64_t ReadAt(std::int64_t offset, void* buffer,
                      std::size_t count) override {
    return Forward(target_->ReadAt(offset, buffer, count));
  }
  std::int64_t WriteAt(std::int64_t offset, const void* buffer,
                       std::size_t count) override {
    return Forward(target_->WriteAt(offset, buffer, count));
  }
  bool Stat(FileInfo* info) override { return Forward(target_->Stat(info)); }
  bool ClearReadOnly() override { return Forward(target_->ClearReadOnly()); }
  bool SetReadOnly() override { return Forward(target_->SetReadOnly()); }
  std::string Location() override { return target_->Location(); }

 protected:
  File& target() { return *target_; }
  // Passes a result on, with the target's failure when it failed.
  template <typename T>
  T Forward(T result) {
    set_failure(target_->failure());
    return result;
  }

 private:
  std::unique_ptr<File> target_;
};

class DirectoryWrapper : public Directory {
 public:
  explicit DirectoryWrapper(std::unique_ptr<Directory> target)
      : target_(std::move(target)) {}
  bool Stat(FileInfo* info, Failure* failure) override {
    return target_->Stat(info, failure);
  }
  bool List(DirectoryListing* listing, Failure* failure) override {
    return target_->List(listing, failure);
  }
  std::unique_ptr<Directory> OpenDirectory(std::string_view name,
                                           bool follow_link,
                                           Failure* failure) override {
    return target_->OpenDirectory(name, follow_link, failure);
  }
  std::unique_ptr<File> OpenFile(std::string_view name, bool writable,
                                 bool follow_link, Failure* failure) override {
    return target_->OpenFile(name, writable, follow_link, failure);
  }
  StatStatus StatEntry(std::string_view name, FileInfo* info,
                       Failure* failure) override {
    return target_->StatEntry(name, info, failure);
  }
  bool FollowLinks(std::string_view name, LinkChain* chain,
                   Failure* failure) override {
    return target_->FollowLinks(name, chain, failure);
  }
  std::unique_ptr<Directory> OpenParent(Failure* failure) override {
    return target_->OpenParent(failure);
  }
  std::string Location() override { return target_->Location(); }

 protected:
  Directory& target() { return *target_; }

 private:
  std::unique_ptr<Directory> target_;
};

class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  std::unique_ptr<Directory> OpenDirectory(const std::string& path,
                                           Failure* failure) override {
    return target_.OpenDirectory(path, failure);
  }
  StatStatus Stat(const std::string& path, FileInfo* info) override {
    return target_.Stat(path, info);
  }
  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override {
    return target_.ListDirectory(directory, listing);
  }
  bool NamesIgnoreCase() const override { return target_.NamesIgnoreCase(); }
  bool IsRunningUser(const std::string& owner) override {
    return target_.IsRunningUser(owner);
  }
  std::string WorkingDirectory() override { return target_.WorkingDirectory(); }
  bool SetWorkingDirectory(const std::string& directory) override {
    return target_.SetWorkingDirectory(directory);
  }
  std::unique_ptr<DirectoryHold> HoldWorkingDirectory() override {
    return target_.HoldWorkingDirectory();
  }
  std::string FullPath(const std::string& path) override {
    return target_.FullPath(path);
  }

 protected:
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
};

// The file system of the platform this program runs on.
std::unique_ptr<FileSystem> NewPlatformFileSystem();

}  // namespace vorlund

#endif  // VORLUND_SCAN_FILE_SYSTEM_H_
