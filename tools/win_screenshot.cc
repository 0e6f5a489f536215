// Saves pictures of the Windows window for the README, on Wine or Windows:
//   win_screenshot.exe DIR WINDOW.png QUESTION.png
// Opens the window, types DIR into the directory box, checks "Scan ALL
// subdirectories", presses Go, saves the re-link question box when it
// comes up (and answers No), and saves the window after the run. The
// pictures are taken from the screen, frames included, and written as PNG
// through the Windows Imaging Component.

#include <windows.h>
// wincodec.h needs windows.h before it.
#include <wincodec.h>

#include <cstdio>
#include <string>

#include "win/fMain.h"
#include "win/message_loop.h"
#include "win/resource_ids.h"

namespace {

HWND g_question = nullptr;
std::wstring g_question_png;
bool g_question_saved = false;

void Pump(int ms);

// The screen's pixels under `window`'s outer rectangle, as a PNG file.
bool SavePng(HWND window, const std::wstring& path) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  // Wine hands what a window painted to the X server a little later: a
  // picture taken at once misses the controls painted last.
  Pump(500);
  RECT r;
  GetWindowRect(window, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);

  bool ok = false;
  HRESULT step = S_OK;
  auto Check = [&step](HRESULT hr) {
    step = hr;
    return SUCCEEDED(hr);
  };
  IWICImagingFactory* factory = nullptr;
  IWICBitmap* source = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  if (Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                             CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
      Check(factory->CreateBitmapFromHBITMAP(bitmap, nullptr,
                                             WICBitmapIgnoreAlpha, &source)) &&
      Check(factory->CreateStream(&stream)) &&
      Check(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
      Check(
          factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
      Check(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
      Check(encoder->CreateNewFrame(&frame, nullptr)) &&
      Check(frame->Initialize(nullptr))) {
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    ok = Check(frame->SetSize(width, height)) &&
         Check(frame->SetPixelFormat(&format)) &&
         Check(frame->WriteSource(source, nullptr)) && Check(frame->Commit()) &&
         Check(encoder->Commit());
  }
  if (!ok) std::fprintf(stderr, "PNG not written: error 0x%08lx\n", step);
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  if (stream) stream->Release();
  if (source) source->Release();
  if (factory) factory->Release();
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

// Looks for the question box every few milliseconds while the run waits in
// it; saves it once it has been on screen for a second (Wine hands what a
// window paints to the X server a little later), then answers No.
void CALLBACK WatchForQuestion(HWND, UINT, UINT_PTR, DWORD) {
  static int seen_for = 0;
  HWND box = FindWindowW(L"#32770", L"Warning");
  if (box == nullptr || !IsWindowVisible(box)) {
    seen_for = 0;
    return;
  }
  if (++seen_for < 50) return;
  seen_for = 0;
  if (!g_question_saved) g_question_saved = SavePng(box, g_question_png);
  g_question = box;
  SendMessageW(GetDlgItem(box, IDC_RELINK_NO), BM_CLICK, 0, 0);
}

// Handles messages for about `ms` milliseconds.
void Pump(int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    vorlund::win::ProcessPendingMessages();
    Sleep(10);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: win_screenshot DIR WINDOW.png QUESTION.png\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  g_question_png = argv[3];

  TForm1 form;
  form.Show();
  SetWindowTextW(form.ebxDir, argv[1]);
  SendMessageW(form.cbxSubDirs, BM_SETCHECK, BST_CHECKED, 0);
  Pump(1000);

  SetTimer(nullptr, 0, 20, WatchForQuestion);
  SendMessageW(form.btnGo, BM_CLICK, 0, 0);
  Pump(1000);

  const bool window_saved = SavePng(form.Handle(), argv[2]);
  if (!window_saved)
    std::fprintf(stderr, "cannot write the window's picture\n");
  if (!g_question_saved) std::fprintf(stderr, "no question box was saved\n");
  CoUninitialize();
  return window_saved && g_question_saved ? 0 : 1;
}
