/*
 * Builds the form's Win32 controls from the form table and keeps them placed. CreateFormControls
 * recurses from the top level down, creating each control under its already created parent and
 * recording spec and window pairs parent first. LayOutFormControls walks that vector in the same
 * order, so each parent is resized before its children read its client size. FormFonts owns the
 * two fonts the controls use, and control ids come from a control's row in the table, so
 * reordering rows changes ids.
 */
#include "win/form_controls.h"

#include <algorithm>

#include "win/dpi.h"
#include "win/font_dc.h"
#include "win/text.h"

namespace vorlund::win {
namespace {

using form::ControlKind;
using form::ControlSpec;

constexpr int kFirstControlId = 1000;

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wparam,
                           LPARAM lparam) {
  switch (message) {
    // What the children tell their parent is the form's business.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
      // Each panel forwards one level up; a panel inside a panel passes the message on again until
      // the form receives it.
      return SendMessageW(GetParent(panel), message, wparam, lparam);
    default:
      return DefWindowProcW(panel, message, wparam, lparam);
  }
}

struct ClassAndStyle {
  const wchar_t* window_class;
  DWORD style;
  DWORD ex_style;
};

ClassAndStyle ForKind(ControlKind kind) {
  switch (kind) {
    case ControlKind::kPanel:
      // WS_EX_CONTROLPARENT lets Tab and the arrow keys reach the panel's children.
      return {PanelClass(), WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT};
    case ControlKind::kLabel:
      return {L"STATIC", SS_LEFT | SS_NOPREFIX, 0};
    case ControlKind::kEdit:
      return {L"EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ControlKind::kCheckBox:
      return {L"BUTTON", BS_AUTOCHECKBOX, 0};
    case ControlKind::kButton:
      return {L"BUTTON", BS_PUSHBUTTON, 0};
    case ControlKind::kListBox:
      // Lines are cut at the right edge, as in a plain list box; the
      // keyboard goes through the form (WM_CHARTOITEM, WM_VKEYTOITEM).
      return {L"LISTBOX",
              WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY |
                  LBS_WANTKEYBOARDINPUT,
              WS_EX_CLIENTEDGE};
  }
  // A kind outside the listed enumerators gets a plain STATIC with no extra style.
  return {L"STATIC", 0, 0};
}

HWND FindCreated(const std::vector<FormControl>& controls,
                 std::string_view name) {
  for (const FormControl& c : controls) {
    if (c.spec->name == name) return c.window;
  }
  return nullptr;
}

void CreateChildren(HWND form, std::string_view parent, const FormFonts& fonts,
                    std::vector<FormControl>* out) {
  // The parent must already be in `out`; the recursion below guarantees that, and the top level
  // (an empty name) goes straight under the form.
  HWND parent_window = parent.empty() ? form : FindCreated(*out, parent);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const ControlSpec* spec : form::ChildrenInTabOrder(parent)) {
    const ClassAndStyle kind = ForKind(spec->kind);
    DWORD style = WS_CHILD | WS_VISIBLE | kind.style;
    if (spec->tab_stop) style |= WS_TABSTOP;
    // Made at 0 x 0; CreateFormControls places every control once all of them exist.
    HWND window = CreateWindowExW(
        kind.ex_style, kind.window_class, Wide(spec->caption).c_str(), style, 0,
        0, 0, 0, parent_window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(spec->name))),
        instance, nullptr);
    SendMessageW(window, WM_SETFONT,
                 reinterpret_cast<WPARAM>(fonts.Get(spec->font)), FALSE);
    if (spec->kind == ControlKind::kCheckBox) {
      SendMessageW(window, BM_SETCHECK,
                   spec->checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    out->push_back({spec, window});
    // Recursing right after the push makes the vector depth-first, parent before children, which
    // LayOutFormControls relies on.
    CreateChildren(form, spec->name, fonts, out);
  }
}

// A label as large as its caption in its font, as the classic auto-size
// labels were: the design's 120 x 13 fits "Find / Fix corrupt DBF's..." in
// the design font; in a wider stand-in font the caption must not be cut.
SIZE CaptionSize(HWND label, HFONT font) {
  // The temporary FontDc lives to the end of this full expression, so the old font is put back and
  // the context released right after measuring.
  const RECT r = FontDc(label, font)
                     .Measure(WindowText(label), DT_SINGLELINE | DT_NOPREFIX);
  return SIZE{r.right, r.bottom};
}

}  // namespace

FormFonts::FormFonts(int dpi) {
  const form::FormSpec& spec = form::MainForm();
  const auto make = [dpi](const form::FontSpec& font) {
    return CreatePointFont(Wide(font.face).c_str(), font.points,
                           font.ansi_charset, font.fixed_pitch, dpi);
  };
  form_ = make(spec.form_font);
  list_ = make(spec.list_font);
}

FormFonts::~FormFonts() {
  DeleteObject(form_);
  DeleteObject(list_);
}

const wchar_t* PanelClass() {
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // arrow
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"TPanel";
    return RegisterClassExW(&wc);
  }();
  // If registration failed, panels become STATIC windows and lose PanelProc's forwarding to the
  // form.
  return atom != 0 ? L"TPanel" : L"STATIC";
}

// A linear search of the table: the row at index 2 gets id 1002, and a name not in the table gets
// 0.
int ControlId(std::string_view name) {
  const auto controls = form::MainFormControls();
  for (size_t row = 0; row < controls.size(); ++row) {
    if (controls[row].name == name) {
      return kFirstControlId + static_cast<int>(row);
    }
  }
  return 0;
}

std::vector<FormControl> CreateFormControls(HWND form, const FormFonts& fonts,
                                            int dpi) {
  std::vector<FormControl> controls;
  CreateChildren(form, "", fonts, &controls);
  LayOutFormControls(controls, fonts, dpi);
  return controls;
}

void LayOutFormControls(const std::vector<FormControl>& controls,
                        const FormFonts& fonts, int dpi) {
  const int item_height = Scale(form::MainForm().list_item_height, dpi);
  // Parents come before their children in `controls`, so a panel has its
  // new size when its children are placed.
  for (const FormControl& c : controls) {
    // Sent on every layout, so after a DPI change the controls take the fonts of the new
    // FormFonts.
    SendMessageW(c.window, WM_SETFONT,
                 reinterpret_cast<WPARAM>(fonts.Get(c.spec->font)), FALSE);
    RECT inside;
    GetClientRect(GetParent(c.window), &inside);
    form::Rect r = form::Place(*c.spec, {inside.right, inside.bottom}, dpi);
    if (c.spec->auto_size) {
      const SIZE caption = CaptionSize(c.window, fonts.Get(c.spec->font));
      r.width = caption.cx;
      r.height = std::max<int>(r.height, caption.cy);
    }
    MoveWindow(c.window, r.x, r.y, r.width, r.height, TRUE);
    if (c.spec->kind == ControlKind::kListBox) {
      // Repeated on every layout so the line height follows the DPI; index 0 is used because in a
      // list box that does not draw its own items, all lines share one height.
      SendMessageW(c.window, LB_SETITEMHEIGHT, 0, item_height);
    }
  }
}

}  // namespace vorlund::win
