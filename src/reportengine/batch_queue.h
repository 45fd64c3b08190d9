// Work handed from one stage of a run to the next, a batch at a time. The
// queue holds a few batches at most: a stage that hands over more waits,
// so memory stays flat however long the run is.
//
// A side is woken only while it waits: most hand-overs find the other side
// busy, and waking a thread that is not asleep still costs a system call.
// The counts of waiting threads change under the lock, with the test of
// the queue, so a thread about to wait is always seen.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace qm::reportengine {

template <typename Batch>
class BatchQueue {
 public:
  explicit BatchQueue(size_t capacity) : capacity_(capacity) {}
  BatchQueue(const BatchQueue&) = delete;
  BatchQueue& operator=(const BatchQueue&) = delete;

  // Waits while the queue is full; false (and nothing queued) once it is
  // closed.
  bool Push(Batch batch) {
    bool wake = false;
    {
      std::unique_lock lock(mutex_);
      Wait(lock, notFull_, &pushing_, [this] { return closed_ || batches_.size() < capacity_; });
      if (closed_) return false;
      batches_.push_back(std::move(batch));
      wake = popping_ > 0;
    }
    if (wake) notEmpty_.notify_one();
    return true;
  }

  // Waits for the next batch; false once the queue is closed and empty.
  bool Pop(Batch* batch) {
    bool wake = false;
    {
      std::unique_lock lock(mutex_);
      Wait(lock, notEmpty_, &popping_, [this] { return closed_ || !batches_.empty(); });
      if (batches_.empty()) return false;
      wake = Take(batch);
    }
    if (wake) notFull_.notify_one();
    return true;
  }

  // The next batch if one waits; false at once otherwise.
  bool TryPop(Batch* batch) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (batches_.empty()) return false;
      wake = Take(batch);
    }
    if (wake) notFull_.notify_one();
    return true;
  }

  // No more batches: what is queued is still taken. With `drop`, it is
  // dropped instead.
  void Close(bool drop = false) {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      if (drop) batches_.clear();
    }
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

 private:
  // Waits on `ready` until `done`, counted in `waiting` meanwhile.
  template <typename Done>
  void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, int* waiting,
            Done done) {
    if (done()) return;
    ++*waiting;
    ready.wait(lock, done);
    --*waiting;
  }

  // Takes the first batch; true if a producer waits for the room it leaves.
  bool Take(Batch* batch) {
    *batch = std::move(batches_.front());
    batches_.pop_front();
    return pushing_ > 0;
  }

  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<Batch> batches_;
  bool closed_ = false;
  int pushing_ = 0;  // producers waiting for room
  int popping_ = 0;  // consumers waiting for a batch
};

}  // namespace qm::reportengine
