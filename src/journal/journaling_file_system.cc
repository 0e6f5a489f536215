#include "journal/journaling_file_system.h"

#include <vector>

#include "journal/journal_format.h"

namespace vorlund::journal {

class JournalingFileSystem::JournaledFile final : public File {
 public:
  JournaledFile(JournalingFileSystem& fs, std::string full_path,
                bool through_link, std::unique_ptr<File> file)
      : fs_(fs),
        full_path_(std::move(full_path)),
        through_link_(through_link),
        file_(std::move(file)) {}

  std::int64_t Size() override { return file_->Size(); }

  std::int64_t ReadAt(std::int64_t offset, void* buffer,
                      std::size_t count) override {
    return file_->ReadAt(offset, buffer, count);
  }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer,
                       std::size_t count) override {
    JournalRecord record;
    record.kind = JournalRecord::Kind::kWrite;
    record.path = full_path_;
    record.through_link = through_link_;
    record.offset = offset;
    record.old_bytes.resize(count);
    // Through this handle: the bytes the write replaces, and the identity
    // and size recorded, are those of the file this handle writes to,
    // whatever has happened to the name meanwhile.
    if (count == 0 || file_->ReadAt(offset, record.old_bytes.data(), count) !=
                          static_cast<std::int64_t>(count)) {
      return -1;
    }
    FileInfo info;
    if (!file_->Stat(&info)) return -1;
    record.size = info.size;
    record.modified_ns = info.modified_ns;
    record.id = info.id;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    record.new_bytes.assign(bytes, bytes + count);
    if (!fs_.journal_.Append(FormatRecord(record))) return -1;
    return file_->WriteAt(offset, buffer, count);
  }

  bool Stat(FileInfo* info) override { return file_->Stat(info); }

  // Only an undo sets the attribute, and an undo keeps no journal.
  bool SetReadOnly() override { return false; }

 private:
  JournalingFileSystem& fs_;
  std::string full_path_;
  bool through_link_;
  std::unique_ptr<File> file_;
};

bool JournalingFileSystem::ClearReadOnly(const std::string& path) {
  FileInfo info;
  if (target().Stat(path, &info) != StatStatus::kOk) return false;
  // Nothing to take back: the attribute is already clear.
  if (!info.read_only) return target().ClearReadOnly(path);
  // The identity comes only from a handle. A table that cannot even be
  // read could not be repaired anyway.
  FileInfo opened;
  {
    const std::unique_ptr<File> file = target().Open(path, false);
    if (!file || !file->Stat(&opened)) return false;
  }
  JournalRecord record;
  record.kind = JournalRecord::Kind::kReadOnly;
  record.path = target().FullPath(path);
  record.size = opened.size;
  record.modified_ns = opened.modified_ns;
  record.id = opened.id;
  record.through_link = info.link != LinkTrust::kNoLink;
  if (!journal_.Append(FormatRecord(record))) return false;
  return target().ClearReadOnly(path);
}

std::unique_ptr<File> JournalingFileSystem::Open(const std::string& path,
                                                 bool writable) {
  std::unique_ptr<File> file = target().Open(path, writable);
  if (!file || !writable) return file;
  // Whether the undo may follow a link at this name; when that cannot be
  // told, it may not.
  FileInfo info;
  const bool through_link = target().Stat(path, &info) == StatStatus::kOk &&
                            (info.link != LinkTrust::kNoLink);
  // The undo may run from another directory: records name tables in full.
  return std::make_unique<JournaledFile>(*this, target().FullPath(path),
                                         through_link, std::move(file));
}

}  // namespace vorlund::journal
