// Times one run in the Windows main window, the way a user starts it: the
// folder typed in, "Scan ALL subdirectories" checked, "Report Only" left
// checked, Go clicked. Prints one line:
//   seconds=<wall time of the click> pumps=<event pump turns> lines=<lines>
//
//   win_window_bench [--jobs=N] DIR
//
// --jobs=N (1 to 256) fixes the run's jobs; without it the window picks them
// for the drive DIR lies on, as it does for a user. DIR is UTF-8.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scan/jobs.h"
#include "win/fMain.h"
#include "win/text.h"

namespace {

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: win_window_bench [--jobs=N] DIR (N from 1 to %d)\n",
               vorlund::kMaxJobs);
  std::exit(2);
}

int Jobs(const char* text) {
  char* end;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > vorlund::kMaxJobs) {
    Usage();
  }
  return static_cast<int>(value);
}

BOOL CALLBACK AnswerNoToAll(HWND window, LPARAM) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
    // The box's own key for No to All.
    PostMessageW(GetFocus(), WM_CHAR, L'o', 1);
    return FALSE;
  }
  return TRUE;
}

// A table whose index its flag does not claim would hold the run at the
// question; the first one is answered No to All, so that the run goes on
// through the whole tree without another question.
void CALLBACK Answer(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), AnswerNoToAll, 0);
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  int jobs = 0;  // the window's own setting
  std::string dir;
  bool have_dir = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = vorlund::win::Utf8(argv[i]).value_or("");
    if (arg.rfind("--jobs=", 0) == 0) {
      jobs = Jobs(arg.c_str() + 7);
    } else if (arg.empty() || arg[0] == '-' || have_dir) {
      Usage();
    } else {
      dir = arg;
      have_dir = true;
    }
  }
  if (!have_dir) Usage();

  TForm1 form(/*main_window=*/true);
  form.SetJobs(jobs);
  form.Show();
  long long pumps = 0;
  form.SetPumpObserver([&pumps](const vorlund::Progress&) { ++pumps; });
  SetWindowTextW(form.ebxDir, vorlund::win::Wide(dir).c_str());
  SendMessageW(form.cbxSubDirs, BM_SETCHECK, BST_CHECKED, 0);
  const UINT_PTR answerer = SetTimer(nullptr, 0, 20, &Answer);

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  SendMessageW(form.btnGo, BM_CLICK, 0, 0);
  QueryPerformanceCounter(&end);
  KillTimer(nullptr, answerer);

  const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                         static_cast<double>(frequency.QuadPart);
  const long long lines = SendMessageW(form.mmoErrs, LB_GETCOUNT, 0, 0);
  std::printf("seconds=%.6f pumps=%lld lines=%lld\n", seconds, pumps, lines);
  std::fflush(stdout);
  return 0;
}
