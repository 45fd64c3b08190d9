// Closes the message boxes of a test run under a display, recording each:
// "box_watcher RECORD STOP" appends one line per box to RECORD, its caption,
// a tab and its text with line breaks written as "|", and then presses OK.
// It ends when the file STOP exists.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string result(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

void Append(const wchar_t* file, const std::wstring& line) {
  const std::string bytes = Utf8(line) + "\r\n";
  HANDLE handle = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(handle);
}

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
    Append(argv[1], std::wstring(caption) + L"\t" + OneLine(text));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The same handle must not be read twice.
    for (int wait = 0; wait < 200 && IsWindow(box); ++wait) Sleep(25);
  }
  return 1;
}
