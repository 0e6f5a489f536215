// The journal file on disk: made with its header, appended to across runs,
// and, once an append has failed, never written again.

#include "journal/journal_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

const std::string kRecord = "readonly\t/t.dbf\t1\t0\n";

TEST(JournalFileTest, NewJournalGetsItsHeaderAndLaterRunsAppend) {
  ScratchDir dir;
  const std::string path = dir.path() + "/j";
  std::string error;
  for (int run = 1; run <= 2; ++run) {
    auto journal = JournalFile::Open(path, &error);
    ASSERT_NE(journal, nullptr) << error;
    EXPECT_TRUE(journal->Append(kRecord));
    // On disk as soon as Append returns, before the file is closed.
    std::string expected(kJournalHeader);
    for (int i = 0; i < run; ++i) expected += kRecord;
    EXPECT_EQ(ReadText(path), expected);
  }
}

TEST(JournalFileTest, AfterAFailedAppendNothingIsWritten) {
  ScratchDir dir;
  const std::string path = dir.path() + "/j";
  // In a child, since the file size limit holds for the whole process.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::string error;
    auto journal = JournalFile::Open(path, &error);
    if (!journal) _exit(10);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl;
    ::getrlimit(RLIMIT_FSIZE, &rl);
    const rlim_t unlimited = rl.rlim_cur;
    rl.rlim_cur = kJournalHeader.size() + 1;
    ::setrlimit(RLIMIT_FSIZE, &rl);
    if (journal->Append(kRecord)) _exit(11);
    rl.rlim_cur = unlimited;
    ::setrlimit(RLIMIT_FSIZE, &rl);
    // The disk would take it now; the journal must not.
    if (journal->Append(kRecord)) _exit(12);
    if (journal->error().find(": write: ") == std::string::npos) _exit(13);
    journal.reset();  // closing must not write what the append left over
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The part that got in stays the last line: a record cut short.
  const std::string text = ReadText(path);
  EXPECT_EQ(text, std::string(kJournalHeader) + kRecord.substr(0, 1));
  EXPECT_EQ(ParseJournal(text).status, ParsedJournal::Status::kCutShort);
}

}  // namespace
}  // namespace vorlund::journal
