// The preview on a desktop: a window showing the finished PDF, with Print
// and Close. Its loop runs inside the process's event pump, so the report's
// wait (and a print run started from the window) keeps it alive.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qm::reportengine::preview {

class PreviewWindow {
 public:
  // True when a display is named (WAYLAND_DISPLAY or DISPLAY) and the
  // toolkit can connect to it; asked once per process.
  static bool DisplayAvailable();

  // `onPrint` runs the print from the window's Print (or Ctrl+P) and answers
  // the failure's text, or nothing when it went well; the window stays open.
  // `onClose` runs once, when the window closes.
  using PrintAction = std::function<std::optional<std::string>()>;
  PreviewWindow(const std::string& pdfPath, const std::string& title, PrintAction onPrint,
                std::function<void()> onClose);
  // Closes the window if it is still open, without running `onClose`.
  ~PreviewWindow();
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  void Close();
  bool IsOpen() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qm::reportengine::preview
