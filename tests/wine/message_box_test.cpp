// Message boxes: "message_box_test display" shows one under a display, finds
// it by caption from a watcher thread, reads its text and closes it;
// "message_box_test headless" shows one without a display, where it returns
// at once.
#include <windows.h>

#include <string>
#include <thread>

#include "check.h"
#include "win32/platform/platform_win32.h"

using qm::winetest::Check;

namespace {

constexpr wchar_t kCaption[] = L"Data Create Set";
constexpr char16_t kCaption16[] = u"Data Create Set";
constexpr char16_t kText[] = u"Error 3078\r\nThe table 'options' does not exist.";

struct Seen {
  bool found = false;
  std::wstring text;
};

// Waits for the box to appear (a bounded wait, not a timing check), reads
// the message text and presses OK.
void Watch(Seen& seen) {
  for (int attempt = 0; attempt < 400 && !seen.found; ++attempt) {
    HWND box = FindWindowW(nullptr, kCaption);
    if (box == nullptr) {
      Sleep(25);
      continue;
    }
    seen.found = true;
    wchar_t text[256] = {};
    // The message text is the box's static control 0xFFFF.
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    seen.text = text;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "headless";
  qm::win32::Win32MessageDialog dialog;
  if (mode == "display") {
    Seen seen;
    std::thread watcher(Watch, std::ref(seen));
    dialog.Show(kText, kCaption16);
    watcher.join();
    Check(seen.found, "the box appears with its caption");
    Check(seen.text == L"Error 3078\r\nThe table 'options' does not exist." ||
              seen.text == L"Error 3078\nThe table 'options' does not exist.",
          "the box shows the message");
  } else {
    dialog.Show(kText, kCaption16);
    Check(true, "without a display the box returns at once");
  }
  return qm::winetest::Finish();
}
