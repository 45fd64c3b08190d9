#include "win32/platform/platform_win32.h"

namespace qm::win32 {

void Win32EventPump::RunPending() {
  bool ran = false;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The quit request belongs to the host's own message loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    ran = true;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!ran) Sleep(10);
}

}  // namespace qm::win32
