// Closes the message boxes of a test run under a display, recording each:
// "box_watcher RECORD STOP" appends one line per box to RECORD, its caption,
// a tab and its text with line breaks written as "|", and then presses OK.
// It ends when the file STOP exists.
#include <windows.h>

#include <string>

#include "utf8_log.h"

namespace {

std::wstring OneLine(const std::wstring& text) {
  std::wstring line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    line += (text[i] == L'\r' || text[i] == L'\n') ? L'|' : text[i];
  }
  return line;
}

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  // A bound on the whole run, so that a forgotten stop file cannot leave
  // the watcher behind.
  for (int round = 0; round < 6000; ++round) {
    if (GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) return 0;
    HWND box = nullptr;
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr) {
      Sleep(50);
      continue;
    }
    wchar_t caption[256] = {};
    GetWindowTextW(box, caption, 256);
    // The message text is the box's static control 0xFFFF.
    wchar_t text[2048] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 2048);
    winetest::AppendLogLine(argv[1], std::wstring(caption) + L"\t" + OneLine(text));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The same handle must not be read twice.
    for (int wait = 0; wait < 200 && IsWindow(box); ++wait) Sleep(25);
  }
  return 1;
}
