#include "journal/journaling_file_system.h"

#include <vector>

#include "journal/journal_format.h"
#include "scan/directory_location.h"
#include "scan/path.h"

namespace vorlund::journal {

// The way a run reached a directory or a file: its path (the root's as the
// system resolved it, then the names the run opened one after another; ""
// when not known), how many names that path has, and which of them were
// links the run went through.
struct JournalingFileSystem::Way {
  std::string path;
  std::size_t names = 0;
  std::vector<std::size_t> links;

  Way Below(std::string_view name, bool through_link) const {
    if (path.empty()) return {};
    Way way = *this;
    if (way.path.back() != kSeparator) way.path += kSeparator;
    way.path += name;
    ++way.names;
    if (through_link) way.links.push_back(way.names);
    return way;
  }
};

class JournalingFileSystem::JournaledFile final : public FileWrapper {
 public:
  JournaledFile(JournalOutput& journal, Way way, bool through_link,
                std::unique_ptr<File> file)
      : FileWrapper(std::move(file)),
        journal_(journal),
        way_(std::move(way)),
        through_link_(through_link) {}

  // The table's changes are over: its change time now goes into a "done"
  // record, so that the undo can tell whether anything changed the table
  // after the repair. (A record that cannot be kept is only a check less.)
  ~JournaledFile() override {
    if (!changed_) return;
    JournalRecord record;
    record.kind = JournalRecord::Kind::kDone;
    FileInfo info;
    if (!Describe(record, &info)) return;
    record.changed_ns = info.changed_ns;
    journal_.Append(FormatRecord(record));
  }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer,
                       std::size_t count) override {
    JournalRecord record;
    record.kind = JournalRecord::Kind::kWrite;
    record.offset = offset;
    record.old_bytes.resize(count);
    // Through this handle: the bytes the write replaces, and the identity
    // and size recorded, are those of the file this handle writes to,
    // whatever has happened to the name meanwhile.
    if (count == 0 || target().ReadAt(offset, record.old_bytes.data(), count) !=
                          static_cast<std::int64_t>(count)) {
      return -1;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    record.new_bytes.assign(bytes, bytes + count);
    // Already so (another run wrote the same bytes meanwhile): there is
    // nothing to change, and so nothing to take back.
    if (record.new_bytes == record.old_bytes) {
      return static_cast<std::int64_t>(count);
    }
    if (!Describe(record)) return -1;
    if (!journal_.Append(FormatRecord(record))) return -1;
    changed_ = true;
    return FileWrapper::WriteAt(offset, buffer, count);
  }

  bool ClearReadOnly() override {
    FileInfo info;
    if (!target().Stat(&info)) return false;
    // Nothing to take back: the attribute is already clear.
    if (!info.read_only) return FileWrapper::ClearReadOnly();
    JournalRecord record;
    record.kind = JournalRecord::Kind::kReadOnly;
    if (!Describe(record)) return false;
    if (!journal_.Append(FormatRecord(record))) return false;
    changed_ = true;
    return FileWrapper::ClearReadOnly();
  }

  // Only an undo sets the attribute, and an undo keeps no journal.
  bool SetReadOnly() override { return false; }

 private:
  // The file's place, size, time, identity, birth and owner, from this
  // handle; `*info` gets all it says.
  bool Describe(JournalRecord& record, FileInfo* info = nullptr) {
    FileInfo own;
    if (info == nullptr) info = &own;
    if (!target().Stat(info)) return false;
    record.path = way_.path;
    if (record.path.empty()) return false;  // the undo could not find it
    record.links = way_.links;
    record.size = info->size;
    record.modified_ns = info->modified_ns;
    record.id = info->id;
    record.born_ns = info->born_ns;
    record.owner = info->owner;
    record.through_link = through_link_;
    return true;
  }

  JournalOutput& journal_;
  const Way way_;
  bool through_link_;
  bool changed_ = false;  // a change was recorded (and tried) through it
};

// A directory that knows the way the run reached it (see Way). Records
// name tables by that way, so that the undo finds each below the directory
// the run was given, the way the run went, through the links it went
// through.
class JournalingFileSystem::JournaledDirectory final : public DirectoryWrapper {
 public:
  JournaledDirectory(JournalOutput& journal, Way way,
                     std::unique_ptr<Directory> directory)
      : DirectoryWrapper(std::move(directory)),
        journal_(journal),
        way_(std::move(way)) {}

  std::unique_ptr<Directory> OpenDirectory(std::string_view name,
                                           bool follow_link,
                                           Failure* failure) override {
    return Wrap(journal_, way_.Below(name, follow_link),
                DirectoryWrapper::OpenDirectory(name, follow_link, failure));
  }

  std::unique_ptr<Directory> OpenParent(Failure* failure) override {
    // Not a way a run reaches a table: files below it are not changed.
    return Wrap(journal_, {}, DirectoryWrapper::OpenParent(failure));
  }

  std::unique_ptr<File> OpenFile(std::string_view name, bool writable,
                                 bool follow_link, Failure* failure) override {
    std::unique_ptr<File> file =
        DirectoryWrapper::OpenFile(name, writable, follow_link, failure);
    if (!file) return nullptr;
    Way way = way_.Below(name, false);
    return std::make_unique<JournaledFile>(journal_, std::move(way),
                                           follow_link, std::move(file));
  }

  static std::unique_ptr<Directory> Wrap(JournalOutput& journal, Way way,
                                         std::unique_ptr<Directory> directory) {
    if (!directory) return nullptr;
    return std::make_unique<JournaledDirectory>(journal, std::move(way),
                                                std::move(directory));
  }

 private:
  JournalOutput& journal_;
  const Way way_;
};

std::unique_ptr<Directory> JournalingFileSystem::OpenDirectory(
    const std::string& path, Failure* failure) {
  std::unique_ptr<Directory> directory =
      FileSystemWrapper::OpenDirectory(path, failure);
  if (!directory) return nullptr;
  // Where the system resolved it, however deep, never the text made tidy:
  // "link/.." is not where the text says. When no one can tell, records
  // cannot name its tables, and none is changed.
  Way way;
  way.path = DirectoryLocation(*directory);
  std::string top;
  std::vector<std::string> names;
  if (!SplitAbsolutePath(way.path, &top, &names)) way.path.clear();
  way.names = names.size();
  // The run's journal records one directory's repairs: a root that is
  // another now (the name given was moved since the run began) is not
  // opened.
  if (!directory_.empty() && way.path != directory_) {
    if (failure != nullptr) {
      *failure = {
          Failure::Kind::kOther,
          "no longer the directory the journal records (" + directory_ + ")"};
    }
    return nullptr;
  }
  return JournaledDirectory::Wrap(journal_, std::move(way),
                                  std::move(directory));
}

}  // namespace vorlund::journal
