#ifndef VORLUND_WIN_FORM_CONTROLS_H_
#define VORLUND_WIN_FORM_CONTROLS_H_

// The form's controls as Win32 windows, made in one loop over the form's
// table (form/form_layout.h) and placed from it at the window's DPI.

#include <windows.h>

#include <string_view>
#include <vector>

#include "form/form_layout.h"

namespace vorlund::win {

// The fonts of the form at one DPI. Deletes them when it goes.
class FormFonts {
 public:
  explicit FormFonts(int dpi);
  ~FormFonts();
  FormFonts(const FormFonts&) = delete;
  FormFonts& operator=(const FormFonts&) = delete;

  HFONT Get(form::FontId id) const {
    return id == form::FontId::kList ? list_ : form_;
  }

 private:
  HFONT form_;
  HFONT list_;
};

struct FormControl {
  const form::ControlSpec* spec;
  HWND window;
};

// The window class of the form's panels: a plain child window that hands
// its children's notifications to the form. Registered once.
const wchar_t* PanelClass();

// Makes every control of the table inside `form`, parents before their
// children and each parent's children in tab order (which Win32's dialog
// navigation follows), with their captions, fonts and start states. Control
// ids are 1000 plus the row in the table.
std::vector<FormControl> CreateFormControls(HWND form, const FormFonts& fonts,
                                            int dpi);

// Places the controls for their parents' present sizes at `dpi`, and gives
// them `fonts`.
void LayOutFormControls(const std::vector<FormControl>& controls,
                        const FormFonts& fonts, int dpi);

// The id of the control named `name` (0 for no such control).
int ControlId(std::string_view name);

}  // namespace vorlund::win

#endif  // VORLUND_WIN_FORM_CONTROLS_H_
