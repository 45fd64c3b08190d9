// The cross-reference stream's rows read back as placed, however the chunks
// of numbers were filled: in order or not, the first one last, and with
// offsets that outgrow the rows' field after chunks were already encoded.
#include "reportengine/pdf/pdf_xref.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <regex>
#include <stdexcept>

namespace qm::reportengine::pdf {
namespace {

constexpr int kWindow = ObjectPlaces::kWindow;
constexpr int kWindowsPerChunk = ObjectPlaces::kWindowsPerChunk;

struct Row {
  uint8_t type = 0xff;  // none: never placed
  uint64_t second = 0;
  uint64_t third = 0;
  bool operator==(const Row&) const = default;
};

// Places objects and keeps the row each one must read back as.
class Placements {
 public:
  explicit Placements(int size) : rows_(static_cast<size_t>(size)) { rows_[0] = {0, 0, 65535}; }

  // Window `window`: its objects in its own stream, the last number; the
  // one before it packed late into `lateStream` (unless not `late`); the
  // stream written at `step` bytes past the last.
  void FillWindow(size_t window, int lateStream, uint64_t step, bool late = true) {
    const int first = static_cast<int>(window) * kWindow;
    const int stream = first + kWindow - 1;
    ObjectPlaces::Filled filled;
    int index = 0;
    for (int slot = window == 0 ? 1 : 0; slot < kWindow - 2; ++slot) {
      filled.set(static_cast<size_t>(slot));
      rows_[static_cast<size_t>(first + slot)] = {2, uint64_t(stream), uint64_t(index++)};
    }
    places.PlaceWindow(window, stream, filled);
    if (late) Packed(first + kWindow - 2, lateStream, 0);
    Direct(stream, step);
  }
  void Packed(int id, int stream, int index) {
    places.PlacePacked(id, stream, index);
    rows_[static_cast<size_t>(id)] = {2, uint64_t(stream), uint64_t(index)};
  }
  void Direct(int id, uint64_t step) {
    offset_ += step;
    places.PlaceDirect(id, offset_);
    rows_[static_cast<size_t>(id)] = {1, offset_, 0};
  }
  const std::vector<Row>& Rows() const { return rows_; }
  int Size() const { return static_cast<int>(rows_.size()); }

  ObjectPlaces places;

 private:
  std::vector<Row> rows_;
  uint64_t offset_ = 15;  // past the header
};

uint64_t BigEndian(const uint8_t* at, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | at[i];
  return value;
}

std::string Joined(const std::vector<std::string_view>& pieces) {
  std::string joined;
  for (std::string_view piece : pieces) joined += piece;
  return joined;
}

// The rows a reader gets from the stream: inflated (which checks the frame
// and its checksum), each row's predictor undone.
std::vector<Row> ReadBack(const std::string& entries, const std::vector<std::string_view>& data,
                          int size) {
  std::smatch widths;
  const std::regex pattern("/W \\[1 ([0-9]) 2\\] /DecodeParms << /Columns ([0-9]+) /Predictor 12");
  if (!std::regex_search(entries, widths, pattern)) throw std::runtime_error(entries);
  const int second = std::stoi(widths[1]);
  const size_t columns = std::stoul(widths[2]);
  EXPECT_EQ(columns, size_t(1 + second + 2));
  const std::string deflated = Joined(data);
  std::vector<uint8_t> raw(static_cast<size_t>(size) * (columns + 1) + 1);
  uLongf rawSize = raw.size();
  const int result = uncompress(raw.data(), &rawSize,
                                reinterpret_cast<const Bytef*>(deflated.data()), deflated.size());
  if (result != Z_OK) throw std::runtime_error("inflate: " + std::to_string(result));
  EXPECT_EQ(rawSize, static_cast<size_t>(size) * (columns + 1));
  std::vector<Row> rows;
  std::vector<uint8_t> previous(columns, 0), row(columns);
  for (size_t at = 0; at + columns + 1 <= rawSize; at += columns + 1) {
    const uint8_t predictor = raw[at];
    if (predictor != 0 && predictor != 2) throw std::runtime_error("predictor");
    for (size_t i = 0; i < columns; ++i) {
      row[i] = static_cast<uint8_t>(raw[at + 1 + i] + (predictor == 2 ? previous[i] : 0));
    }
    rows.push_back({row[0], BigEndian(&row[1], second), BigEndian(&row[1 + size_t(second)], 2)});
    previous = row;
  }
  return rows;
}

std::vector<size_t> Ascending(size_t windows) {
  std::vector<size_t> order(windows);
  for (size_t w = 0; w < windows; ++w) order[w] = w;
  return order;
}

struct Filling {
  const char* name;
  size_t windows;
  std::vector<size_t> order;             // of the windows
  std::function<uint64_t(size_t)> step;  // to each window's stream, by its place in the order
};

const size_t kWindows = 3 * kWindowsPerChunk + 5;

std::vector<size_t> FirstChunkLast() {
  std::vector<size_t> order;
  for (size_t w = 2 * kWindowsPerChunk; w < kWindows; ++w) order.push_back(w);
  for (size_t w = kWindowsPerChunk; w < 2 * kWindowsPerChunk; ++w) order.push_back(w);
  for (size_t w = 0; w < kWindowsPerChunk; ++w) order.push_back(w);
  return order;
}

const Filling kFillings[] = {
    {"in number order, offsets small", kWindows, Ascending(kWindows),
     [](size_t) { return uint64_t(100); }},
    {"later chunks before earlier ones, the first last", kWindows, FirstChunkLast(),
     [](size_t) { return uint64_t(100); }},
    // The first two chunks are full while offsets take two bytes.
    {"offsets past 64 KiB and 16 MiB after chunks were encoded", kWindows, Ascending(kWindows),
     [](size_t n) {
       return n < 2 * kWindowsPerChunk ? uint64_t(100)
              : n < 40                 ? uint64_t(40000)
                                       : uint64_t(1) << 22;
     }},
    // The last one (the cross-reference's own) widens them all at the end.
    {"the last offset past 16 MiB", kWindows, Ascending(kWindows),
     [](size_t n) { return n + 1 < kWindows ? uint64_t(100) : uint64_t(1) << 24; }},
    {"fewer numbers than a chunk", 3, Ascending(3), [](size_t) { return uint64_t(100); }},
};

void Fill(const Filling& c, Placements* placements) {
  const int lateStream = placements->Size() - 1;
  for (size_t n = 0; n < c.order.size(); ++n) {
    placements->FillWindow(c.order[n], lateStream, c.step(n));
  }
}

// And the same places make the same bytes: a file written twice is the same.
TEST(ObjectPlaces, RowsReadBackAsPlacedHoweverTheChunksFilled) {
  for (const Filling& c : kFillings) {
    SCOPED_TRACE(c.name);
    Placements placements(static_cast<int>(c.windows) * kWindow);
    Fill(c, &placements);
    std::string entries;
    std::vector<std::string_view> data;
    placements.places.Encode(placements.Size(), &entries, &data);
    const std::vector<Row> rows = ReadBack(entries, data, placements.Size());
    ASSERT_EQ(rows.size(), placements.Rows().size());
    for (size_t id = 0; id < rows.size(); ++id) {
      ASSERT_EQ(rows[id], placements.Rows()[id]) << "object " << id;
    }
    Placements again(placements.Size());
    Fill(c, &again);
    std::string entriesAgain;
    std::vector<std::string_view> dataAgain;
    again.places.Encode(again.Size(), &entriesAgain, &dataAgain);
    EXPECT_EQ(entriesAgain, entries);
    EXPECT_TRUE(Joined(dataAgain) == Joined(data));
  }
}

// What is wrong is told at the end, as if no chunk had been encoded before.
TEST(ObjectPlaces, AMissingOrDoubledObjectIsNamedAtTheEnd) {
  struct Fault {
    const char* name;
    bool placeLate;   // the second chunk's first late object
    bool placeAgain;  // it, once every chunk is full
    const char* what;
  };
  const Fault faults[] = {
      {"placed again after its chunk was full", true, true, " was written twice"},
      {"one number of a full chunk never placed", false, false, " was numbered but not written"},
  };
  const int late = ObjectPlaces::kChunk + kWindow - 2;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    Placements placements(static_cast<int>(kWindows) * kWindow);
    for (size_t w = 0; w < kWindows; ++w) {
      placements.FillWindow(w, 5, 10, fault.placeLate || w != kWindowsPerChunk);
    }
    if (fault.placeAgain) placements.Packed(late, 7, 3);
    std::string entries;
    std::vector<std::string_view> data;
    try {
      placements.places.Encode(placements.Size(), &entries, &data);
      FAIL() << "encoded";
    } catch (const std::logic_error& error) {
      EXPECT_EQ(error.what(), "PDF object " + std::to_string(late) + fault.what);
    }
  }
}

}  // namespace
}  // namespace qm::reportengine::pdf
