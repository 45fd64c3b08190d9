// Work handed from one thread to the next, a batch at a time: the stages
// of a run, or a database read ahead of its reader. The queue holds a few
// batches at most: a side that hands over more waits, so memory stays flat
// however long the run is.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace qm {

template <typename Batch>
class BatchQueue {
 public:
  explicit BatchQueue(size_t capacity) : capacity_(capacity) {}
  BatchQueue(const BatchQueue&) = delete;
  BatchQueue& operator=(const BatchQueue&) = delete;

  // Waits while the queue is full; false (and nothing queued) once it is
  // closed.
  bool Push(Batch batch) {
    {
      std::unique_lock lock(mutex_);
      notFull_.wait(lock, [this] { return closed_ || batches_.size() < capacity_; });
      if (closed_) return false;
      batches_.push_back(std::move(batch));
    }
    notEmpty_.notify_one();
    return true;
  }

  // Queues `batch` at once unless the queue is full or closed; false (and
  // nothing queued) then.
  bool TryPush(Batch batch) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || batches_.size() >= capacity_) return false;
      batches_.push_back(std::move(batch));
    }
    notEmpty_.notify_one();
    return true;
  }

  // Waits for the next batch; false once the queue is closed and empty.
  bool Pop(Batch* batch) {
    {
      std::unique_lock lock(mutex_);
      notEmpty_.wait(lock, [this] { return closed_ || !batches_.empty(); });
      if (batches_.empty()) return false;
      *batch = std::move(batches_.front());
      batches_.pop_front();
    }
    notFull_.notify_one();
    return true;
  }

  // The next batch if one waits; false at once otherwise.
  bool TryPop(Batch* batch) {
    {
      std::lock_guard lock(mutex_);
      if (batches_.empty()) return false;
      *batch = std::move(batches_.front());
      batches_.pop_front();
    }
    notFull_.notify_one();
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
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<Batch> batches_;
  bool closed_ = false;
};

}  // namespace qm
