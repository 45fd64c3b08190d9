#include "reportengine/pdf/packing_stage.h"

namespace qm::reportengine::pdf {
namespace {

// A batch is handed over with a few streams or at this size of bodies and
// records: a few pages' worth, so that a hand-over (and the wake of the
// stage's thread) is rare, and the batches that wait stay small.
constexpr size_t kBatchBytes = 64 * 1024;
constexpr size_t kStreamsPerBatch = 4;
// One being filled, one being packed, the rest waiting: the stage waits
// at times for a spare job of the pool (a long object stream holds up the
// streams after it), and the layout should go on meanwhile rather than
// wait for a spare batch (with three, it waited some 0.7 s of a million
// rows).
constexpr size_t kBatches = 8;

}  // namespace

PackingBatch::Stream& PackingBatch::AddStream(int id, bool deflate) {
  if (streamCount == streams.size()) streams.emplace_back();
  entries.push_back({Kind::kStream, id, static_cast<uint32_t>(streamCount), 0, nullptr});
  Stream& stream = streams[streamCount++];
  stream.deflate = deflate;
  return stream;
}

// A few streams end a batch: each one waiting keeps a buffer that a page
// then fills, and buffers that have carried an object stream are the
// longest. More than one a batch spares waking the stage for every page.
bool PackingBatch::Full() const {
  return streamCount >= kStreamsPerBatch || bytes.size() >= kBatchBytes;
}

// The streams' buffers stay, to be swapped with the next ones' data.
void PackingBatch::Clear() {
  bytes.clear();
  LetGoIfLong(&bytes);
  entries.clear();
  streamCount = 0;
}

bool PackingStage::OwnThreadFor(size_t processors) { return processors >= 4; }

PackingStage::PackingStage(DeflatePool& pool, bool ownThread)
    : pool_(pool), filling_(std::make_unique<PackingBatch>()), full_(kBatches), spare_(kBatches) {
  if (!ownThread) return;
  for (size_t i = 1; i < kBatches; ++i) spare_.Push(std::make_unique<PackingBatch>());
  thread_ = std::thread([this] { Run(); });
}

PackingStage::~PackingStage() { Abandon(); }

void PackingStage::Hand(bool whole) {
  if (!whole && !filling_->Full()) return;
  RaiseFailure();
  if (filling_->entries.empty()) return;
  if (!thread_.joinable()) {
    PackSafely(*filling_);
    filling_->Clear();
    return;
  }
  full_.Push(std::move(filling_));
  // Closed only when the stage is abandoned: the file is dropped then.
  if (!spare_.Pop(&filling_)) filling_ = std::make_unique<PackingBatch>();
}

void PackingStage::Finish() {
  Hand(/*whole=*/true);
  Stop(/*drop=*/false);
  RaiseFailure();
}

void PackingStage::Abandon() { Stop(/*drop=*/true); }

void PackingStage::Stop(bool drop) {
  full_.Close(drop);
  if (drop) {
    spare_.Close();
    // The stage's thread may wait for a spare job or for room in the pool.
    pool_.Abandon();
  }
  if (thread_.joinable()) thread_.join();
  // The batches' buffers go now, before the end of the file needs its
  // memory.
  spare_.Close();
  for (std::unique_ptr<PackingBatch> batch; spare_.TryPop(&batch);) {
  }
  *filling_ = PackingBatch();
  window_ = WindowObjects();
}

void PackingStage::RaiseFailure() {
  if (!failed_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  std::rethrow_exception(failure_);
}

void PackingStage::Run() {
  std::unique_ptr<PackingBatch> batch;
  while (full_.Pop(&batch)) {
    PackSafely(*batch);
    batch->Clear();
    spare_.Push(std::move(batch));
  }
}

// After a failure nothing more goes to the pool: its jobs may be gone.
void PackingStage::PackSafely(PackingBatch& batch) {
  if (failed_.load(std::memory_order_relaxed)) return;
  try {
    Pack(batch);
    pool_.Wake();
  } catch (...) {
    std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
    failed_.store(true, std::memory_order_release);
  }
}

void PackingStage::Pack(PackingBatch& batch) {
  using Kind = PackingBatch::Kind;
  for (const PackingBatch::Entry& entry : batch.entries) {
    switch (entry.kind) {
      case Kind::kBody:
      case Kind::kRecord:
        window_.Add(entry.id, {batch.bytes.data() + entry.begin, entry.end - entry.begin},
                    entry.kind == Kind::kRecord ? entry.format : nullptr);
        break;
      case Kind::kWindow:
        HandWindow(entry.id);
        break;
      case Kind::kStream:
        HandStream(entry.id, batch.streams[entry.begin]);
        break;
    }
  }
}

// The file hands over a window's objects before any of the next one's.
// They are swapped into the job, not copied: the window's buffers are
// then a written job's.
void PackingStage::HandWindow(int streamId) {
  if (window_.Empty()) return;
  StreamJob job = pool_.Spare();
  job.id = streamId;
  job.deflate = true;
  std::swap(job.window, window_);
  window_.Clear();
  pool_.Hand(std::move(job));
}

// The data is swapped, not copied: the stream's buffer goes back to the
// file with a written job's.
void PackingStage::HandStream(int id, PackingBatch::Stream& stream) {
  StreamJob job = pool_.Spare();
  job.id = id;
  job.deflate = stream.deflate;
  job.entries.swap(stream.entries);
  job.data.swap(stream.data);
  pool_.Hand(std::move(job));
}

}  // namespace qm::reportengine::pdf
