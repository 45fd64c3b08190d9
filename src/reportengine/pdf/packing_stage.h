// The packing of a PDF file's objects on a thread of its own: the thread
// that lays the document out numbers every object and decides where each
// goes (which window's object stream, or the stragglers'), and hands the
// objects over in batches, in the order written; this stage gathers each
// window's objects and hands them, whole, to the deflate pool, which puts
// their object stream together on the thread that deflates it; pages and
// object streams go to the pool in the order written, so the file comes
// out as one thread would write it. An object may be handed over as a
// compact record that is turned into its body there (a structure element
// as its numbers), so that the formatting is off the layout's thread too.
//
// Who calls what: the file's thread (the one laying out) fills Batch() and
// calls Hand, Finish, Abandon and RaiseFailure; the stage's thread packs
// and alone calls the pool's Spare, Hand and Wake (after each batch).
// Without a processor to spare the stage packs on the file's thread as
// each batch is handed over, and the file turns records into bodies at
// once.
//
// A few batches at most wait, each of a bounded size and reused, so memory
// stays flat. A failure (the pool's, of writing) stops the packing; what is
// handed over after it is dropped, and the failure is raised at the next
// hand-over or at the end.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reportengine/batch_queue.h"
#include "reportengine/pdf/deflate_pool.h"
#include "reportengine/pdf/object_stream.h"

namespace qm::reportengine::pdf {

// Objects and streams in the order they were written.
struct PackingBatch {
  enum class Kind : uint8_t {
    kBody,    // bytes[begin, end) is the body of object `id`, of the open window
    kRecord,  // the same, a record for `format` to turn into the body
    kWindow,  // the open window is whole: its object stream is `id`
    kStream,  // streams[index] is the stream object `id`
  };
  struct Entry {
    Kind kind;
    int id;
    uint32_t begin;  // kStream: the index into streams
    uint32_t end;
    const BodyFormat* format;
  };
  struct Stream {
    bool deflate = true;
    std::string entries;
    std::string data;
  };

  std::string bytes;
  std::vector<Entry> entries;
  // Its first `streamCount` are in use; the rest keep their buffers.
  std::vector<Stream> streams;
  size_t streamCount = 0;

  // A stream to fill, its id in the entries.
  Stream& AddStream(int id, bool deflate);
  bool Full() const;
  void Clear();
};

class PackingStage {
 public:
  // Whether the stage packs on a thread of its own when the process may
  // use `processors`: the caller's, the layout's and a deflating thread
  // keep three busy.
  static bool OwnThreadFor(size_t processors);

  PackingStage(DeflatePool& pool, bool ownThread);
  // What waits is not packed.
  ~PackingStage();
  PackingStage(const PackingStage&) = delete;
  PackingStage& operator=(const PackingStage&) = delete;

  bool OwnThread() const { return thread_.joinable(); }
  // The batch the file's thread fills.
  PackingBatch& Batch() { return *filling_; }
  // Hands the batch over once it is full (now, with `whole`); raises a
  // failure of an earlier one first.
  void Hand(bool whole = false);
  // Hands over what is left and waits until every stream is with the
  // pool; raises the failure, if any.
  void Finish();
  // Stops without packing what waits; stops the pool too, which the
  // stage's thread may be waiting for.
  void Abandon();
  void RaiseFailure();

 private:
  void Run();
  void Pack(PackingBatch& batch);
  void PackSafely(PackingBatch& batch);
  void HandWindow(int streamId);
  void HandStream(int id, PackingBatch::Stream& stream);
  void Stop(bool drop);

  DeflatePool& pool_;
  std::unique_ptr<PackingBatch> filling_;  // the file's thread's
  // The stage's: the open window's objects, handed to the pool whole, to
  // be put together into their stream there. On cache lines of their own:
  // written for every body, beside the file's thread's filling_ they would
  // make each of its records wait for the line.
  alignas(64) WindowObjects window_;

  BatchQueue<std::unique_ptr<PackingBatch>> full_;
  BatchQueue<std::unique_ptr<PackingBatch>> spare_;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;  // guards failure_
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace qm::reportengine::pdf
