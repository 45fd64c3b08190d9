// Laying out a document's pages on a thread of its own: the sections the
// component prints are handed over in batches and drawn, and their pages
// streamed to the PDF, while the component reads and fills the next ones.
// Whatever the layout meets comes back on the component's thread: texts
// that did not fit at the next print, a failure (of the layout or of
// writing the file) at the next print or at Drain.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "reportengine/batch_queue.h"
#include "reportengine/document_builder.h"

namespace qm::reportengine {

class LayoutStage {
 public:
  explicit LayoutStage(std::unique_ptr<DocumentBuilder> document);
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
  void HandOver();
  void Run();
  void LayOut(Batch& batch, std::vector<TextOverflow>* overflows);
  void RaiseFailure();

  std::unique_ptr<DocumentBuilder> document_;  // the thread's until Drain
  Batch filling_;                              // the component's next batch
  BatchQueue<Batch> queue_;
  BatchQueue<Batch> spares_;  // laid out, handed back to be filled again
  PageFlow flow_;             // where the sections handed over go
  int sections_ = 0;
  std::atomic<bool> failed_{false};
  std::atomic<bool> overflowed_{false};
  std::mutex mutex_;  // guards what follows
  std::vector<TextOverflow> overflows_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace qm::reportengine
