#include "win32/platform/platform_win32.h"

namespace qm::win32 {

namespace {

bool InputWaiting() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return input != nullptr && input != INVALID_HANDLE_VALUE &&
         WaitForSingleObject(input, 0) == WAIT_OBJECT_0;
}

}  // namespace

void Win32EventPump::RunPending() {
  sources_.RunAll();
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
  if (onInput_ && InputWaiting()) {
    // The handler may stop the watch: it runs as a copy.
    auto onInput = onInput_;
    onInput();
    ran = true;
  }
  if (!ran) Sleep(10);
}

}  // namespace qm::win32
