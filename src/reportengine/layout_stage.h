// Laying out a document's pages on a thread of its own: the sections the
// component prints are handed over in batches and drawn, and their pages
// streamed to the PDF, while the component reads and fills the next ones.
// Whatever the layout meets comes back on the component's thread: texts
// that did not fit at the next print, a failure (of the layout or of
// writing the file) at the next print or at Drain.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "reportengine/batch_queue.h"
#include "reportengine/document_builder.h"

namespace qm::reportengine {

class LayoutStage {
 public:
  using MakeDocument = std::function<std::unique_ptr<DocumentBuilder>()>;

  // The document is made by `make` on the layout's thread, so that what
  // that thread writes lies in memory of its own, not beside what the
  // component's thread fills (a cache line both write passes from core
  // to core at every print); a failure to make it is raised here.
  explicit LayoutStage(const MakeDocument& make);
  // An undrained document is abandoned: what waits is not laid out.
  ~LayoutStage();
  LayoutStage(const LayoutStage&) = delete;
  LayoutStage& operator=(const LayoutStage&) = delete;

  // The layout's sections (DocumentBuilder::UseSections).
  void UseSections(std::vector<std::shared_ptr<SectionModel>> sections) {
    flow_.UseSections(std::move(sections));
  }
  // Appends the section as it is now (DocumentBuilder::Print), and the
  // engine's own sections about it as they are now; first raises the
  // failure the layout met, if any.
  void Print(SectionModel& section, const PageSetup& page);
  // The next section starts a new page (DocumentBuilder::BreakPage).
  void BreakPage() { flow_.Break(); }
  // The texts that did not fit their fields, laid out since the last call.
  std::vector<TextOverflow> TakeOverflows();
  // Whether TakeOverflows has any to give: asked at every print.
  bool Overflowed() const { return overflowed_.load(std::memory_order_acquire); }
  // Pages begun and sections printed so far, as the layout will have them.
  int Pages() const { return flow_.Pages(); }
  int Sections() const { return sections_; }

  // Lays out everything handed over and ends the last page, stops the
  // thread and gives the document back to be finished; raises the failure
  // the layout met.
  std::unique_ptr<DocumentBuilder> Drain();

 private:
  // A print placed by the flow, or the close of the last page.
  struct Step {
    bool closing = false;
    PrintedSection section;
    PageSetup page;
    PageTurn turn;
  };
  // Steps past `used` are spares: their buffers are reused.
  struct Batch {
    std::vector<Step> steps;
    size_t used = 0;
  };

  Step& Next();
  void FetchAhead() const;
  void HandOver();
  void Run(const MakeDocument& make, std::promise<void>* made);
  void LayOut(Batch& batch, std::vector<TextOverflow>* overflows);
  void RaiseFailure();

  // The component's thread's own, on cache lines apart from what the
  // layout's thread writes: sharing one would cost a miss at every print.
  Batch filling_;  // the component's next batch
  PageFlow flow_;  // where the sections handed over go
  int sections_ = 0;
  alignas(64) std::unique_ptr<DocumentBuilder> document_;  // the thread's until Drain
  BatchQueue<Batch> queue_;
  BatchQueue<Batch> spares_;  // laid out, handed back to be filled again
  std::atomic<bool> failed_{false};
  std::atomic<bool> overflowed_{false};
  std::mutex mutex_;  // guards what follows
  std::vector<TextOverflow> overflows_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace qm::reportengine
