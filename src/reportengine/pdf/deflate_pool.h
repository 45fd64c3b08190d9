// The streams of a PDF file deflated on a few threads and written one at a
// time in the order they were handed over, so that the file's bytes are
// those a single thread would write: deflating is most of the work of
// writing a report, and its streams (pages, object streams) are independent.
// An object stream is put together from its objects on the same thread,
// just before it is deflated.
// No thread waits for another's turn: the one that finds the next stream
// deflated writes it, and those after it that are ready meanwhile.
//
// A few jobs at most wait, and each written job comes back with its buffers
// to be filled again, so memory stays flat however long the document is. A
// failure (of deflating, or of the write a job is handed to) stops the
// writing; what is handed over after it is taken and dropped, and the
// failure is raised at the next call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "reportengine/batch_queue.h"
#include "reportengine/pdf/object_stream.h"

struct isal_zstream;

namespace qm::reportengine::pdf {

// One compressor, reused for every stream one thread deflates.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // Deflates `data` into the start of `out`, which is grown as needed but
  // never shrunk (its bytes past the result are left as they are); returns
  // the size of the result.
  size_t Deflate(std::string_view data, std::string* out);

 private:
  void ClearState();

  std::vector<uint8_t> level_;            // the compressor's working memory
  std::unique_ptr<isal_zstream> stream_;  // its state, kept from stream to stream
};

// A stream object handed to the pool: its entries and data as they are,
// or an object stream's objects that the pool puts together into them.
struct StreamJob {
  int id = 0;
  bool deflate = true;
  std::string entries;  // its dictionary's, besides /Length and /Filter
  std::string data;
  WindowObjects window;  // when not empty, made into the entries and data
  std::string deflated;  // the pool's: its start is the data deflated

 private:
  friend class DeflatePool;
  std::string_view Deflated() const { return std::string_view(deflated).substr(0, deflatedSize_); }
  uint64_t turn_ = 0;  // its place in the order handed over
  size_t deflatedSize_ = 0;
};

class DeflatePool {
 public:
  // Called for each job in turn, one at a time, with its data deflated (or
  // as it is); on one of the pool's threads.
  using WriteInTurn = std::function<void(const StreamJob& job, std::string_view data)>;

  // How many threads to deflate on when the process may use `processors`:
  // the caller's and the layout's threads keep two busy, and beyond a few
  // the writing in turn is what bounds the pool.
  static size_t ThreadsFor(size_t processors);
  // The processors this process may run on.
  static size_t UsableProcessors();

  DeflatePool(size_t threads, WriteInTurn write);
  // What waits is not written.
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  // A job to fill: one that was written, with its buffers (its window
  // empty). Waits while every job is in use.
  StreamJob Spare();
  // Hands `job` over to be written after those handed before it. Raises a
  // failure of an earlier one first. A thread is woken for it at once only
  // if none is awake; Wake, after a few, wakes another if they need it.
  void Hand(StreamJob job);
  // Wakes a thread if more jobs wait than the threads awake take soon.
  void Wake();
  // Waits until everything handed over is written, and stops the threads;
  // raises the failure, if any.
  void Finish();
  // Stops the threads without writing what waits.
  void Abandon();
  // Raises the failure, if any.
  void RaiseFailure();

 private:
  void Run();
  // Takes the next job, waiting while none waits; false once the pool is
  // stopped and none waits.
  bool Take(StreamJob* job);
  // The threads awake, or woken; under queueMutex_.
  size_t Awake() const;
  // Whether to wake a thread asleep, if `needed`: one is then counted as
  // woken; under queueMutex_.
  bool WakeIf(bool needed);
  // Puts the job's object stream together, if it is one, and deflates its
  // data, unless the writing failed.
  void Deflate(StreamJob* job, Packing* packing, Deflater* deflater);
  // Puts `job` among those ready to write; true if this thread is to write
  // them.
  bool Ready(StreamJob job, std::exception_ptr failure);
  // Writes, in order, the jobs that are ready from the next one on.
  void WriteReady();
  // Takes the job whose turn it is if it is ready; false, and this thread
  // writes no more, if not.
  bool TakeTurn(StreamJob* job);
  // The next job's turn; a failure writing this one, if any, is kept.
  void EndTurn(std::exception_ptr failure);
  // Keeps the first failure; under the lock.
  void Keep(std::exception_ptr failure);
  void Stop(bool drop);

  WriteInTurn write_;
  const size_t threadCount_;
  uint64_t handed_ = 0;  // the caller's: jobs handed over
  // The jobs handed over that wait for a thread (no more than there are
  // jobs), and the threads asleep waiting for one.
  std::mutex queueMutex_;  // guards what follows
  std::condition_variable jobWaits_;
  std::deque<StreamJob> waiting_;
  size_t asleep_ = 0;
  size_t woken_ = 0;  // of those asleep, the ones woken and not yet up
  bool stopped_ = false;
  BatchQueue<StreamJob> spares_;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;  // guards what follows
  // The jobs deflated, by their turn modulo the size: every one whose turn
  // has not come exists at once, so no two share a place.
  std::vector<std::optional<StreamJob>> ready_;
  uint64_t turn_ = 0;     // the job written next
  bool writing_ = false;  // a thread is writing
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace qm::reportengine::pdf
