#ifndef VORLUND_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
#define VORLUND_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_

// An in-memory file system for tests: a tree of files (bytes, read-only bit,
// kind, owner), directories and symbolic links, a log of what was opened and
// written, and switches that make a chosen call fail or come back short.
//
// Handles behave as a kernel's do: an open directory or file stays the very
// node it was opened on, whatever is renamed, removed or put in its place
// afterwards (Rename, Remove, Add...), so that a test can swap things
// between two calls of a run (on_call) and see what the run makes of it.
//
// Safe from several threads at once, as a run with workers needs; the
// callbacks are called with its lock held (they may call the fake again).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scan/file_system.h"

namespace vorlund::testing {

class FakeFileSystem : public FileSystem {
 public:
  enum class Op {
    kStat,           // FileSystem::Stat, Directory::StatEntry, FollowLinks
    kClearReadOnly,  // File::ClearReadOnly
    kSetReadOnly,    // File::SetReadOnly
    kOpen,           // Directory::OpenFile
    kOpenDirectory,  // FileSystem::OpenDirectory, Directory::OpenDirectory
    kList,           // Directory::List, FileSystem::ListDirectory
    kSize,           // File::Size
    kFileStat,       // File::Stat, Directory::Stat
    kRead,
    kWrite,
  };

  // The running user, and the one a link belongs to when it is not
  // trusted.
  static constexpr const char* kMe = "me";
  static constexpr const char* kSomeoneElse = "mallory";

  struct Node {
    FileKind kind = FileKind::kRegular;
    std::vector<std::uint8_t> bytes;
    bool read_only = false;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    std::int64_t born_ns = 0;
    std::uint64_t id = 0;  // FileId::node; the device is 0
    std::string owner = kMe;
    // The name is a symbolic link to a file with these bytes and this id
    // (give it another node's id for a link to that file).
    bool is_link = false;
    // A symbolic link (a junction, on Windows) when not empty: the fake path
    // it leads to. It belongs to the running user when trusted, else to
    // someone else (who does not own what it leads to).
    std::string link_target;
    bool link_trusted = true;
  };
  struct WriteRecord {
    std::string path;
    std::int64_t offset;
    std::vector<std::uint8_t> bytes;
  };
  // Every call of File::WriteAt, whatever came of it.
  struct WriteAttempt {
    std::string path;
    std::int64_t offset;
    std::size_t asked;
    std::int64_t moved;  // what WriteAt returned: -1 when it failed
  };
  // A call that failed because a switch said so.
  struct InjectedFault {
    Op op;
    std::string path;  // the file or directory the call concerned
  };

  // Paths use '/' and are relative to the fake's working directory ("").
  // Parent directories are made as needed.
  void AddFile(const std::string& path, std::vector<std::uint8_t> bytes,
               bool read_only = false);
  void AddDirectory(const std::string& path);
  void AddSpecial(const std::string& path);  // a FIFO or device
  // A link at `path` to the fake path `target` (which need not exist).
  void AddLink(const std::string& path, const std::string& target,
               bool trusted = true);
  // Removes `path` and everything below it.
  void Remove(const std::string& path);
  // Moves `from` (and everything below it) to `to`, as rename(2) does:
  // whatever was at `to` goes, and handles stay on what they were opened on.
  void Rename(const std::string& from, const std::string& to);

  Node& At(const std::string& path);
  bool Has(const std::string& path) const;
  // The whole tree, keyed by '/'-separated path.
  const std::map<std::string, Node>& nodes() const { return nodes_; }

  // Makes the `nth` (1-based) call of `op` from now fail, with a failure of
  // `kind`; with `sticky`, every call from then on fails too.
  void FailCall(Op op, int nth, bool sticky = false,
                Failure::Kind kind = Failure::Kind::kOther);
  // The same for the calls of `op` on `path` alone (for the file calls, the
  // table's path as opened; for List, the directory's): the same call
  // fails however the calls of several threads interleave.
  void FailCallOn(Op op, const std::string& path, int nth = 1,
                  bool sticky = false,
                  Failure::Kind kind = Failure::Kind::kOther);
  // Writes move only half their bytes (at least one fewer than asked).
  void set_short_writes(bool on) { short_writes_ = on; }
  // A fault of the platform, for the run's last check to catch: a link at
  // a file's own name is followed even when the open says not to.
  void set_follows_links_always(bool on) { follows_links_always_ = on; }
  // The system cannot say where an open file or directory lies (as with
  // paths past PATH_MAX, or no /proc): Location() gives "".
  void set_hide_locations(bool on) { hide_locations_ = on; }
  // Every file and directory says 0 for its file number, as some file
  // servers do.
  void set_no_file_numbers(bool on) { no_file_numbers_ = on; }
  // Called at every call, before it is answered, with the call's kind and
  // its path (a directory's, or a file's within it).
  std::function<void(Op op, const std::string& path)> on_call;
  // Called when an open file's size is asked, before it is answered: the
  // moment just before a repair writes.
  std::function<void(const std::string& path)> on_size;
  // Called when a table is opened.
  std::function<void(const std::string& path)> on_open;

  const std::vector<WriteRecord>& writes() const { return writes_; }
  const std::vector<WriteAttempt>& write_attempts() const {
    return write_attempts_;
  }
  const std::vector<InjectedFault>& injected() const { return injected_; }
  // Every Directory::OpenFile, whatever came of it, and those for writing.
  const std::vector<std::string>& opened() const { return opened_; }
  const std::vector<std::string>& opened_for_writing() const {
    return opened_for_writing_;
  }
  const std::vector<std::string>& listed() const { return listed_; }
  int calls(Op op) const;
  // Every (call kind, path) made so far, with how many times.
  std::map<std::pair<Op, std::string>, int> calls_on() const;

  // FileSystem
  std::unique_ptr<Directory> OpenDirectory(const std::string& path,
                                           Failure* failure) override;
  StatStatus Stat(const std::string& path, FileInfo* info) override;
  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override;
  bool NamesIgnoreCase() const override { return false; }
  bool IsRunningUser(const std::string& owner) override {
    return owner == kMe;
  }
  std::string WorkingDirectory() override { return cwd_; }
  bool SetWorkingDirectory(const std::string& directory) override;
  std::string FullPath(const std::string& path) override;

 private:
  class FakeFile;
  class FakeDirectory;
  struct Fault {
    int call;
    bool sticky;
    Failure::Kind kind;
  };

  // Counts the call and says whether it is to fail (and how, in
  // `*failure`).
  bool Fails(Op op, const std::string& path, Failure* failure = nullptr);
  static std::string Key(const std::string& path);
  // The key of the node `path` leads to, following links in every
  // component (and in the last one only when `follow_last`). Nothing when
  // a link leads nowhere or round in a loop.
  std::optional<std::string> Resolve(const std::string& path,
                                     bool follow_last) const;
  // The key of the directory node with identity `id` ("" for the working
  // directory, id 0), or nothing when it is gone.
  std::optional<std::string> DirectoryKey(std::uint64_t id) const;
  // The node with identity `id`, preferring the one at `key`.
  Node* NodeById(std::uint64_t id, const std::string& key);
  // The listing of the directory at `key`.
  void ListKey(const std::string& key, DirectoryListing* listing) const;
  // The system's path of a key, as File::Location gives it.
  std::string Location(const std::string& key) const;
  FileInfo InfoOf(const Node& node) const;
  std::unique_ptr<File> OpenFileAt(const std::string& directory_key,
                                   const std::string& name, bool writable,
                                   bool follow_link, Failure* failure);

  std::map<std::string, Node> nodes_;
  std::uint64_t next_id_ = 1;
  std::map<Op, int> calls_;
  std::map<Op, Fault> failures_;
  std::map<std::pair<Op, std::string>, int> calls_on_;
  std::map<std::pair<Op, std::string>, Fault> failures_on_;
  mutable std::recursive_mutex mu_;
  bool short_writes_ = false;
  bool follows_links_always_ = false;
  bool hide_locations_ = false;
  bool no_file_numbers_ = false;
  std::vector<WriteRecord> writes_;
  std::vector<WriteAttempt> write_attempts_;
  std::vector<InjectedFault> injected_;
  std::vector<std::string> opened_;
  std::vector<std::string> opened_for_writing_;
  std::vector<std::string> listed_;
  std::string cwd_ = "/fake";
};

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
