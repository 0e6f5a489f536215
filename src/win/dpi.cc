/*
 * Answers DPI questions for the window code, preferring user32's per-monitor functions, looked up
 * by name at run time, and falling back to the older calls when a lookup yields null. Each lookup
 * is kept in a function-local static, so GetProcAddress runs once per function. WindowDpi falls
 * back to SystemDpi, which falls back to the screen's LOGPIXELSY and then to kDesignDpi.
 */
#include "win/dpi.h"

#include "form/form_layout.h"

namespace vorlund::win {
namespace {

// Finds `name` in the already loaded user32 module and casts it to F; null when the module handle
// or the export is missing.
template <typename F>
F User32Function(const char* name) {
  // One static per instantiated F, so the module handle is fetched once for each function type.
  static HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 == nullptr ? nullptr
                           : reinterpret_cast<F>(reinterpret_cast<void*>(
                                 GetProcAddress(user32, name)));
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using MetricForDpiFn = int(WINAPI*)(int, UINT);

int SystemDpi() {
  static const auto for_system =
      User32Function<GetDpiForSystemFn>("GetDpiForSystem");
  if (for_system != nullptr) return static_cast<int>(for_system());
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // A zero answer, as from a failed GetDC, gives the 96 dpi design value instead.
  return dpi > 0 ? dpi : kDesignDpi;
}

}  // namespace

int WindowDpi(HWND window) {
  static const auto for_window =
      User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (window != nullptr && for_window != nullptr) {
    const UINT dpi = for_window(window);
    // A 0 from GetDpiForWindow falls through to the system DPI.
    if (dpi != 0) return static_cast<int>(dpi);
  }
  return SystemDpi();
}

int Scale(int value, int dpi) { return form::ScaleToDpi(value, dpi); }

RECT OuterForClient(const RECT& client, DWORD style, DWORD ex_style, int dpi) {
  static const auto adjust =
      User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  RECT outer = client;
  if (adjust != nullptr) {
    // FALSE means no menu bar height is added to the frame.
    adjust(&outer, style, FALSE, ex_style, static_cast<UINT>(dpi));
  } else {
    // Without the DPI-aware call, the frame is sized at the system DPI and `dpi` is ignored.
    AdjustWindowRectEx(&outer, style, FALSE, ex_style);
  }
  return outer;
}

int SystemMetric(int index, int dpi) {
  static const auto for_dpi =
      User32Function<MetricForDpiFn>("GetSystemMetricsForDpi");
  if (for_dpi != nullptr) return for_dpi(index, static_cast<UINT>(dpi));
  // Here too `dpi` is ignored and the metric is the system DPI's.
  return GetSystemMetrics(index);
}

HFONT CreatePointFont(const wchar_t* face, int points, bool ansi_charset,
                      bool fixed_pitch, int dpi) {
  // The character height, negative as LOGFONT wants it: 8 points at 96 dpi
  // is -11, 9 points -12.
  const int height = -MulDiv(points, dpi, 72);
  return CreateFontW(
      height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
      ansi_charset ? ANSI_CHARSET : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
      fixed_pitch ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS, face);
}

}  // namespace vorlund::win
