#include "reportengine/pdf/deflate_pool.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "posix/processors.h"

namespace qm::reportengine::pdf {
namespace {

// Jobs that may wait for a thread or for their turn: enough to ride out a
// slow write, or a long object stream that holds up the streams after it
// while they wait to be written in turn; few enough to keep memory flat.
constexpr size_t kMaxWaiting = 10;
constexpr size_t kMostThreads = 4;

size_t JobsFor(size_t threads) { return kMaxWaiting + std::max<size_t>(threads, 1) + 1; }

}  // namespace

// Page contents and object streams are long runs of a few operators and
// numbers: the fastest level of ISA-L's deflate takes some 40 % less time
// than libdeflate's fastest for 4 % more bytes. Its stateless deflate reads
// fields of its state that the init leaves as they are: with them zeroed,
// a stream deflated on any thread comes out as a lone writer's did.
Deflater::Deflater() : level_(ISAL_DEF_LVL1_DEFAULT), stream_(std::make_unique<isal_zstream>()) {}

Deflater::~Deflater() = default;

// The state ends in its history buffer and its level-0 hash, some 80 KiB
// that only a stateful or a level-0 deflate reads: clearing them for every
// stream cost more than a small stream's deflate.
void Deflater::ClearState() {
  constexpr size_t kRead = offsetof(isal_zstream, internal_state) + offsetof(isal_zstate, buffer);
  std::memset(static_cast<void*>(stream_.get()), 0, kRead);
}

size_t Deflater::Deflate(std::string_view data, std::string* out) {
  // Stored blocks at worst: five bytes a block of 64 KiB and the zlib
  // frame; a fuller estimate than needed costs only address space.
  size_t room = data.size() + data.size() / 64 + 1024;
  for (;;) {
    // Grown, never shrunk: resizing down and up again would clear the
    // room at every stream.
    if (out->size() < room) out->resize(room);
    isal_zstream& stream = *stream_;
    ClearState();
    isal_deflate_stateless_init(&stream);
    stream.level = 1;
    stream.level_buf = level_.data();
    stream.level_buf_size = static_cast<uint32_t>(level_.size());
    stream.gzip_flag = IGZIP_ZLIB;
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    stream.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uint32_t>(data.size());
    stream.next_out = reinterpret_cast<uint8_t*>(out->data());
    stream.avail_out = static_cast<uint32_t>(out->size());
    const int result = isal_deflate_stateless(&stream);
    if (result == COMP_OK) return stream.total_out;
    if (result != STATELESS_OVERFLOW) throw std::runtime_error("deflate failed");
    room *= 2;
  }
}

size_t DeflatePool::ThreadsFor(size_t processors) {
  return std::clamp<size_t>(processors > 2 ? processors - 2 : 1, 1, kMostThreads);
}

size_t DeflatePool::UsableProcessors() { return posix::UsableProcessors(); }

// The jobs are made at the start, and the caller waits for a spare one:
// each is waiting, being deflated, ready, being written, being filled or
// spare, so no more ever wait than there are jobs.
DeflatePool::DeflatePool(size_t threads, WriteInTurn write)
    : write_(std::move(write)),
      threadCount_(std::max<size_t>(threads, 1)),
      spares_(JobsFor(threads)),
      ready_(JobsFor(threads)) {
  for (size_t i = 0; i < ready_.size(); ++i) spares_.Push(StreamJob());
  threads_.reserve(threadCount_);
  for (size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Run(); });
}

DeflatePool::~DeflatePool() { Abandon(); }

// Before waiting, the jobs handed over get the threads they need: those
// would not come back otherwise.
StreamJob DeflatePool::Spare() {
  StreamJob job;
  if (!spares_.TryPop(&job)) {
    Wake();
    spares_.Pop(&job);
  }
  return job;
}

void DeflatePool::Hand(StreamJob job) {
  RaiseFailure();
  job.turn_ = handed_++;
  bool wake = false;
  {
    std::lock_guard lock(queueMutex_);
    // Once stopped, what is handed over is dropped.
    if (stopped_) return;
    waiting_.push_back(std::move(job));
    wake = WakeIf(Awake() == 0);
  }
  if (wake) jobWaits_.notify_one();
}

void DeflatePool::Wake() {
  bool wake = false;
  {
    std::lock_guard lock(queueMutex_);
    wake = WakeIf(waiting_.size() > Awake());
  }
  if (wake) jobWaits_.notify_one();
}

void DeflatePool::Finish() {
  Stop(/*drop=*/false);
  RaiseFailure();
}

void DeflatePool::Abandon() { Stop(/*drop=*/true); }

void DeflatePool::Stop(bool drop) {
  {
    std::lock_guard lock(queueMutex_);
    stopped_ = true;
    if (drop) waiting_.clear();
  }
  jobWaits_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // Jobs that were dropped are gone: a later one is made anew. The spare
  // ones' buffers go now, before the end of the file needs its memory.
  spares_.Close();
  for (StreamJob job; spares_.TryPop(&job);) {
  }
}

void DeflatePool::RaiseFailure() {
  if (!failed_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  std::rethrow_exception(failure_);
}

void DeflatePool::Run() {
  Deflater deflater;
  Packing packing;
  StreamJob job;
  while (Take(&job)) {
    std::exception_ptr failure;
    try {
      Deflate(&job, &packing, &deflater);
    } catch (...) {
      failure = std::current_exception();
    }
    job.window.Clear();
    if (Ready(std::move(job), std::move(failure))) WriteReady();
  }
}

bool DeflatePool::Take(StreamJob* job) {
  bool wake = false;
  {
    std::unique_lock lock(queueMutex_);
    while (waiting_.empty()) {
      if (stopped_) return false;
      ++asleep_;
      jobWaits_.wait(lock);
      --asleep_;
      if (woken_ > 0) --woken_;
    }
    *job = std::move(waiting_.front());
    waiting_.pop_front();
    wake = WakeIf(!waiting_.empty());
  }
  if (wake) jobWaits_.notify_one();
  return true;
}

// Waking a thread costs the waker a system call, and most jobs are handed
// over while threads are awake that take them as soon as they are done
// with their own: the caller wakes one at once only when none is awake,
// and after a few jobs when more wait than the threads awake; a thread
// that takes a job and leaves others waiting wakes the next, on its own
// time rather than the caller's.
size_t DeflatePool::Awake() const { return threadCount_ - asleep_ + woken_; }

bool DeflatePool::WakeIf(bool needed) {
  if (!needed || asleep_ == woken_) return false;
  ++woken_;
  return true;
}

// After a failure nothing more is written; what is handed over is still
// taken, so that no caller waits for threads that stopped.
void DeflatePool::Deflate(StreamJob* job, Packing* packing, Deflater* deflater) {
  if (failed_.load(std::memory_order_relaxed)) return;
  if (!job->window.Empty()) job->window.PutTogether(&job->entries, &job->data, packing);
  if (job->deflate) job->deflatedSize_ = deflater->Deflate(job->data, &job->deflated);
}

bool DeflatePool::Ready(StreamJob job, std::exception_ptr failure) {
  std::lock_guard lock(mutex_);
  Keep(std::move(failure));
  ready_[job.turn_ % ready_.size()] = std::move(job);
  if (writing_) return false;
  writing_ = true;
  return true;
}

void DeflatePool::WriteReady() {
  StreamJob job;
  while (TakeTurn(&job)) {
    std::exception_ptr failure;
    if (!failed_.load(std::memory_order_relaxed)) {
      try {
        write_(job, job.deflate ? job.Deflated() : job.data);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    EndTurn(std::move(failure));
    spares_.Push(std::move(job));
  }
}

bool DeflatePool::TakeTurn(StreamJob* job) {
  std::lock_guard lock(mutex_);
  std::optional<StreamJob>& next = ready_[turn_ % ready_.size()];
  if (!next) {
    writing_ = false;
    return false;
  }
  *job = std::move(*next);
  next.reset();
  return true;
}

void DeflatePool::EndTurn(std::exception_ptr failure) {
  std::lock_guard lock(mutex_);
  Keep(std::move(failure));
  ++turn_;
}

void DeflatePool::Keep(std::exception_ptr failure) {
  if (!failure || failure_) return;
  failure_ = std::move(failure);
  failed_.store(true, std::memory_order_release);
}

}  // namespace qm::reportengine::pdf
