#include "reportengine/layout_stage.h"

namespace qm::reportengine {

namespace {

// Sections handed over at once: a few pages' worth, so that handing over
// costs little per section and the first pages are not kept long.
constexpr size_t kBatchSteps = 128;
// Batches that may wait for the layout.
constexpr size_t kWaitingBatches = 4;

}  // namespace

LayoutStage::LayoutStage(std::unique_ptr<DocumentBuilder> document)
    : document_(std::move(document)), queue_(kWaitingBatches) {
  filling_.reserve(kBatchSteps);
  thread_ = std::thread([this] { Run(); });
}

LayoutStage::~LayoutStage() {
  if (!thread_.joinable()) return;
  queue_.Close(/*drop=*/true);
  thread_.join();
}

void LayoutStage::Print(PrintedSection section, const PageSetup& page) {
  Add(Step{false, std::move(section), page});
}

void LayoutStage::BreakPage() { Add(Step{true, {}, {}}); }

void LayoutStage::Add(Step step) {
  if (failed_.load(std::memory_order_acquire)) RaiseFailure();
  filling_.push_back(std::move(step));
  if (filling_.size() >= kBatchSteps) HandOver();
}

void LayoutStage::HandOver() {
  if (filling_.empty()) return;
  queue_.Push(std::move(filling_));
  filling_ = Batch();
  filling_.reserve(kBatchSteps);
}

std::vector<TextOverflow> LayoutStage::TakeOverflows() {
  std::vector<TextOverflow> taken;
  if (!overflowed_.load(std::memory_order_acquire)) return taken;
  std::lock_guard lock(mutex_);
  taken.swap(overflows_);
  overflowed_.store(false, std::memory_order_relaxed);
  return taken;
}

std::unique_ptr<DocumentBuilder> LayoutStage::Drain() {
  HandOver();
  queue_.Close();
  thread_.join();
  if (failed_.load(std::memory_order_acquire)) RaiseFailure();
  return std::move(document_);
}

void LayoutStage::RaiseFailure() {
  std::lock_guard lock(mutex_);
  std::rethrow_exception(failure_);
}

void LayoutStage::Run() {
  Batch batch;
  std::vector<TextOverflow> overflows;
  while (queue_.Pop(&batch)) {
    // After a failure nothing more is laid out; the batches are still
    // taken, so that the component never waits for a stage that stopped.
    if (failed_.load(std::memory_order_relaxed)) continue;
    try {
      LayOut(batch, &overflows);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      failed_.store(true, std::memory_order_release);
    }
    if (!overflows.empty()) {
      std::lock_guard lock(mutex_);
      overflows_.insert(overflows_.end(), overflows.begin(), overflows.end());
      overflowed_.store(true, std::memory_order_release);
      overflows.clear();
    }
  }
}

void LayoutStage::LayOut(Batch& batch, std::vector<TextOverflow>* overflows) {
  for (Step& step : batch) {
    if (step.breakPage) {
      document_->BreakPage();
    } else {
      document_->Print(step.section, step.page, overflows);
    }
    pages_.store(document_->Pages(), std::memory_order_relaxed);
    sections_.store(document_->Sections(), std::memory_order_relaxed);
  }
}

}  // namespace qm::reportengine
