// Start-up: common controls, the main window, the message loop. Nothing is
// read at start and nothing is saved at exit.

#include <windows.h>
// commctrl.h needs windows.h before it.
#include <commctrl.h>

#include "win/fMain.h"
#include "win/message_loop.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  INITCOMMONCONTROLSEX controls{sizeof(controls),
                                ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  TForm1 form(/*main_window=*/true);
  if (form.Handle() == nullptr) return 1;
  form.Show(show);
  return vorlund::win::RunMessageLoop();
}
