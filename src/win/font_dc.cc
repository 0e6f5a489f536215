/*
 * Holds a window's device context with a font selected for its lifetime, so DrawText with
 * DT_CALCRECT measures text exactly as drawn in that font.
 */
#include "win/font_dc.h"

namespace vorlund::win {

FontDc::FontDc(HWND window, HFONT font)
    : window_(window), dc_(GetDC(window)), old_font_(SelectObject(dc_, font)) {}

FontDc::~FontDc() {
  SelectObject(dc_, old_font_);
  ReleaseDC(window_, dc_);
}

RECT FontDc::Measure(std::wstring_view text, UINT format, int width) const {
  RECT r{0, 0, width, 0};
  DrawTextW(dc_, text.data(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | format);
  return r;
}

}  // namespace vorlund::win
