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
#include <string>
#include <vector>

#include "win/fMain.h"
#include "win/text.h"
#include "window_bench_args.h"

namespace {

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
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(vorlund::win::Utf8(argv[i]).value_or(""));
  }
  const vorlund::bench::WindowBenchArgs args =
      vorlund::bench::ParseWindowBenchArgs("win_window_bench", arguments);

  TForm1 form(/*main_window=*/true);
  form.SetJobs(args.jobs);
  form.Show();
  long long pumps = 0;
  form.SetPumpObserver([&pumps](const vorlund::Progress&) { ++pumps; });
  SetWindowTextW(form.ebxDir, vorlund::win::Wide(args.dir).c_str());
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
