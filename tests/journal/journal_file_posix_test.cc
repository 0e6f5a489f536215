// The journal file on POSIX: once an append has failed nothing more is
// written; a FIFO or an endless device named as the journal is refused at
// once, never waited on or read; and a journal is taken only as the running
// user's own file, never through a link at its name.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

const std::string kRecord = "readonly\t/t.dbf\t1\t0\t1\t2\t0\t-\t-\n";
// A journal's start: its header, and the directory of its repairs.
const std::string kHead = std::string(kJournalHeader) + "directory\t/\n";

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
    auto journal = JournalFile::OpenToAppend(path, "/", LockWait{}, &error);
    if (!journal) return 10;
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl;
    ::getrlimit(RLIMIT_FSIZE, &rl);
    const rlim_t unlimited = rl.rlim_cur;
    rl.rlim_cur = kHead.size() + 1;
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
  EXPECT_EQ(text, kHead + kRecord.substr(0, 1));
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
      if (path == fifo &&
          JournalFile::OpenToAppend(path, "/", LockWait{}, &error)) {
        return 12;
      }
      if (error != path + ": not a regular file") return 13;
      return 0;
    });
    EXPECT_EQ(status, 0);
  }
}

// Whoever may write a journal may make the run that keeps it, perhaps
// root's, write where they choose: through a link at its name (a planted
// one in a shared directory, or one that leads nowhere, which made the
// open go round for ever), or into a file of theirs that the run believes
// to be its record.
TEST(JournalFilePosixTest, OnlyTheRunningUsersOwnFileIsAJournal) {
  ScratchDir dir;
  const std::string journal = dir.path() + "/journal";
  const std::string whole = kHead + kRecord;
  std::ofstream(journal, std::ios::binary) << whole;
  ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
  const std::string link_error =
      ": a symbolic link; a journal is named by its own path, never through "
      "a link";
  const struct {
    const char* name;
    std::function<std::string()> make;  // returns the path to name
    std::string error;                  // after "PATH"
  } cases[] = {
      {"link_to_nothing",
       [&] {
         const std::string link = dir.path() + "/dangling";
         std::filesystem::create_symlink(dir.path() + "/nowhere", link);
         return link;
       },
       link_error},
      {"link_to_a_journal",
       [&] {
         const std::string link = dir.path() + "/link";
         std::filesystem::create_symlink(journal, link);
         return link;
       },
       link_error},
      {"group_may_write",
       [&] {
         const std::string path = dir.path() + "/group";
         std::filesystem::copy_file(journal, path);
         ::chmod(path.c_str(), 0620);
         return path;
       },
       ": may be written by other users (mode 0620); a journal must be "
       "writable by its owner alone"},
      {"others_may_write",
       [&] {
         const std::string path = dir.path() + "/others";
         std::filesystem::copy_file(journal, path);
         ::chmod(path.c_str(), 0602);
         return path;
       },
       ": may be written by other users (mode 0602); a journal must be "
       "writable by its owner alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    // A child, so that an open going round for ever fails the test.
    const int status = InChild([&] {
      std::string error;
      ParsedJournal parsed;
      if (JournalFile::OpenToAppend(path, "/", LockWait{}, &error)) return 10;
      if (error != path + c.error) return 11;
      if (JournalFile::OpenToUndo(path, LockWait{}, &parsed, &error)) {
        return 12;
      }
      if (error != path + c.error) return 13;
      return 0;
    });
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(ReadText(journal), whole);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nowhere"));
}

TEST(JournalFilePosixTest, AnotherUsersJournalIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  ScratchDir dir;
  const std::string path = dir.path() + "/journal";
  const std::string whole = kHead + kRecord;
  std::ofstream(path, std::ios::binary) << whole;
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  const std::string error = path +
                            ": belongs to user 65534, not to the user "
                            "running dbfcheck (0); a journal must be its own";
  std::string why;
  EXPECT_EQ(JournalFile::OpenToAppend(path, "/", LockWait{}, &why), nullptr);
  EXPECT_EQ(why, error);
  ParsedJournal parsed;
  EXPECT_EQ(JournalFile::OpenToUndo(path, LockWait{}, &parsed, &why), nullptr);
  EXPECT_EQ(why, error);
  EXPECT_EQ(ReadText(path), whole);
}

TEST(JournalFilePosixTest, ANewJournalIsItsOwnersAlone) {
  ScratchDir dir;
  const std::string path = dir.path() + "/journal";
  const mode_t umask = ::umask(0);  // nothing taken off by the mask
  std::string error;
  auto journal = JournalFile::OpenToAppend(path, "/", LockWait{}, &error);
  ASSERT_NE(journal, nullptr) << error;
  ASSERT_TRUE(journal->Append(kRecord));  // which makes the file
  ::umask(umask);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  journal.reset();
  // And so the next run takes it.
  EXPECT_NE(JournalFile::OpenToAppend(path, "/", LockWait{}, &error), nullptr)
      << error;
}

}  // namespace
}  // namespace vorlund::journal
