#include "reportengine/pdf/pdf_xref.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>

#include "reportengine/pdf/pdf_syntax.h"

namespace qm::reportengine::pdf {
namespace {

// Entry types of a cross-reference stream.
constexpr uint8_t kFree = 0;
constexpr uint8_t kAtOffset = 1;
constexpr uint8_t kInObjectStream = 2;
// The third field holds an index in an object stream or a generation; the
// head of the free list has the largest generation, 65535.
constexpr int kThirdWidth = 2;
constexpr size_t kRowsPerChunk = 4096;

int BytesFor(uint64_t value) {
  int bytes = 1;
  while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
  return bytes;
}

void PutBigEndian(uint8_t* at, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

// Deflates what is fed to it a piece at a time: the entries of millions of
// objects are never held whole.
class StreamingDeflate {
 public:
  explicit StreamingDeflate(std::string* out) : out_(out) {
    // The rows are mostly zeros after the predictor: the fastest level
    // already shrinks them about twentyfold.
    if (deflateInit(&stream_, Z_BEST_SPEED) != Z_OK) throw std::bad_alloc();
  }
  ~StreamingDeflate() { deflateEnd(&stream_); }
  StreamingDeflate(const StreamingDeflate&) = delete;
  StreamingDeflate& operator=(const StreamingDeflate&) = delete;

  void Feed(const std::vector<uint8_t>& bytes, bool last) {
    stream_.next_in = const_cast<Bytef*>(bytes.data());
    stream_.avail_in = static_cast<uInt>(bytes.size());
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int result = Z_OK;
    do {
      const size_t before = out_->size();
      out_->resize(before + kPiece);
      stream_.next_out = reinterpret_cast<Bytef*>(out_->data() + before);
      stream_.avail_out = kPiece;
      result = deflate(&stream_, flush);
      if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      out_->resize(before + kPiece - stream_.avail_out);
    } while (stream_.avail_out == 0 || (last && result != Z_STREAM_END));
  }

 private:
  static constexpr uInt kPiece = 64 * 1024;
  z_stream stream_{};
  std::string* out_;
};

}  // namespace

void ObjectPlaces::PlaceWindow(size_t window, int streamId, const Filled& filled) {
  if (windows_.size() <= window) windows_.resize(window + 1);
  windows_[window] = {streamId, filled};
}

void ObjectPlaces::PlacePacked(int id, int streamId, int index) {
  packed_.push_back(
      {static_cast<uint32_t>(id), static_cast<uint32_t>(streamId), static_cast<uint32_t>(index)});
}

void ObjectPlaces::PlaceDirect(int id, uint64_t offset) {
  direct_.push_back({static_cast<uint32_t>(id), offset});
}

void ObjectPlaces::Encode(int size, std::string* entries, std::string* data) {
  auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
  std::sort(packed_.begin(), packed_.end(), byId);
  std::sort(direct_.begin(), direct_.end(), byId);
  uint64_t largest = static_cast<uint64_t>(size);  // stream numbers are below
  for (const Direct& d : direct_) largest = std::max(largest, d.offset);
  const int second = BytesFor(largest);
  const int columns = 1 + second + kThirdWidth;

  *entries = " /Type /XRef /W [1 ";
  AppendInteger(entries, second);
  *entries += " ";
  AppendInteger(entries, kThirdWidth);
  *entries += "] /DecodeParms << /Columns ";
  AppendInteger(entries, columns);
  // PNG "Up": each row as its difference from the one before, so that runs
  // of neighbours in one object stream become runs of zeros.
  *entries += " /Predictor 12 >>";

  data->clear();
  StreamingDeflate deflater(data);
  std::vector<uint8_t> chunk;
  chunk.reserve(kRowsPerChunk * size_t(columns + 1));
  std::array<uint8_t, 16> row{}, previous{};
  auto packedAt = packed_.begin();
  auto directAt = direct_.begin();
  int inWindowBefore = 0;  // the open window's objects before this one
  for (int id = 0; id < size; ++id) {
    uint8_t type = kFree;
    uint64_t field2 = 0;
    uint64_t field3 = 0;
    const size_t w = size_t(id) / kWindow;
    const size_t bit = size_t(id) % kWindow;
    if (bit == 0) inWindowBefore = 0;
    while (packedAt != packed_.end() && packedAt->id < uint32_t(id)) ++packedAt;
    while (directAt != direct_.end() && directAt->id < uint32_t(id)) ++directAt;
    const bool inWindow =
        w < windows_.size() && windows_[w].streamId != 0 && windows_[w].filled[bit];
    const bool packed = packedAt != packed_.end() && packedAt->id == uint32_t(id);
    const bool direct = directAt != direct_.end() && directAt->id == uint32_t(id);
    if (int(inWindow) + int(packed) + int(direct) > 1 ||
        (packed && packedAt + 1 != packed_.end() && packedAt[1].id == uint32_t(id))) {
      throw std::logic_error("PDF object " + std::to_string(id) + " was written twice");
    }
    if (id == 0) {
      field3 = 65535;
    } else if (inWindow) {
      type = kInObjectStream;
      field2 = static_cast<uint64_t>(windows_[w].streamId);
      field3 = static_cast<uint64_t>(inWindowBefore++);
    } else if (packed) {
      type = kInObjectStream;
      field2 = packedAt->streamId;
      field3 = packedAt->index;
    } else if (direct) {
      type = kAtOffset;
      field2 = directAt->offset;
    } else {
      throw std::logic_error("PDF object " + std::to_string(id) + " was numbered but not written");
    }
    row[0] = type;
    PutBigEndian(&row[1], field2, second);
    PutBigEndian(&row[1 + size_t(second)], field3, kThirdWidth);
    chunk.push_back(2);  // the row's predictor: Up
    for (int i = 0; i < columns; ++i) chunk.push_back(static_cast<uint8_t>(row[i] - previous[i]));
    previous = row;
    if (chunk.size() >= kRowsPerChunk * size_t(columns + 1)) {
      deflater.Feed(chunk, false);
      chunk.clear();
    }
  }
  deflater.Feed(chunk, true);
}

}  // namespace qm::reportengine::pdf
