#ifndef VORLUND_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
#define VORLUND_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_

// An in-memory file system for tests: a tree of files (bytes, read-only bit,
// kind), directories and symbolic links, a log of what was opened and
// written, and switches that make a chosen call fail or come back short.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scan/file_system.h"

namespace vorlund::testing {

class FakeFileSystem : public FileSystem {
 public:
  enum class Op {
    kStat,
    kClearReadOnly,
    kSetReadOnly,  // File::SetReadOnly
    kOpen,
    kList,
    kSize,  // File::Size and File::Stat
    kRead,
    kWrite
  };

  struct Node {
    FileKind kind = FileKind::kRegular;
    std::vector<std::uint8_t> bytes;
    bool read_only = false;
    std::int64_t modified_ns = 0;
    std::uint64_t id = 0;  // FileId::node; the device is 0
    // The name is a symbolic link to a file with these bytes and this id
    // (give it another node's id for a link to that file).
    bool is_link = false;
    // A symbolic link (a junction, on Windows) when not empty: the fake path
    // it leads to. Whether it belongs to the running user or to the owner
    // of what it leads to is set directly.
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
  void Remove(const std::string& path);

  Node& At(const std::string& path);
  bool Has(const std::string& path) const;
  // The whole tree, keyed by '/'-separated path.
  const std::map<std::string, Node>& nodes() const { return nodes_; }

  // Makes the `nth` (1-based) call of `op` from now fail; with `sticky`,
  // every call from then on fails too.
  void FailCall(Op op, int nth, bool sticky = false);
  // Writes move only half their bytes (at least one fewer than asked).
  void set_short_writes(bool on) { short_writes_ = on; }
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
  const std::vector<std::string>& opened() const { return opened_; }
  const std::vector<std::string>& listed() const { return listed_; }
  int calls(Op op) const;

  // FileSystem
  StatStatus Stat(const std::string& path, FileInfo* info) override;
  bool ClearReadOnly(const std::string& path) override;
  std::unique_ptr<File> Open(const std::string& path, bool writable) override;
  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override;
  bool NamesIgnoreCase() const override { return false; }
  std::string WorkingDirectory() override { return cwd_; }
  bool SetWorkingDirectory(const std::string& directory) override;
  std::string FullPath(const std::string& path) override;

 private:
  class FakeFile;
  // Counts the call and says whether it is to fail.
  bool Fails(Op op, const std::string& path);
  static std::string Key(const std::string& path);
  // The key of the node `path` leads to, following links in every
  // component (and in the last one only when `follow_last`); `trusted`
  // becomes false when a link of the last component's chain is not.
  // Nothing when a link leads nowhere or round in a loop.
  std::optional<std::string> Resolve(const std::string& path, bool follow_last,
                                     bool* trusted = nullptr) const;
  // The node `path` leads to, links followed, or null.
  Node* Target(const std::string& path);

  std::map<std::string, Node> nodes_;
  std::uint64_t next_id_ = 1;
  std::map<Op, int> calls_;
  std::map<Op, std::pair<int, bool>> failures_;  // op -> (call number, sticky)
  bool short_writes_ = false;
  std::vector<WriteRecord> writes_;
  std::vector<WriteAttempt> write_attempts_;
  std::vector<InjectedFault> injected_;
  std::vector<std::string> opened_;
  std::vector<std::string> listed_;
  std::string cwd_ = "/fake";
};

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
