#ifndef VORLUND_WIN_FONT_DC_H_
#define VORLUND_WIN_FONT_DC_H_

// A window's device context with a font selected into it, for measuring
// text as the window will draw it. Going out of scope puts the context's
// old font back and releases the context.

#include <windows.h>

#include <string_view>

namespace vorlund::win {

class FontDc {
 public:
  FontDc(HWND window, HFONT font);
  ~FontDc();
  FontDc(const FontDc&) = delete;
  FontDc& operator=(const FontDc&) = delete;

  // The rectangle DrawText would fill with `text` in `format`, starting
  // from one `width` wide at the origin (DT_CALCRECT).
  RECT Measure(std::wstring_view text, UINT format, int width = 0) const;

 private:
  HWND window_;
  HDC dc_;
  HGDIOBJ old_font_;
};

}  // namespace vorlund::win

#endif  // VORLUND_WIN_FONT_DC_H_
