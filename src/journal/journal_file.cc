#include "journal/journal_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal/journal_format.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vorlund::journal {
namespace {

// Pushes what the C library has flushed on to the disk itself.
bool SyncToDisk(std::FILE* file) {
#ifdef _WIN32
  return ::_commit(::_fileno(file)) == 0;
#else
  return ::fsync(::fileno(file)) == 0;
#endif
}

// A new file's name lives in its directory, which needs a sync of its own
// for the file to be found after a crash.
void SyncDirectoryOf(const std::string& path) {
#ifndef _WIN32
  const size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#else
  (void)path;  // NTFS journals its directory entries itself.
#endif
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* text,
                   std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    *error = path + ": cannot be read";
    return false;
  }
  *text = std::move(content).str();
  return true;
}

std::unique_ptr<JournalFile> JournalFile::Open(const std::string& path,
                                               std::string* error) {
  // A device or FIFO named by mistake could be read forever.
  std::error_code status_error;
  const auto status = std::filesystem::status(path, status_error);
  const bool exists = std::filesystem::exists(status);
  if (exists && !std::filesystem::is_regular_file(status)) {
    *error = path + ": not a regular file";
    return nullptr;
  }
  std::string existing;
  if (exists && !ReadWholeFile(path, &existing, error)) return nullptr;
  if (!existing.empty()) {
    const ParsedJournal parsed = ParseJournal(existing);
    switch (parsed.status) {
      case ParsedJournal::Status::kOk:
        break;
      case ParsedJournal::Status::kNotAJournal:
        *error = path + ": exists and is not an undo journal";
        return nullptr;
      case ParsedJournal::Status::kCutShort:
        *error = path +
                 ": its last record was cut short; undo it, or "
                 "name a new journal";
        return nullptr;
      case ParsedJournal::Status::kDamaged:
        *error = path + ": damaged at line " + std::to_string(parsed.bad_line);
        return nullptr;
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Unbuffered: a record that fails to go out must not sit in a buffer
  // that closing the file would still write.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::unique_ptr<JournalFile> journal(new JournalFile(file, path));
  if (!exists || existing.empty()) {
    if (!journal->Append(std::string(kJournalHeader))) {
      *error = journal->error();
      return nullptr;
    }
    if (!exists) SyncDirectoryOf(path);
  }
  return journal;
}

JournalFile::~JournalFile() { std::fclose(file_); }

bool JournalFile::Fail(const char* what) {
  if (error_.empty()) {
    error_ = path_ + ": " + what + ": " + std::strerror(errno);
  }
  return false;
}

bool JournalFile::Append(const std::string& record_line) {
  if (!error_.empty()) return false;
  errno = 0;
  if (std::fwrite(record_line.data(), 1, record_line.size(), file_) !=
      record_line.size()) {
    return Fail("write");
  }
  if (std::fflush(file_) != 0) return Fail("write");
  if (!SyncToDisk(file_)) return Fail("sync");
  return true;
}

}  // namespace vorlund::journal
