#ifndef VORLUND_WIN_DPI_H_
#define VORLUND_WIN_DPI_H_

// DPI in one place. The form is drawn in pixels at 96 dpi; every size the
// window uses goes through Scale() with the window's DPI. The per-monitor
// functions came with Windows 10 1607 and are looked up at run time, so
// the program also starts where they are missing (it then uses the
// system's DPI).

#include <windows.h>

namespace vorlund::win {

constexpr int kDesignDpi = 96;

// The DPI `window` is drawn at; the system's DPI for a null window.
int WindowDpi(HWND window);

// `value` pixels at 96 dpi in pixels at `dpi`.
int Scale(int value, int dpi);

// The outer rectangle of a window with `style` and `ex_style` whose inside
// is `client`, with the system's frame at `dpi`.
RECT OuterForClient(const RECT& client, DWORD style, DWORD ex_style, int dpi);

// A system metric (SM_CXICON, ...) at `dpi`.
int SystemMetric(int index, int dpi);

// A font of `points` at `dpi`, by face name; `ansi_charset` asks for
// ANSI_CHARSET, else DEFAULT_CHARSET; `fixed_pitch` makes the font mapper
// take a fixed-pitch stand-in where the face is missing, else a sans serif
// one. The caller deletes it.
HFONT CreatePointFont(const wchar_t* face, int points, bool ansi_charset,
                      bool fixed_pitch, int dpi);

}  // namespace vorlund::win

#endif  // VORLUND_WIN_DPI_H_
