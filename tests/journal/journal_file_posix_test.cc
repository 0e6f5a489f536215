// The journal file on POSIX: once an append has failed nothing more is
// written, and a FIFO or an endless device named as the journal is refused
// at once, never waited on or read.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "support/scratch_dir.h"

namespace vorlund::journal {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;

std::string ReadText(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

const std::string kRecord = "readonly\t/t.dbf\t1\t0\t1\t2\tfile\n";

// Runs `body` in a child process and returns its exit status, or -1 when it
// did not exit by itself. An alarm ends a child that hangs, so that a fault
// fails the test instead of holding it for ever.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(20);
    _exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(JournalFilePosixTest, AfterAFailedAppendNothingIsWritten) {
  ScratchDir dir;
  const std::string path = dir.path() + "/j";
  // In a child, since the file size limit holds for the whole process.
  const int status = InChild([&] {
    std::string error;
    auto journal = JournalFile::OpenToAppend(path, LockWait{}, &error);
    if (!journal) return 10;
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl;
    ::getrlimit(RLIMIT_FSIZE, &rl);
    const rlim_t unlimited = rl.rlim_cur;
    rl.rlim_cur = kJournalHeader.size() + 1;
    ::setrlimit(RLIMIT_FSIZE, &rl);
    if (journal->Append(kRecord)) return 11;
    rl.rlim_cur = unlimited;
    ::setrlimit(RLIMIT_FSIZE, &rl);
    // The disk would take it now; the journal must not.
    if (journal->Append(kRecord)) return 12;
    if (journal->error().find(": write: ") == std::string::npos) return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
  // The part that got in stays the last line: a record cut short.
  const std::string text = ReadText(path);
  EXPECT_EQ(text, std::string(kJournalHeader) + kRecord.substr(0, 1));
  EXPECT_EQ(ParseJournal(text).status, ParsedJournal::Status::kCutShort);
}

TEST(JournalFilePosixTest, FifosAndDevicesAreRefusedAtOnce) {
  ScratchDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    // A journal read from the FIFO would wait for a writer that never
    // comes; one read from /dev/zero would never end. Memory is limited
    // too, so that reading on would fail rather than fill the machine.
    const int status = InChild([&] {
      const struct rlimit memory = {1u << 30, 1u << 30};
      ::setrlimit(RLIMIT_AS, &memory);
      std::string error;
      ParsedJournal parsed;
      if (JournalFile::OpenToUndo(path, LockWait{}, &parsed, &error)) return 10;
      if (error != path + ": not a regular file") return 11;
      if (path == fifo && JournalFile::OpenToAppend(path, LockWait{}, &error)) {
        return 12;
      }
      if (error != path + ": not a regular file") return 13;
      return 0;
    });
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace vorlund::journal
