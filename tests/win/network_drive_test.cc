// The window on a network drive: the test run maps a drive of the type
// "network" onto the project's file server stand-in (a FUSE file system
// whose every request waits a millisecond) and names it in
// VORLUND_NETWORK_DRIVE ("x:\"). There the window picks workers by itself,
// and shows, asks and writes what a run with one job does. Skipped when no
// such drive was set up.

#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "scan/jobs.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/window_fixtures.h"
#include "win/fMain.h"
#include "win/resource_ids.h"
#include "win/text.h"
#include "win_test_util.h"

namespace vorlund::testing {
namespace {

using win::Wide;

std::string Relative(std::string text, const std::string& root) {
  for (std::size_t at = text.find(root); at != std::string::npos;
       at = text.find(root, at)) {
    text.replace(at, root.size(), "<dir>");
  }
  return text;
}

struct Seen {
  std::vector<std::string> lines;
  std::vector<std::string> questions;
  int max_threads = 0;
};

// The threads of this process now.
int ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// Runs the window on `directory` with `jobs` (0: automatic), answering
// every question with `reply`.
Seen RunWindow(const std::string& directory, int jobs, bool repair,
               const std::function<void()>& reply) {
  Seen seen;
  TForm1 form;
  form.Show();
  ProcessPending();
  form.SetJobs(jobs);
  SetWindowTextW(form.ebxDir, Wide(directory).c_str());
  SendMessageW(form.cbxSubDirs, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(form.cbxRepOnly, BM_SETCHECK,
               repair ? BST_UNCHECKED : BST_CHECKED, 0);
  std::deque<DialogResponder::Action> actions;
  for (int i = 0; i < 64; ++i) {
    actions.push_back([&seen, &directory, &reply](HWND box) {
      seen.max_threads = std::max(seen.max_threads, ThreadCount());
      seen.questions.push_back(Relative(
          win::Utf8(TextOf(GetDlgItem(box, IDC_RELINK_TEXT))).value_or("?"),
          directory));
      reply();
    });
  }
  DialogResponder responder(std::move(actions));
  form.SetPumpObserver([&seen](const Progress&) {
    seen.max_threads = std::max(seen.max_threads, ThreadCount());
  });
  SendMessageW(form.btnGo, BM_CLICK, 0, 0);
  for (const std::string& line : ListLines(form.mmoErrs)) {
    seen.lines.push_back(Relative(line, directory));
  }
  return seen;
}

class NetworkDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* drive = std::getenv("VORLUND_NETWORK_DRIVE");
    if (drive == nullptr || *drive == '\0') {
      GTEST_SKIP() << "no network drive set up for this run";
    }
    drive_ = drive;
  }
  std::string drive_;
};

TEST_F(NetworkDriveTest, IsSeenAsRemote) {
  EXPECT_EQ(GetDriveTypeW(Wide(drive_).c_str()),
            static_cast<UINT>(DRIVE_REMOTE));
  ScratchDir dir(drive_);
  EXPECT_EQ(AutomaticJobs(dir.path()), 32);
}

TEST_F(NetworkDriveTest, WorkersShowWhatOneJobShows) {
  struct Case {
    const char* name;
    bool repair;
    std::function<void()> reply;
    std::size_t questions;
  };
  const Case cases[] = {
      // The question is put in report mode too; its reply changes nothing
      // there.
      {"report, Yes", false, [] { PostKey(VK_RETURN); }, 6},
      {"report, Cancel", false, [] { PostKey(VK_ESCAPE); }, 1},
      {"Yes", true, [] { PostKey(VK_RETURN); }, 6},
      {"No", true, [] { PostChar(L'n'); }, 6},
      {"Yes to All", true, [] { PostChar(L'a'); }, 1},
      {"No to All", true, [] { PostChar(L'o'); }, 1},
      {"Cancel", true, [] { PostKey(VK_ESCAPE); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir one(drive_);
    ScratchDir many(drive_);
    // 6 questions in each.
    MakeQuestionTree(one, "", 3, 8);
    MakeQuestionTree(many, "", 3, 8);
    const Seen by_one = RunWindow(one.path(), 1, c.repair, c.reply);
    const Seen by_many = RunWindow(many.path(), 0, c.repair, c.reply);

    EXPECT_GT(by_one.lines.size(), 3u);
    EXPECT_EQ(by_many.lines, by_one.lines);
    EXPECT_EQ(by_one.questions.size(), c.questions);
    EXPECT_EQ(by_many.questions, by_one.questions);
    // On the network drive the window chose workers by itself.
    EXPECT_GE(by_many.max_threads, by_one.max_threads + 2);
    EXPECT_EQ(TreeBytes(many.path()), TreeBytes(one.path()));
    // The first table with a wrong count comes before the first question.
    EXPECT_EQ(CountAt(ReadFileBytes(many.path() + "\\d0\\t12.dbf")),
              c.repair ? 0 : 5);
  }
}

// Closing the window stops the run before its next table, as with one job:
// tables read ahead are neither checked nor written.
TEST_F(NetworkDriveTest, ClosingDuringARunWithWorkers) {
  ScratchDir dir(drive_);
  CheckClosingDuringARepair(dir);
}

}  // namespace
}  // namespace vorlund::testing
