#include "win32/platform/platform_win32.h"
#include "win32/com/variant_bridge.h"

namespace qm::win32 {

void Win32MessageDialog::Show(const Text& text, const Text& caption) {
  // Modal to the host's active window; without one, to the whole thread.
  HWND owner = GetActiveWindow();
  UINT style = MB_OK | (owner != nullptr ? MB_APPLMODAL : MB_TASKMODAL);
  MessageBoxW(owner, WidePointer(text), WidePointer(caption), style);
}

}  // namespace qm::win32
