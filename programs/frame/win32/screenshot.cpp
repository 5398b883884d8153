#include "screenshot.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialog.h"
#include "resource_ids.h"

namespace frame {
namespace {

constexpr UINT_PTR kShotTimer = 0x7A01;
constexpr UINT kSettleMs = 600;  // the window has painted itself by then

// A window's picture: top-down rows of 0x00RRGGBB.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

struct Pending {
  std::string path;
  HWND mainWindow = nullptr;
  Picture main;
};

Pending& pending() {
  static Pending state;
  return state;
}

Picture capture(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  Picture picture;
  picture.width = r.right - r.left;
  picture.height = r.bottom - r.top;
  picture.pixels.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height), 0);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture.width, picture.height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  if (bits) std::memcpy(picture.pixels.data(), bits, picture.pixels.size() * sizeof(uint32_t));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

bool writeSheet(const std::string& path, const Picture& left, const Picture& right) {
  const int gap = 16;
  const int width = left.width + gap + right.width;
  const int height = left.height > right.height ? left.height : right.height;
  std::vector<uint32_t> sheet(static_cast<size_t>(width) * static_cast<size_t>(height), 0x808080);
  auto put = [&](const Picture& p, int x0) {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        sheet[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x0 + x)] =
            p.pixels[static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)];
  };
  put(left, 0);
  put(right, left.width + gap);

  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = -height;  // top-down rows
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  const DWORD dataBytes = static_cast<DWORD>(sheet.size() * sizeof(uint32_t));
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + dataBytes;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
            std::fwrite(&header, sizeof header, 1, out) == 1 &&
            std::fwrite(sheet.data(), dataBytes, 1, out) == 1;
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

void CALLBACK captureMain(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  pending().main = capture(window);
  PostMessageW(window, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
}

void CALLBACK captureAbout(HWND about, UINT, UINT_PTR id, DWORD) {
  KillTimer(about, id);
  Pending& state = pending();
  if (!writeSheet(state.path, state.main, capture(about)))
    std::fprintf(stderr, "cannot write %s\n", state.path.c_str());
  EndDialog(about, IDOK);
  PostMessageW(state.mainWindow, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

void scheduleScreenshotIfAsked(Dialog& mainDialog) {
  const char* path = std::getenv("TAMRAK_SCREENSHOT");
  if (!path || !*path) return;
  pending().path = path;
  pending().mainWindow = mainDialog.hwnd();
  SetTimer(mainDialog.hwnd(), kShotTimer, kSettleMs, captureMain);
}

void scheduleAboutScreenshotIfAsked(Dialog& aboutBox) {
  if (pending().mainWindow == nullptr) return;
  SetTimer(aboutBox.hwnd(), kShotTimer, kSettleMs, captureAbout);
}

}  // namespace frame
