#include "win/fMain.h"

#include <exception>
#include <string_view>
#include <utility>

#include "form/form_layout.h"
#include "scan/chooser_start.h"
#include "scan/jobs.h"
#include "scan/path.h"
#include "scan/scan_run.h"
#include "scan/working_directory.h"
#include "win/dpi.h"
#include "win/list_sink.h"
#include "win/relink_box.h"
#include "win/resource_ids.h"
#include "win/text.h"
#include "win/window_pump.h"

namespace {

using vorlund::win::Scale;
using vorlund::win::Utf8;
using vorlund::win::Wide;
using vorlund::win::WindowText;

constexpr wchar_t kFormClass[] = L"TForm1";
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

bool IsChecked(HWND check_box) {
  return SendMessageW(check_box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void RegisterFormClass(WNDPROC procedure) {
  static const ATOM atom = [procedure] {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(LoadImageW(
        instance, MAKEINTRESOURCEW(IDI_VORLUND), IMAGE_ICON,
        GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(LoadImageW(
        instance, MAKEINTRESOURCEW(IDI_VORLUND), IMAGE_ICON,
        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    return RegisterClassExW(&wc);
  }();
  (void)atom;
}

}  // namespace

// For the length of a run: the focus on the results list (so that typing
// during the run reaches no input), then Go and both check boxes disabled.
// Whichever way the run ends, the controls come back.
class TForm1::RunControls {
 public:
  explicit RunControls(TForm1& form) : form_(form) {
    SetFocus(form_.mmoErrs);
    EnableWindow(form_.btnGo, FALSE);
    EnableWindow(form_.cbxSubDirs, FALSE);
    EnableWindow(form_.cbxRepOnly, FALSE);
    form_.running_ = true;
    form_.stop_requested_ = false;
  }
  ~RunControls() {
    form_.running_ = false;
    EnableWindow(form_.cbxSubDirs, TRUE);
    EnableWindow(form_.cbxRepOnly, TRUE);
    EnableWindow(form_.btnGo, TRUE);
  }
  RunControls(const RunControls&) = delete;
  RunControls& operator=(const RunControls&) = delete;

 private:
  TForm1& form_;
};

TForm1::TForm1(bool main_window)
    : fs_(vorlund::NewPlatformFileSystem()),
      LMDDirDlg(*fs_),
      main_window_(main_window) {
  RegisterFormClass(&TForm1::WndProc);
  const vorlund::form::FormSpec& spec = vorlund::form::MainForm();
  dpi_ = vorlund::win::WindowDpi(nullptr);
  const int width = Scale(spec.outer.width, dpi_);
  const int height = Scale(spec.outer.height, dpi_);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int left = work.left + ((work.right - work.left) - width) / 2;
  const int top = work.top + ((work.bottom - work.top) - height) / 2;
  CreateWindowExW(0, kFormClass, Wide(spec.caption).c_str(), kFormStyle, left,
                  top, width, height, nullptr, nullptr,
                  GetModuleHandleW(nullptr), this);
}

TForm1::~TForm1() {
  if (handle_ != nullptr) {
    main_window_ = false;  // a window destroyed by its owner ends nothing
    DestroyWindow(handle_);
  }
}

void TForm1::Show(int how) {
  ShowWindow(handle_, how);
  UpdateWindow(handle_);
}

void TForm1::OnCreate(HWND window) {
  handle_ = window;
  dpi_ = vorlund::win::WindowDpi(window);
  fonts_ = std::make_unique<vorlund::win::FormFonts>(dpi_);
  SendMessageW(
      window, WM_SETFONT,
      reinterpret_cast<WPARAM>(fonts_->Get(vorlund::form::FontId::kForm)),
      FALSE);
  controls_ = vorlund::win::CreateFormControls(window, *fonts_, dpi_);
  const std::pair<std::string_view, HWND*> members[] = {
      {"Panel1", &Panel1},         {"btnGo", &btnGo},
      {"mmoErrs", &mmoErrs},       {"Panel2", &Panel2},
      {"Label1", &Label1},         {"Label2", &Label2},
      {"cbxRepOnly", &cbxRepOnly}, {"ebxDir", &ebxDir},
      {"cbxSubDirs", &cbxSubDirs}, {"btnOpen", &btnOpen},
  };
  for (const auto& [name, member] : members) {
    for (const vorlund::win::FormControl& c : controls_) {
      if (c.spec->name == name) *member = c.window;
    }
  }
  focus_ = btnGo;
}

LRESULT CALLBACK TForm1::WndProc(HWND window, UINT message, WPARAM wparam,
                                 LPARAM lparam) {
  auto* form =
      reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      form = static_cast<TForm1*>(
          reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(form));
      form->handle_ = window;
      break;
    }
    case WM_CREATE:
      form->OnCreate(window);
      return 0;
    case WM_SIZE:
      if (form->fonts_ != nullptr) {
        vorlund::win::LayOutFormControls(form->controls_, *form->fonts_,
                                         form->dpi_);
      }
      return 0;
    case WM_COMMAND:
      form->OnCommand(LOWORD(wparam), HIWORD(wparam),
                      reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_CHARTOITEM:
    case WM_VKEYTOITEM:
      return form->OnListKey();
    case WM_ACTIVATE:
      form->OnActivate(LOWORD(wparam) != WA_INACTIVE);
      break;
    case WM_SETFOCUS:
      form->OnSetFocus();
      return 0;
    case WM_DPICHANGED:
      form->OnDpiChanged(HIWORD(wparam), *reinterpret_cast<RECT*>(lparam));
      return 0;
    case WM_CLOSE:
      if (!form->OnClose()) return 0;
      break;
    case WM_DESTROY:
      form->OnDestroy();
      return 0;
    case WM_NCDESTROY:
      if (form != nullptr) form->handle_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void TForm1::OnCommand(int id, int code, HWND control) {
  if (code != BN_CLICKED) return;
  if (id == IDOK) {
    // Enter, passed on by the dialog manager: Go is not the window's
    // default button, so Enter presses a button only while it has the
    // focus.
    HWND focus = GetFocus();
    if (focus == btnGo || focus == btnOpen) {
      SendMessageW(focus, BM_CLICK, 0, 0);
    }
    return;
  }
  if (control == btnGo) {
    btnGoClick();
  } else if (control == btnOpen) {
    btnOpenClick();
  }
}

LRESULT TForm1::OnListKey() const {
  // -2: the key is dealt with. During a run the list's selection is the
  // run's; afterwards the keys move it as usual (-1).
  return running_ ? -2 : -1;
}

void TForm1::OnActivate(bool active) {
  if (!active) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(handle_, focus)) focus_ = focus;
  }
}

void TForm1::OnSetFocus() {
  if (running_) {
    SetFocus(mmoErrs);
  } else if (focus_ != nullptr && IsWindow(focus_) && IsWindowEnabled(focus_)) {
    SetFocus(focus_);
  } else {
    SetFocus(btnGo);
  }
}

void TForm1::OnDpiChanged(int dpi, const RECT& suggested) {
  dpi_ = dpi;
  auto old_fonts = std::move(fonts_);
  fonts_ = std::make_unique<vorlund::win::FormFonts>(dpi_);
  SendMessageW(
      handle_, WM_SETFONT,
      reinterpret_cast<WPARAM>(fonts_->Get(vorlund::form::FontId::kForm)),
      FALSE);
  SetWindowPos(handle_, nullptr, suggested.left, suggested.top,
               suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  vorlund::win::LayOutFormControls(controls_, *fonts_, dpi_);
}

bool TForm1::OnClose() {
  if (!running_) return true;
  // The run is inside the event pump now. It sees the request before its
  // next table and returns; the window goes then (btnGoClick), and with it
  // the program.
  stop_requested_ = true;
  close_after_run_ = true;
  ShowWindow(handle_, SW_HIDE);
  return false;
}

void TForm1::OnDestroy() {
  if (main_window_) PostQuitMessage(0);
}

// The directory box's text as the scan takes it: UTF-8, without the quotes
// Explorer's "Copy as path" puts around it; nothing when it cannot be
// UTF-8 (which an empty text, the working directory, must not stand for).
std::optional<std::string> TForm1::TypedDirectory() const {
  const std::optional<std::string> typed = Utf8(WindowText(ebxDir));
  if (!typed) return std::nullopt;
  return std::string(vorlund::WithoutSurroundingQuotes(*typed));
}

void TForm1::btnGoClick() {
  if (running_) return;
  try {
    const std::optional<std::string> directory = TypedDirectory();
    if (!directory) {
      ShowException(L"The folder name holds half of a character (a lone "
                    L"surrogate); no folder has that name.");
      return;
    }
    RunControls controls(*this);
    vorlund::ScanInputs inputs;
    inputs.directory = *directory;
    inputs.recursive = IsChecked(cbxSubDirs);
    inputs.report_only = IsChecked(cbxRepOnly);
    // Workers walk and read ahead on a network drive or a UNC path; the
    // lines, questions and writes stay on this thread, in their order.
    inputs.jobs = jobs_ > 0 ? jobs_ : vorlund::AutomaticJobs(inputs.directory);
    vorlund::win::ListSink sink(mmoErrs);
    vorlund::win::BoxQuestion question(handle_, mmoErrs);
    vorlund::win::WindowPump pump(stop_requested_, pump_observer_, mmoErrs);
    vorlund::RunScan(inputs, {*fs_, sink, question, pump});
  } catch (const std::exception& e) {
    ShowException(Wide(e.what()).c_str());
  } catch (...) {
    ShowException(L"Unknown exception");
  }
  if (close_after_run_ && handle_ != nullptr) DestroyWindow(handle_);
}

void TForm1::btnOpenClick() {
  try {
    // The chooser moves the working directory while the user browses; an
    // empty directory box (a scan of the working directory) must not
    // notice.
    const vorlund::WorkingDirectoryKeeper keeper(*fs_);

    LMDDirDlg.SetPath(
        vorlund::ChooserStart(*fs_, TypedDirectory().value_or("")));
    if (LMDDirDlg.Execute(handle_)) {
      SetWindowTextW(ebxDir, Wide(LMDDirDlg.Path()).c_str());
    }
  } catch (const std::exception& e) {
    ShowException(Wide(e.what()).c_str());
  }
}

// What an unhandled error in a handler looks like: a box with the message;
// the window stays open.
void TForm1::ShowException(const wchar_t* message) {
  MessageBoxW(handle_, message, L"Vorlund", MB_OK | MB_ICONERROR);
}
