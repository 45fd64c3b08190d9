// The single updating progress line on a terminal's standard error:
// "  N pages, M sections", rewritten in place a few times a second at most.
// Nothing at all when standard error is not a terminal. A signal that ends
// the program erases the line.
#pragma once

#include <chrono>

namespace qm::reportengine {

class ProgressLine {
 public:
  ProgressLine();
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  void Update(int pages, int sections);
  // Removes the line, so that the next message starts on a clean line.
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace qm::reportengine
