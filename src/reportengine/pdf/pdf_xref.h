// Where each object of a PDF file is, and the cross-reference stream that
// tells a reader. A tagged report has millions of small objects, so the
// record of them must cost next to nothing an object: most of them sit in
// object streams that each hold one window of consecutive numbers, and a
// window is recorded once (its stream and which of its numbers it holds).
// Only the rest are listed one by one: stream objects, at their offsets,
// and objects written after their window was closed.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::reportengine::pdf {

class ObjectPlaces {
 public:
  // Object numbers per window: window w holds the numbers w*kWindow up to
  // (w+1)*kWindow - 1.
  static constexpr int kWindow = 512;
  using Filled = std::bitset<kWindow>;

  // The numbers of window `window` set in `filled` are, in number order,
  // the objects of the object stream `streamId`.
  void PlaceWindow(size_t window, int streamId, const Filled& filled);
  // Object `id` is the `index`th object of the object stream `streamId`.
  void PlacePacked(int id, int streamId, int index);
  // Object `id` is a stream object at the offset `offset`. Only ever called
  // by the thread that writes the file (the others by the one that lays it
  // out): they touch different members.
  void PlaceDirect(int id, uint64_t offset);

  // The cross-reference stream's dictionary entries besides /Length,
  // /Filter and those of the trailer, and its data, deflated: one entry for
  // each object below `size`. Fails with a logic_error naming an object
  // that was numbered but never placed, or placed twice.
  void Encode(int size, std::string* entries, std::string* data);

 private:
  struct Window {
    int streamId = 0;  // 0: none
    Filled filled;
  };
  struct Packed {
    uint32_t id;
    uint32_t streamId;
    uint32_t index;
  };
  struct Direct {
    uint32_t id;
    uint64_t offset;
  };

  std::vector<Window> windows_;
  std::vector<Packed> packed_;
  std::vector<Direct> direct_;
};

}  // namespace qm::reportengine::pdf
