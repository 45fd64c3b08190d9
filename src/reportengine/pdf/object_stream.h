// Object streams: how the objects that are not streams are put together
// into one (a head of their numbers and offsets, then their bodies), and
// the objects of one window of numbers (pdf_xref.h) as they are handed over
// to be put together, in the order written, by whichever thread deflates
// the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::reportengine::pdf {

// Turns a record handed over into the body of its object. Called on any of
// the threads that deflate, several at once, while the caller goes on: it
// may read only what does not change meanwhile, and it outlives the file.
class BodyFormat {
 public:
  virtual void Append(std::string_view record, std::string* out) const = 0;

 protected:
  ~BodyFormat() = default;
};

// An object stream being filled: the numbers and offsets of its objects
// (the head) and their bodies.
struct Packing {
  int count = 0;
  size_t size = 0;  // of the bodies
  std::string head;
  std::string bodies;
  void AddHead(int id);
  void Clear();
  std::string Entries() const;  // of its dictionary
};

// Makes room for `size` bytes in `buffer`, and no more than a little over.
void ReserveRoom(std::string* buffer, size_t size);
// A buffer that grew for a long body (the page tree's, the parent tree's:
// a million rows' are some 800 KB) is let go, so that it does not outlast
// it.
void LetGoIfLong(std::string* buffer);

// The objects of one window, in the order they were written: the bodies,
// or the records a format turns into them, one after another in `bytes`.
struct WindowObjects {
  struct Object {
    int id;
    uint32_t begin;
    uint32_t end;
    const BodyFormat* format;  // null: bytes[begin, end) is the body
  };
  std::string bytes;
  std::vector<Object> objects;

  bool Empty() const { return objects.empty(); }
  void Add(int id, std::string_view body, const BodyFormat* format);
  // Keeps the buffers, unless they grew long.
  void Clear();
  // Puts the window's object stream together, its objects in number
  // order: the entries of its dictionary besides /Length and /Filter, and
  // its data. `packing` is the calling thread's, reused.
  void PutTogether(std::string* entries, std::string* data, Packing* packing) const;
};

}  // namespace qm::reportengine::pdf
