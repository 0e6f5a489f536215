#ifndef VORLUND_WIN_FMAIN_H_
#define VORLUND_WIN_FMAIN_H_

// The main window on Windows, on the bare Win32 API: the inputs of a scan,
// the Go button and the results list, built from the form's table. Its
// handlers only gather the inputs and pass them, with Win32 versions of the
// scan's services, to the scan core.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scan/file_system.h"
#include "scan/services.h"
#include "win/form_controls.h"
#include "win/lmd_dir_dlg.h"

class TForm1 {
  // First, as the chooser component is made with it.
  std::unique_ptr<vorlund::FileSystem> fs_;

 public:
  // Makes the window, centred on the screen and not yet shown. The main
  // window of the program ends the message loop when it is destroyed.
  explicit TForm1(bool main_window = false);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // The window; null once it has been destroyed.
  HWND Handle() const { return handle_; }
  void Show(int how = SW_SHOWNORMAL);

  // The components, in the order of the form's table.
  TLMDDirDlg LMDDirDlg;
  HWND Panel1 = nullptr;
  HWND btnGo = nullptr;
  HWND mmoErrs = nullptr;
  HWND Panel2 = nullptr;
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND cbxRepOnly = nullptr;
  HWND ebxDir = nullptr;
  HWND cbxSubDirs = nullptr;
  HWND btnOpen = nullptr;

  void btnGoClick();
  void btnOpenClick();

  // Called at every turn of the event pump during a run, before the waiting
  // messages are handled; lets a test watch (or disturb) a run.
  void SetPumpObserver(std::function<void(const vorlund::Progress&)> observer) {
    pump_observer_ = std::move(observer);
  }
  bool Running() const { return running_; }
  // The jobs of the next runs: 0 (the window's own setting) picks them for
  // the drive the folder lies on, as dbfcheck does by default; a test may
  // fix them.
  void SetJobs(int jobs) { jobs_ = jobs; }
  int Dpi() const { return dpi_; }

 private:
  class RunControls;

  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam);
  void OnCreate(HWND window);
  void OnCommand(int id, int code, HWND control);
  bool OnClose();
  void OnDestroy();
  void OnDpiChanged(int dpi, const RECT& suggested);
  void OnActivate(bool active);
  void OnSetFocus();
  LRESULT OnListKey() const;
  std::optional<std::string> TypedDirectory() const;
  void ShowException(const wchar_t* message);

  std::unique_ptr<vorlund::win::FormFonts> fonts_;
  std::vector<vorlund::win::FormControl> controls_;
  std::function<void(const vorlund::Progress&)> pump_observer_;
  HWND handle_ = nullptr;
  HWND focus_ = nullptr;  // the control to give the focus back to
  int dpi_ = 96;
  bool main_window_;
  int jobs_ = 0;
  bool running_ = false;
  bool stop_requested_ = false;
  bool close_after_run_ = false;
};

#endif  // VORLUND_WIN_FMAIN_H_
