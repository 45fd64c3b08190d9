// Where each object of a PDF file is, and the cross-reference stream that
// tells a reader. A tagged report has millions of small objects, so the
// record of them must cost next to nothing an object: most of them sit in
// object streams that each hold one window of consecutive numbers, and a
// window is recorded once (its stream and which of its numbers it holds).
// Only the rest are listed one by one: stream objects, at their offsets,
// and objects written after their window was closed.
//
// The stream's rows are encoded and deflated a chunk of consecutive numbers
// at a time, each chunk as soon as all its numbers are placed, by the thread
// that writes the file, beside the writing: at the end only the chunks with
// numbers placed last are left to do, not millions of rows while every
// other thread is idle. A chunk's rows are deflated on their own, ending on
// a byte, so chunks done in any order are joined in number order; its first
// row stands alone (no predictor), so it needs no row of the chunk before.
// The places are kept: a chunk encoded while the offsets were small is
// encoded again once they outgrow its rows' field.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm::reportengine::pdf {

class RowDeflater;

class ObjectPlaces {
 public:
  // Object numbers per window: window w holds the numbers w*kWindow up to
  // (w+1)*kWindow - 1.
  static constexpr int kWindow = 512;
  using Filled = std::bitset<kWindow>;
  // Numbers per chunk of rows: a whole number of windows.
  static constexpr int kWindowsPerChunk = 16;
  static constexpr int kChunk = kWindowsPerChunk * kWindow;

  ObjectPlaces();
  ~ObjectPlaces();
  ObjectPlaces(const ObjectPlaces&) = delete;
  ObjectPlaces& operator=(const ObjectPlaces&) = delete;

  // The numbers of window `window` set in `filled` are, in number order,
  // the objects of the object stream `streamId`.
  void PlaceWindow(size_t window, int streamId, const Filled& filled);
  // Object `id` is the `index`th object of the object stream `streamId`.
  void PlacePacked(int id, int streamId, int index);
  // Object `id` is a stream object at the offset `offset`. Called by the
  // thread that writes the file, offsets rising (the others by the one that
  // lays it out, or any one thread); it also encodes a chunk or two of the
  // rows that are ready.
  void PlaceDirect(int id, uint64_t offset);

  // The cross-reference stream's dictionary entries besides /Length,
  // /Filter and those of the trailer, and its data, deflated, as pieces to
  // be written in turn (valid until the next call): one entry for each
  // object below `size`. Fails with a logic_error naming an object that was
  // numbered but never placed, or placed twice. No placing may run
  // meanwhile.
  void Encode(int size, std::string* entries, std::vector<std::string_view>* data);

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
  // What is known of one chunk's numbers but its windows.
  struct Chunk {
    uint32_t placed = 0;  // placings of its numbers
    std::vector<Packed> packed;
    std::vector<Direct> direct;
  };
  // A chunk's places as they were when it was taken to be encoded.
  struct ChunkPlaces {
    size_t chunk = 0;
    std::vector<Window> windows;  // the chunk's, by window
    std::vector<Packed> packed;
    std::vector<Direct> direct;
  };
  // A chunk's rows, as deflated; the encoding thread's.
  struct Segment {
    int width = 0;  // of the rows' second field; 0: not encoded
    uint32_t rows = 0;
    uint32_t check = 1;  // the Adler-32 of the rows as encoded
    std::string deflated;
  };

  // Counts `count` placings in chunk `chunk`; under mutex_.
  void CountPlaced(size_t chunk, uint32_t count);
  // Takes the next chunk to encode, if any, under the lock.
  bool TakeReady(ChunkPlaces* places);
  void CopyPlaces(size_t chunk, ChunkPlaces* places) const;
  // Encodes rows [first, end) of `places` with the second field `width`
  // bytes wide into `segment`; fails as Encode does.
  void EncodeRows(ChunkPlaces* places, int first, int end, int width, Segment* segment);
  // Encodes a chunk or two that are ready or were encoded too narrow.
  void EncodeSome();

  mutable std::mutex mutex_;  // guards what follows, up to the encoding's
  std::vector<Window> windows_;
  std::vector<Chunk> chunks_;
  std::vector<size_t> ready_;  // chunks all placed, not yet encoded

  // The encoding thread's.
  uint64_t largest_ = 0;  // offset placed
  int width_ = 1;         // for the largest offset so far
  std::vector<Segment> segments_;
  std::vector<size_t> narrow_;  // chunks encoded narrower than width_
  std::unique_ptr<RowDeflater> deflater_;
  std::string rows_;   // a chunk's rows, encoded
  std::string frame_;  // the deflate stream's end and the zlib frame's checksum
};

}  // namespace qm::reportengine::pdf
