#ifndef VORLUND_SCAN_FILE_SYSTEM_H_
#define VORLUND_SCAN_FILE_SYSTEM_H_

// Every access the scan makes to the disk goes through FileSystem, so that a
// platform (POSIX, Win32) or a test double can stand behind it. Errors come
// back as values; nothing here throws.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlund {

enum class FileKind {
  kRegular,
  kDirectory,
  kOther,  // FIFO, socket, device: never opened by the scan
};

enum class StatStatus {
  kOk,
  kNotFound,  // nothing there, or a dangling link
  kError,     // something may be there but cannot be examined
};

// Identity of a file or directory: device and inode on POSIX, volume serial
// number and file index on Windows. Two names with one identity are one
// file (a link, a hard link, another letter case).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const FileId&) const = default;
};

// Whether a path reached its file through symbolic links (on Windows also
// junctions), and whether a change to the file may go through them. A link
// is trusted when it belongs to the running user or to the owner of the file
// it leads to: no one else could have planted it to aim a privileged repair
// at a file they may not change themselves.
enum class LinkTrust {
  kNoLink,     // the path's last component is the file itself
  kTrusted,    // reached through links, each of them trusted
  kUntrusted,  // reached through at least one link that is not
};

struct FileInfo {
  FileKind kind = FileKind::kRegular;
  bool read_only = false;
  std::int64_t size = 0;
  // Last modification, in nanoseconds since 1970-01-01 00:00 UTC; 0 where
  // the platform does not say. Only the undo journal uses it (to tell people
  // which state of a table a record was made against); the scan does not.
  // On Windows this is the last-write FILETIME, rebased from 1601 to 1970.
  std::int64_t modified_ns = 0;
  // How the path's last component leads to the file (see LinkTrust).
  LinkTrust link = LinkTrust::kNoLink;
  // Set by File::Stat; by FileSystem::Stat only where the platform gives it
  // with the rest (POSIX), else left zero: Windows gives it only through an
  // open handle. Zero means not known.
  FileId id;
};

// Identity of a directory, used to notice a link that leads back to a
// directory already being searched.
using DirectoryId = FileId;

// What a listing says an entry is, as much as a walk needs to decide
// whether to take it as a file or enter it.
enum class EntryKind {
  kFile,           // not a directory: a regular file, a FIFO, a device, a
                   // link to one of these, or a link whose end cannot be
                   // examined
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
  DirectoryId id;
  std::vector<DirectoryEntry> entries;  // without "." and ".."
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
  // past the end), or -1 on failure.
  virtual std::int64_t ReadAt(std::int64_t offset, void* buffer,
                              std::size_t count) = 0;

  // Writes `count` bytes at `offset`. Returns the bytes written, which may be
  // fewer than asked, or -1 on failure.
  virtual std::int64_t WriteAt(std::int64_t offset, const void* buffer,
                               std::size_t count) = 0;

  // Kind, read-only attribute, size, modification time and identity of the
  // open file itself, whatever its name names by now. Returns false on
  // failure, leaving `info` unspecified.
  virtual bool Stat(FileInfo* info) = 0;

  // Sets the open file's read-only attribute and keeps every other attribute
  // (POSIX: the owner's write bit is cleared; Windows:
  // FILE_ATTRIBUTE_READONLY is set). Needs a file opened for writing. Only
  // the journal's undo calls it, never a scan. Returns false when the
  // attribute could not be changed.
  virtual bool SetReadOnly() = 0;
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

  // Kind, read-only attribute and size of whatever `path` names, following
  // links; and whether the path's last component is a link, and if so
  // whether every link followed from it is trusted (links among the
  // directories of `path` are not looked at). On kNotFound and kError
  // `info` is left unspecified; a dangling link is kNotFound.
  virtual StatStatus Stat(const std::string& path, FileInfo* info) = 0;

  // Clears the read-only attribute and keeps every other attribute. Returns
  // false when the attribute could not be changed.
  virtual bool ClearReadOnly(const std::string& path) = 0;

  // Opens an existing file for reading, or for reading and writing, without
  // denying other processes any access and without ever blocking (a FIFO
  // opens or fails at once). Returns nullptr on failure.
  virtual std::unique_ptr<File> Open(const std::string& path,
                                     bool writable) = 0;

  // Lists `directory` ("" = the working directory). Returns false when it
  // cannot be read; `listing` then holds whatever was read before the failure.
  virtual bool ListDirectory(const std::string& directory,
                             DirectoryListing* listing) = 0;

  // True where the platform itself looks names up with letter case ignored
  // (Windows); false where the scan must do it (POSIX).
  virtual bool NamesIgnoreCase() const = 0;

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

  // Lets go of whatever the file system keeps open from one call to the
  // next (the POSIX one keeps handles on directories), so that nothing of a
  // finished run keeps a directory busy (an unmount, say) and the next run
  // finds each directory as it is by then. Calls after it work as before.
  virtual void ReleaseHandles() {}
};

// Forwards every call to another file system. A decorator derives from it
// and overrides only the calls it changes.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  StatStatus Stat(const std::string& path, FileInfo* info) override {
    return target_.Stat(path, info);
  }
  bool ClearReadOnly(const std::string& path) override {
    return target_.ClearReadOnly(path);
  }
  std::unique_ptr<File> Open(const std::string& path, bool writable) override {
    return target_.Open(path, writable);
  }
  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override {
    return target_.ListDirectory(directory, listing);
  }
  bool NamesIgnoreCase() const override { return target_.NamesIgnoreCase(); }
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
  void ReleaseHandles() override { target_.ReleaseHandles(); }

 protected:
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
};

// The file system of the platform this program runs on.
std::unique_ptr<FileSystem> NewPlatformFileSystem();

}  // namespace vorlund

#endif  // VORLUND_SCAN_FILE_SYSTEM_H_
