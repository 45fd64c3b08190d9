#include <cstdio>

#include "reportengine/progress_line.h"
#include "reportengine/reporter.h"

namespace qm::reportengine {

namespace {

class StandardError final : public Reporter {
 public:
  void Progress(int pages, int sections) override { line_.Update(pages, sections); }
  void EndProgress() override { line_.Clear(); }
  void Note(const std::string& line) override {
    line_.Clear();
    std::fprintf(stderr, "quillmoor: %s\n", line.c_str());
  }

 private:
  ProgressLine line_;
};

}  // namespace

std::shared_ptr<Reporter> StandardErrorReporter() { return std::make_shared<StandardError>(); }

}  // namespace qm::reportengine
