// The PDF file as it is written: numbered objects appended in any order,
// their offsets kept for the cross-reference table, streams deflated. The
// bytes go to a file the caller opened (the engine's has no name until the
// document is complete, and the caller names it).
//
// Deflating and writing happen on a writer thread of the file's own, in the
// order the objects were handed over, so that laying out the next page does
// not wait for them; a few objects at most wait for it, so memory stays
// flat. A failure of the writer surfaces at the next call on the file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct libdeflate_compressor;

namespace qm::reportengine::pdf {

// One compressor reused for every deflate of a document.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // Replaces `out` by the deflated `data`.
  void Deflate(std::string_view data, std::string* out);

 private:
  libdeflate_compressor* compressor_;
};

class PdfFile {
 public:
  // Writes into the open, empty file `descriptor`, which stays the
  // caller's (open, as named as it was); failures name `shownAs`.
  PdfFile(int descriptor, std::string shownAs);
  ~PdfFile();
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  // A number for an object written later (objects may refer ahead).
  int NewObject();
  // An object whose body is `body` (a dictionary, an array, a number).
  void WriteObject(int id, std::string_view body);
  // A stream object: `entries` are the dictionary's entries besides
  // /Length and /Filter; the data is deflated.
  void WriteStream(int id, std::string_view entries, std::string_view data);

  // Writes the cross-reference table and the trailer and flushes them to
  // the file. Fails with a RunTimeError naming the file.
  void Commit(int rootId, int infoId, std::string_view fileId);

 private:
  // One object handed to the writer thread.
  struct Job {
    int id = 0;
    bool stream = false;
    std::string entries;  // a stream's dictionary entries
    std::string data;     // an object's body or a stream's data
  };

  void Start(int descriptor);
  void Enqueue(int id, bool stream, std::string_view entries, std::string_view data);
  // Waits until the writer thread has written everything handed to it,
  // stops it and passes on its failure, if any.
  void StopWriter();
  void RunWriter();
  void Perform(const Job& job);
  void Write(std::string_view bytes);
  void BeginObject(int id);
  [[noreturn]] void Fail(const char* what) const;

  std::string shownAs_;  // how failures name the file
  // The stream's buffer: glibc sizes one it allocates by the block size
  // (4 KiB), whatever setvbuf asks for. Freed after file_ is closed.
  std::unique_ptr<char[]> buffer_;
  FILE* file_ = nullptr;
  int objects_ = 0;  // numbers handed out

  // The writer thread's: what it has written.
  uint64_t offset_ = 0;
  std::vector<uint64_t> offsets_;  // by object number; 0 while not written
  Deflater deflater_;
  std::string deflated_;
  std::string header_;

  // Shared with the writer thread, under the mutex.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<Job> spare_;  // handed back, their buffers kept for reuse
  bool stopping_ = false;
  bool discard_ = false;  // the file goes: what waits is not written
  std::exception_ptr failure_;
  std::thread writer_;
};

}  // namespace qm::reportengine::pdf
