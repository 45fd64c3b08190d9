// The PDF file as it is written: numbered objects appended in any order,
// streams deflated, and a cross-reference stream at the end. The bytes go to
// a file the caller opened (the engine's has no name until the document is
// complete, and the caller names it).
//
// Objects that are not streams (dictionaries, arrays: a tagged report's
// millions of structure elements) are gathered into deflated object streams
// of at most ObjectPlaces::kWindow objects each, one per window of
// consecutive numbers while objects come in about the order they were
// numbered, so that each costs its compressed bytes and next to nothing in
// the cross-reference (see pdf_xref.h).
//
// The objects are numbered and placed on the caller's thread; a packing
// stage gathers each window's objects and hands them, with every stream, to
// a few threads of the file's own that put the windows' object streams
// together, deflate and write them (packing_stage.h, object_stream.h,
// deflate_pool.h), in the order they were written, so that laying out the
// next page does not wait for them; a few batches and streams at most wait,
// so memory stays flat. A failure of writing surfaces at a later call on
// the file, at the latest at Commit.
//
// Every call is the caller's, from one thread; a BodyFormat given to
// WriteRecord may be called on another.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "reportengine/pdf/deflate_pool.h"
#include "reportengine/pdf/packing_stage.h"
#include "reportengine/pdf/pdf_xref.h"

namespace qm::reportengine::pdf {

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
  // How many numbers were handed out.
  int ObjectCount() const { return objects_; }
  // An object whose body is `body` (a dictionary, an array, a number), not
  // a stream: it goes into an object stream.
  void WriteObject(int id, std::string_view body);
  // The same without a copy: the body of object `id` is appended to the
  // buffer BeginBody gives, in place, and ends with EndBody; no other
  // object is written meanwhile.
  std::string& BeginBody(int id) { return Begin(id, nullptr); }
  void EndBody();
  // An object whose body `format` makes of `record`: later, on the packing
  // stage's thread, when the stage has one; at once otherwise.
  void WriteRecord(int id, const BodyFormat& format, std::string_view record);
  // A stream object: `entries` are the dictionary's entries besides
  // /Length and /Filter; the data is deflated.
  void WriteStream(int id, std::string_view entries, std::string_view data);
  // The same without a copy: the data is taken from `data`, which is left
  // empty with the buffer of a stream written earlier, to be filled again.
  void WriteStream(int id, std::string_view entries, std::string* data);
  // A stream object whose data is left as it is (XML metadata, which
  // archival readers take as plain text).
  void WritePlainStream(int id, std::string_view entries, std::string_view data);

  // Writes the cross-reference stream, which carries the trailer's entries,
  // and flushes it to the file. Fails with a RunTimeError naming the file.
  void Commit(int rootId, int infoId, std::string_view fileId);

 private:
  void Start(int descriptor);
  // A body, or with `format` a record to turn into one.
  std::string& Begin(int id, const BodyFormat* format);
  void CheckNumber(int id) const;
  // Objects of the open window wait with the packing stage until a later
  // window opens; one of an earlier window goes with the stragglers.
  void FlushWindow();
  std::string& BeginStraggler(int id);
  void EndStraggler();
  void FlushStragglers();
  // The data of a stream to fill, then handed over.
  std::string& BeginStream(int id, bool deflate, std::string_view entries);
  // Writes a stream handed over, with its data as deflated; in turn.
  void WriteInTurn(const StreamJob& job, std::string_view data);
  void Write(std::string_view bytes);
  void BeginObject(int id);
  [[noreturn]] void Fail(const char* what) const;

  std::string shownAs_;  // how failures name the file
  // The stream's buffer: glibc sizes one it allocates by the block size
  // (4 KiB), whatever setvbuf asks for. Freed after file_ is closed.
  std::unique_ptr<char[]> buffer_;
  FILE* file_ = nullptr;
  int objects_ = 0;  // numbers handed out

  // Where the objects are (the window and the stragglers are placed by this
  // thread, the streams by the one writing them in turn).
  ObjectPlaces places_;
  // The open window of object numbers and which of them were written.
  size_t window_ = 0;
  bool windowOpen_ = false;
  ObjectPlaces::Filled filled_;
  // The body BeginBody handed out: where it begins in the batch (or in
  // the stragglers' bodies), and what it is.
  std::string* body_ = nullptr;
  size_t bodyStart_ = 0;
  int bodyId_ = 0;
  const BodyFormat* bodyFormat_ = nullptr;
  bool straggler_ = false;
  std::string record_;  // a straggler's record, turned into its body here
  // Objects written after their window was closed, in an object stream of
  // their own, put together on this thread: there are few.
  int stragglersId_ = 0;
  Packing stragglers_;

  // The writing's, in turn: what is written.
  uint64_t offset_ = 0;
  std::string header_;

  DeflatePool pool_;
  PackingStage stage_;  // after the pool: it hands the pool its streams
};

}  // namespace qm::reportengine::pdf
