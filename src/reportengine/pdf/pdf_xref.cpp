#include "reportengine/pdf/pdf_xref.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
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
// PNG predictors of a row: as it is, or its difference from the one above.
constexpr uint8_t kRowAsIs = 0;
constexpr uint8_t kRowUp = 2;
// A zlib frame at the fastest level, and the empty final block that ends
// the deflate stream after the chunks' blocks.
constexpr char kFrameHead[] = "\x78\x01";
constexpr char kFinalBlock[] = "\x03\x00";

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

size_t ChunkOf(uint32_t id) { return id / uint32_t(ObjectPlaces::kChunk); }

}  // namespace

// Deflates one chunk's rows at a time into blocks that end on a byte and
// refer to nothing before them, so that chunks deflated apart join into one
// stream. The rows are mostly zeros after the predictor: the fastest level
// of the deflate the pages use already shrinks them about twentyfold.
class RowDeflater {
 public:
  RowDeflater() : level_(ISAL_DEF_LVL1_DEFAULT), stream_(std::make_unique<isal_zstream>()) {
    isal_deflate_init(stream_.get());
    stream_->level = 1;
    stream_->level_buf = level_.data();
    stream_->level_buf_size = static_cast<uint32_t>(level_.size());
    stream_->gzip_flag = IGZIP_DEFLATE;
    stream_->flush = SYNC_FLUSH;
    stream_->end_of_stream = 0;
  }

  // `out` gets the rows deflated, in a buffer of its size.
  void Deflate(std::string_view rows, std::string* out) {
    isal_zstream& stream = *stream_;
    isal_deflate_reset(&stream);
    stream.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(rows.data()));
    stream.avail_in = static_cast<uint32_t>(rows.size());
    // Stored blocks at worst, and the marker a flush ends with.
    if (buffer_.size() < rows.size() + rows.size() / 64 + 1024) {
      buffer_.resize(rows.size() + rows.size() / 64 + 1024);
    }
    size_t done = 0;
    for (;;) {
      stream.next_out = reinterpret_cast<uint8_t*>(buffer_.data() + done);
      stream.avail_out = static_cast<uint32_t>(buffer_.size() - done);
      if (isal_deflate(&stream) != COMP_OK) throw std::runtime_error("deflate failed");
      done = buffer_.size() - stream.avail_out;
      if (stream.avail_in == 0 && stream.internal_state.state == ZSTATE_NEW_HDR) break;
      if (stream.avail_out == 0) buffer_.resize(buffer_.size() * 2);
    }
    out->assign(buffer_.data(), done);
  }

 private:
  std::vector<uint8_t> level_;  // the compressor's working memory
  std::unique_ptr<isal_zstream> stream_;
  std::string buffer_;
};

ObjectPlaces::ObjectPlaces() : deflater_(std::make_unique<RowDeflater>()) {
  // Number 0 heads the free list: placed from the start.
  chunks_.resize(1);
  chunks_[0].placed = 1;
}

ObjectPlaces::~ObjectPlaces() = default;

void ObjectPlaces::PlaceWindow(size_t window, int streamId, const Filled& filled) {
  std::lock_guard lock(mutex_);
  if (windows_.size() <= window) windows_.resize(window + 1);
  windows_[window] = {streamId, filled};
  CountPlaced(window / kWindowsPerChunk, static_cast<uint32_t>(filled.count()));
}

void ObjectPlaces::PlacePacked(int id, int streamId, int index) {
  const Packed packed{static_cast<uint32_t>(id), static_cast<uint32_t>(streamId),
                      static_cast<uint32_t>(index)};
  std::lock_guard lock(mutex_);
  const size_t chunk = ChunkOf(packed.id);
  if (chunks_.size() <= chunk) chunks_.resize(chunk + 1);
  chunks_[chunk].packed.push_back(packed);
  CountPlaced(chunk, 1);
}

void ObjectPlaces::PlaceDirect(int id, uint64_t offset) {
  const Direct direct{static_cast<uint32_t>(id), offset};
  {
    std::lock_guard lock(mutex_);
    const size_t chunk = ChunkOf(direct.id);
    if (chunks_.size() <= chunk) chunks_.resize(chunk + 1);
    chunks_[chunk].direct.push_back(direct);
    CountPlaced(chunk, 1);
  }
  largest_ = std::max(largest_, offset);
  if (BytesFor(largest_) > width_) {
    // Rows encoded so far have too narrow a field for the offsets to come.
    width_ = BytesFor(largest_);
    narrow_.clear();
    for (size_t chunk = 0; chunk < segments_.size(); ++chunk) {
      if (segments_[chunk].width != 0 && segments_[chunk].width < width_) narrow_.push_back(chunk);
    }
  }
  EncodeSome();
}

void ObjectPlaces::CountPlaced(size_t chunk, uint32_t count) {
  if (chunks_.size() <= chunk) chunks_.resize(chunk + 1);
  Chunk& counted = chunks_[chunk];
  const bool wasComplete = counted.placed == uint32_t(kChunk);
  counted.placed += count;
  if (!wasComplete && counted.placed == uint32_t(kChunk)) ready_.push_back(chunk);
}

bool ObjectPlaces::TakeReady(ChunkPlaces* places) {
  std::lock_guard lock(mutex_);
  if (ready_.empty()) return false;
  const size_t chunk = ready_.back();
  ready_.pop_back();
  CopyPlaces(chunk, places);
  return true;
}

void ObjectPlaces::CopyPlaces(size_t chunk, ChunkPlaces* places) const {
  places->chunk = chunk;
  places->windows.assign(kWindowsPerChunk, Window{});
  const size_t firstWindow = chunk * kWindowsPerChunk;
  for (size_t w = 0; w < size_t(kWindowsPerChunk) && firstWindow + w < windows_.size(); ++w) {
    places->windows[w] = windows_[firstWindow + w];
  }
  if (chunk < chunks_.size()) {
    places->packed = chunks_[chunk].packed;
    places->direct = chunks_[chunk].direct;
  } else {
    places->packed.clear();
    places->direct.clear();
  }
}

// Off the writing's path at the end: a chunk or two at each stream written,
// more often than chunks fill.
void ObjectPlaces::EncodeSome() {
  ChunkPlaces places;
  for (int round = 0; round < 2; ++round) {
    if (!TakeReady(&places)) {
      if (narrow_.empty()) return;
      std::lock_guard lock(mutex_);
      CopyPlaces(narrow_.back(), &places);
      narrow_.pop_back();
    }
    if (segments_.size() <= places.chunk) segments_.resize(places.chunk + 1);
    Segment& segment = segments_[places.chunk];
    const int first = static_cast<int>(places.chunk) * kChunk;
    try {
      EncodeRows(&places, first, first + kChunk, width_, &segment);
    } catch (const std::logic_error&) {
      // Left for the end, which tells.
      segment = Segment{};
    }
  }
}

void ObjectPlaces::EncodeRows(ChunkPlaces* places, int first, int end, int width,
                              Segment* segment) {
  auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
  std::sort(places->packed.begin(), places->packed.end(), byId);
  std::sort(places->direct.begin(), places->direct.end(), byId);
  // No field of the chunk's may be cut: its stream numbers and offsets.
  uint64_t largest = 0;
  for (const Window& window : places->windows) {
    largest = std::max(largest, static_cast<uint64_t>(window.streamId));
  }
  for (const Packed& p : places->packed) largest = std::max<uint64_t>(largest, p.streamId);
  for (const Direct& d : places->direct) largest = std::max(largest, d.offset);
  const int second = std::max(width, BytesFor(largest));
  const size_t columns = 1 + size_t(second) + kThirdWidth;

  rows_.resize(size_t(end - first) * (columns + 1));
  auto* out = reinterpret_cast<uint8_t*>(rows_.data());
  uint8_t row[16] = {}, previous[16] = {};
  auto packedAt = places->packed.begin();
  auto directAt = places->direct.begin();
  int inWindowBefore = 0;  // the open window's objects before this one
  for (int id = first; id < end; ++id) {
    uint8_t type = kFree;
    uint64_t field2 = 0;
    uint64_t field3 = 0;
    const size_t w = size_t(id - first) / kWindow;
    const size_t bit = size_t(id) % kWindow;
    if (bit == 0) inWindowBefore = 0;
    while (packedAt != places->packed.end() && packedAt->id < uint32_t(id)) ++packedAt;
    while (directAt != places->direct.end() && directAt->id < uint32_t(id)) ++directAt;
    const Window& window = places->windows[w];
    const bool inWindow = window.streamId != 0 && window.filled[bit];
    const bool packed = packedAt != places->packed.end() && packedAt->id == uint32_t(id);
    const bool direct = directAt != places->direct.end() && directAt->id == uint32_t(id);
    if (int(inWindow) + int(packed) + int(direct) > 1 ||
        (packed && packedAt + 1 != places->packed.end() && packedAt[1].id == uint32_t(id))) {
      throw std::logic_error("PDF object " + std::to_string(id) + " was written twice");
    }
    if (id == 0) {
      field3 = 65535;
    } else if (inWindow) {
      type = kInObjectStream;
      field2 = static_cast<uint64_t>(window.streamId);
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
    if (id == first) {
      *out++ = kRowAsIs;
      for (size_t i = 0; i < columns; ++i) *out++ = row[i];
    } else {
      *out++ = kRowUp;
      for (size_t i = 0; i < columns; ++i) *out++ = static_cast<uint8_t>(row[i] - previous[i]);
    }
    std::copy(row, row + columns, previous);
  }
  deflater_->Deflate(rows_, &segment->deflated);
  segment->width = second;
  segment->rows = static_cast<uint32_t>(end - first);
  segment->check = static_cast<uint32_t>(adler32(adler32(0, nullptr, 0),
                                                 reinterpret_cast<const Bytef*>(rows_.data()),
                                                 static_cast<uInt>(rows_.size())));
}

void ObjectPlaces::Encode(int size, std::string* entries, std::vector<std::string_view>* data) {
  // Stream numbers are below the size, offsets at most the largest.
  const int second = BytesFor(std::max(static_cast<uint64_t>(size), largest_));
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

  const size_t chunks = (static_cast<size_t>(size) + kChunk - 1) / kChunk;
  if (segments_.size() < chunks) segments_.resize(chunks);
  data->assign(1, std::string_view(kFrameHead, 2));
  uLong check = adler32(0, nullptr, 0);
  ChunkPlaces places;
  for (size_t chunk = 0; chunk < chunks; ++chunk) {
    const int first = static_cast<int>(chunk) * kChunk;
    const int end = std::min(size, first + kChunk);
    Segment& segment = segments_[chunk];
    uint32_t placed = 0;
    {
      std::lock_guard lock(mutex_);
      if (chunk < chunks_.size()) placed = chunks_[chunk].placed;
      // Placed since, or never all placed: encoded now, which tells what
      // is wrong.
      if (segment.width != second || segment.rows != uint32_t(end - first) ||
          placed != segment.rows) {
        CopyPlaces(chunk, &places);
        segment.width = 0;
      }
    }
    if (segment.width == 0) EncodeRows(&places, first, end, second, &segment);
    check =
        adler32_combine(check, segment.check, static_cast<z_off_t>(segment.rows) * (columns + 1));
    data->push_back(segment.deflated);
  }
  frame_.assign(kFinalBlock, 2);
  for (int shift = 24; shift >= 0; shift -= 8) frame_.push_back(static_cast<char>(check >> shift));
  data->push_back(frame_);
}

}  // namespace qm::reportengine::pdf
