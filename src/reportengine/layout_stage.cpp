#include "reportengine/layout_stage.h"

namespace qm::reportengine {

namespace {

// Sections handed over at once: a few pages' worth, so that handing over
// costs little per section and the first pages are not kept long.
constexpr size_t kBatchSteps = 128;
// Batches that may wait for the layout; with the one being filled and the
// one being laid out, all there are.
constexpr size_t kWaitingBatches = 4;
constexpr size_t kBatches = kWaitingBatches + 2;

}  // namespace

LayoutStage::LayoutStage(std::unique_ptr<DocumentBuilder> document)
    : document_(std::move(document)), queue_(kWaitingBatches), spares_(kBatches) {
  filling_.steps.reserve(kBatchSteps);
  thread_ = std::thread([this] { Run(); });
}

LayoutStage::~LayoutStage() {
  if (!thread_.joinable()) return;
  queue_.Close(/*drop=*/true);
  thread_.join();
}

void LayoutStage::Print(SectionModel& section, const PageSetup& page) {
  Step& step = Next();
  step.closing = false;
  try {
    section.Print(&step.section);
    flow_.Place(section, page, &step.turn);
  } catch (...) {
    --filling_.used;  // a section not taken is not laid out
    throw;
  }
  step.page = page;
  ++sections_;
  if (filling_.used == kBatchSteps) HandOver();
}

LayoutStage::Step& LayoutStage::Next() {
  if (failed_.load(std::memory_order_acquire)) RaiseFailure();
  if (filling_.used == filling_.steps.size()) filling_.steps.emplace_back();
  return filling_.steps[filling_.used++];
}

void LayoutStage::HandOver() {
  if (filling_.used == 0) return;
  queue_.Push(std::move(filling_));
  // A batch laid out already is filled again, its texts' buffers and all.
  if (!spares_.TryPop(&filling_)) filling_ = Batch();
  filling_.used = 0;
  filling_.steps.reserve(kBatchSteps);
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
  // The last page's footers as they are now, if a page is open.
  Step& last = Next();
  last.closing = flow_.Close(&last.turn);
  if (!last.closing) --filling_.used;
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
    if (!failed_.load(std::memory_order_relaxed)) {
      try {
        LayOut(batch, &overflows);
      } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
      }
    }
    spares_.Push(std::move(batch));
    if (!overflows.empty()) {
      std::lock_guard lock(mutex_);
      overflows_.insert(overflows_.end(), overflows.begin(), overflows.end());
      overflowed_.store(true, std::memory_order_release);
      overflows.clear();
    }
  }
}

void LayoutStage::LayOut(Batch& batch, std::vector<TextOverflow>* overflows) {
  for (size_t i = 0; i < batch.used; ++i) {
    const Step& step = batch.steps[i];
    if (step.closing) {
      document_->EndPage(step.turn.footers, overflows);
    } else {
      document_->LayOut(step.section, step.page, step.turn, overflows);
    }
  }
}

}  // namespace qm::reportengine
