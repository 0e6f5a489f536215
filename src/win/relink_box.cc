#include "win/relink_box.h"

#include <algorithm>

#include "scan/replies.h"
#include "win/dpi.h"
#include "win/font_dc.h"
#include "win/list_sink.h"
#include "win/resource_ids.h"
#include "win/text.h"

namespace vorlund::win {
namespace {

// A reply's button in vorlund.rc has the reply's code for its id, so that
// the code the box ends with is the reply.
constexpr int ButtonId(const Reply& reply) {
  return static_cast<int>(reply.answer);
}
static_assert(IDC_RELINK_YES == static_cast<int>(Answer::kYes));
static_assert(IDC_RELINK_NO == static_cast<int>(Answer::kNo));
static_assert(IDC_RELINK_CANCEL == static_cast<int>(Answer::kCancel));
static_assert(IDC_RELINK_NO_TO_ALL == static_cast<int>(Answer::kNoToAll));
static_assert(IDC_RELINK_YES_TO_ALL == static_cast<int>(Answer::kYesToAll));
// vorlund.rc makes Yes the default button.
static_assert(kDefaultAnswer == Answer::kYes);

// Sizes in dialog units, as Windows' own message box uses them.
constexpr int kMarginDlu = 7;
constexpr int kGapDlu = 4;
constexpr int kButtonWidthDlu = 50;
constexpr int kButtonHeightDlu = 14;

// Dialog units in pixels, for this dialog's font.
SIZE Dlu(HWND dialog, int x, int y) {
  RECT r{0, 0, x, y};
  MapDialogRect(dialog, &r);
  return SIZE{r.right, r.bottom};
}

// The size `text` takes in `font`, unwrapped, or wrapped at `max_width`
// (breaking inside a word where a word alone is wider, as a long file name
// without spaces is).
SIZE MeasureText(HWND dialog, HFONT font, const std::wstring& text,
                 int max_width) {
  const FontDc dc(dialog, font);
  RECT r = dc.Measure(text, DT_NOPREFIX | DT_EXPANDTABS, max_width);
  if (r.right > max_width) {
    r = dc.Measure(text,
                   DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK | DT_EDITCONTROL,
                   max_width);
  }
  return SIZE{r.right - r.left, r.bottom - r.top};
}

int CaptionWidth(HWND button, HFONT font) {
  const RECT r =
      FontDc(button, font).Measure(WindowText(button), DT_SINGLELINE);
  return r.right - r.left;
}

RECT WorkAreaOf(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

// Lays the box out around its text and centres it on the screen.
void Arrange(HWND dialog, const std::wstring& text) {
  const int dpi = WindowDpi(dialog);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  const SIZE margin_size = Dlu(dialog, kMarginDlu, kMarginDlu);
  const SIZE gap_size = Dlu(dialog, kGapDlu, kGapDlu);
  const SIZE button_size = Dlu(dialog, kButtonWidthDlu, kButtonHeightDlu);
  const int margin_x = margin_size.cx;
  const int margin_y = margin_size.cy;
  const int gap_x = gap_size.cx;
  const int gap_y = gap_size.cy;
  const int icon = SystemMetric(SM_CXICON, dpi);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE));
  const DWORD ex_style =
      static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE));
  const RECT work = WorkAreaOf(GetWindow(dialog, GW_OWNER));
  const RECT frame = OuterForClient(RECT{0, 0, 0, 0}, style, ex_style, dpi);
  const int frame_width = frame.right - frame.left;
  const int frame_height = frame.bottom - frame.top;
  const int work_width = work.right - work.left;
  const int work_height = work.bottom - work.top;

  // The text may take the screen's width less the frame, the margins and
  // the icon; only a line wider than that wraps.
  const int text_left = margin_x + icon + 2 * gap_x;
  const int max_text =
      std::max(100, work_width - frame_width - text_left - margin_x);
  const SIZE text_size = MeasureText(dialog, font, text, max_text);
  const int text_width = text_size.cx;
  const int text_height = text_size.cy;

  int button_width = button_size.cx;
  for (const Reply& reply : kReplies) {
    button_width = std::max(
        button_width,
        CaptionWidth(GetDlgItem(dialog, ButtonId(reply)), font) + 2 * gap_x);
  }
  const int button_height = button_size.cy;
  const int count = static_cast<int>(kReplies.size());
  const int row_width = count * button_width + (count - 1) * gap_x;

  const int client_width =
      std::max(text_left + text_width + margin_x, row_width + 2 * margin_x);
  const int top_height = std::max(icon, text_height);
  const int buttons_top = margin_y + top_height + 2 * gap_y;
  const int client_height = buttons_top + button_height + margin_y;

  MoveWindow(GetDlgItem(dialog, IDC_RELINK_ICON), margin_x, margin_y, icon,
             icon, FALSE);
  const int text_top = margin_y + std::max(0, (icon - text_height) / 2);
  MoveWindow(GetDlgItem(dialog, IDC_RELINK_TEXT), text_left, text_top,
             text_width, text_height, FALSE);
  int x = (client_width - row_width) / 2;
  for (const Reply& reply : kReplies) {
    MoveWindow(GetDlgItem(dialog, ButtonId(reply)), x, buttons_top,
               button_width, button_height, FALSE);
    x += button_width + gap_x;
  }

  const int width = client_width + frame_width;
  const int height = client_height + frame_height;
  const int left = work.left + (work_width - width) / 2;
  const int top = work.top + (work_height - height) / 2;
  SetWindowPos(dialog, nullptr, left, top, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK RelinkProc(HWND dialog, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* text = reinterpret_cast<const std::wstring*>(lparam);
      SetDlgItemTextW(dialog, IDC_RELINK_TEXT, text->c_str());
      for (const Reply& reply : kReplies) {
        SetDlgItemTextW(dialog, ButtonId(reply), Wide(reply.caption).c_str());
      }
      const int size = SystemMetric(SM_CXICON, WindowDpi(dialog));
      HICON icon = static_cast<HICON>(
          LoadImageW(nullptr, IDI_WARNING, IMAGE_ICON, size, size, LR_SHARED));
      SendDlgItemMessageW(dialog, IDC_RELINK_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(icon), 0);
      Arrange(dialog, *text);
      SetFocus(GetDlgItem(dialog, static_cast<int>(kDefaultAnswer)));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (FindReply(id) != nullptr) {
        EndDialog(dialog, id);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dialog, IDC_RELINK_CANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Answer AskRelink(HWND owner, const std::wstring& text) {
  const INT_PTR code =
      DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RELINK),
                      owner, RelinkProc, reinterpret_cast<LPARAM>(&text));
  const Reply* reply = FindReply(static_cast<int>(code));
  // -1: the box could not be shown.
  return reply != nullptr ? reply->answer : Answer::kCancel;
}

Answer BoxQuestion::Ask(const std::string& text) {
  // The lines so far stand behind the question.
  ShowHeldLines(list_);
  UpdateWindow(list_);
  return AskRelink(owner_, Wide(text));
}

}  // namespace vorlund::win
