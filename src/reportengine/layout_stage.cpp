#include "reportengine/layout_stage.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qm::reportengine {

namespace {

// Sections handed over at once: a few pages' worth, so that handing over
// costs little per section and the first pages are not kept long.
constexpr size_t kBatchSteps = 128;
// Batches that may wait for the layout; with the one being filled and the
// one being laid out, all there are.
constexpr size_t kWaitingBatches = 4;
constexpr size_t kBatches = kWaitingBatches + 2;

// A step taken from a spare batch was last read by the layout's thread and
// is mostly out of this one's cache: its prints' bytes are fetched a few
// sections ahead, while this thread still reads and fills the ones before,
// a level of indirection per step nearer.
constexpr size_t kFetchAhead = 3;

// Fetching for writing takes the line from the other core's cache at
// once; a plain fetch leaves it shared there, and the write still waits.
// Only processors that have the instruction are given it. Written out, so
// that the compiler keeps it: to it a loop of nothing but fetches is one
// without effect, and goes.
#if defined(__x86_64__) || defined(__i386__)
const bool kFetchesForWriting = [] {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(0x80000001, &a, &b, &c, &d) != 0 && (c & bit_PRFCHW) != 0;
}();

inline void Fetch(const void* at) {
  if (kFetchesForWriting) {
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(at)));
  } else {
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(at)));
  }
}
#else
inline void Fetch(const void* at) {
  __builtin_prefetch(at, 1);
  asm volatile("" : : "r"(at));
}
#endif

inline void FetchForWriting(const void* at, size_t bytes) {
  const char* first = static_cast<const char*>(at);
  for (size_t offset = 0; offset < bytes; offset += 64) Fetch(first + offset);
}

// The layout's side: the prints were filled on the component's core, so
// what the layout reads of the next ones is fetched while it draws this
// one, as the component's side does (a step three ahead, its texts two
// ahead, their characters one ahead), the start of a long text only.
constexpr size_t kFetchedForReading = 1024;

inline void FetchForReading(const void* at, size_t bytes) {
  const char* first = static_cast<const char*>(at);
  for (size_t offset = 0; offset < std::min(bytes, kFetchedForReading); offset += 64) {
    __builtin_prefetch(first + offset, 0);
    asm volatile("" : : "r"(first + offset));
  }
}

}  // namespace

LayoutStage::LayoutStage(const MakeDocument& make) : queue_(kWaitingBatches), spares_(kBatches) {
  filling_.steps.reserve(kBatchSteps);
  std::promise<void> made;
  std::future<void> ready = made.get_future();
  thread_ = std::thread([this, &make, &made] { Run(make, &made); });
  try {
    ready.get();
  } catch (...) {
    thread_.join();
    throw;
  }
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
  FetchAhead();
  return filling_.steps[filling_.used++];
}

// Each step's own bytes first, then the array of its texts they point to,
// then the characters and lines those point to.
void LayoutStage::FetchAhead() const {
  const std::vector<Step>& steps = filling_.steps;
  const size_t next = filling_.used;
  if (next + kFetchAhead < steps.size()) {
    FetchForWriting(&steps[next + kFetchAhead], sizeof(Step));
  }
  if (next + 2 < steps.size()) {
    const std::vector<PrintedText>& texts = steps[next + 2].section.texts;
    FetchForWriting(texts.data(), texts.size() * sizeof(PrintedText));
  }
  if (next + 1 < steps.size()) {
    for (const PrintedText& printed : steps[next + 1].section.texts) {
      FetchForWriting(printed.text.data(), printed.text.size() * sizeof(char16_t));
      if (!printed.lines.empty()) Fetch(printed.lines.data());
    }
  }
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

void LayoutStage::Run(const MakeDocument& make, std::promise<void>* made) {
  try {
    document_ = make();
  } catch (...) {
    made->set_exception(std::current_exception());
    return;
  }
  made->set_value();  // `make` and `made` are gone from here on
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
    if (i + 3 < batch.used) FetchForReading(&batch.steps[i + 3], sizeof(Step));
    if (i + 2 < batch.used) {
      const std::vector<PrintedText>& texts = batch.steps[i + 2].section.texts;
      FetchForReading(texts.data(), texts.size() * sizeof(PrintedText));
    }
    if (i + 1 < batch.used) {
      for (const PrintedText& printed : batch.steps[i + 1].section.texts) {
        FetchForReading(printed.text.data(), printed.text.size() * sizeof(char16_t));
        if (!printed.lines.empty()) FetchForReading(printed.lines.data(), 1);
      }
    }
    const Step& step = batch.steps[i];
    if (step.closing) {
      document_->EndPage(step.turn.footers, overflows);
    } else {
      document_->LayOut(step.section, step.page, step.turn, overflows);
    }
  }
}

}  // namespace qm::reportengine
