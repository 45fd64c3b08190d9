#include "reportengine/pdf/object_stream.h"

#include <array>
#include <charconv>

#include "reportengine/pdf/pdf_syntax.h"
#include "reportengine/pdf/pdf_xref.h"

namespace qm::reportengine::pdf {
namespace {

constexpr size_t kKeptBytes = 256 * 1024;

}  // namespace

// A pair of numbers for each of the millions of objects: one append.
void Packing::AddHead(int id) {
  char pair[48];
  char* at = std::to_chars(pair, pair + 20, id).ptr;
  *at++ = ' ';
  at = std::to_chars(at, pair + 46, static_cast<uint64_t>(size)).ptr;
  *at++ = ' ';
  head.append(pair, at);
  ++count;
}

void Packing::Clear() {
  count = 0;
  size = 0;
  head.clear();
  bodies.clear();
}

std::string Packing::Entries() const {
  std::string entries = " /Type /ObjStm /N ";
  AppendInteger(&entries, count);
  entries += " /First ";
  AppendInteger(&entries, static_cast<int64_t>(head.size()));
  return entries;
}

// A string's reserve doubles what it had when that is more than asked: the
// buffers passed from stream to stream would each end at twice the
// longest. Grown here to what is asked, in steps of a few pages.
void ReserveRoom(std::string* buffer, size_t size) {
  constexpr size_t kStep = 16 * 1024;
  if (buffer->capacity() >= size) return;
  std::string grown;
  grown.reserve((size + kStep - 1) / kStep * kStep);
  grown.append(*buffer);
  buffer->swap(grown);
}

void LetGoIfLong(std::string* buffer) {
  if (buffer->capacity() > kKeptBytes) std::string().swap(*buffer);
}

void WindowObjects::Add(int id, std::string_view body, const BodyFormat* format) {
  const auto begin = static_cast<uint32_t>(bytes.size());
  bytes.append(body);
  objects.push_back({id, begin, static_cast<uint32_t>(bytes.size()), format});
}

void WindowObjects::Clear() {
  bytes.clear();
  LetGoIfLong(&bytes);
  objects.clear();
}

// The objects come about in number order (a parent after its children):
// each is found by its place in the window rather than sorted.
void WindowObjects::PutTogether(std::string* entries, std::string* data, Packing* packing) const {
  constexpr uint16_t kNone = UINT16_MAX;
  std::array<uint16_t, ObjectPlaces::kWindow> bySlot;
  bySlot.fill(kNone);
  for (size_t i = 0; i < objects.size(); ++i) {
    bySlot[static_cast<size_t>(objects[i].id) % ObjectPlaces::kWindow] = static_cast<uint16_t>(i);
  }
  packing->Clear();
  for (const uint16_t index : bySlot) {
    if (index == kNone) continue;
    const Object& object = objects[index];
    packing->AddHead(object.id);
    const std::string_view body(bytes.data() + object.begin, object.end - object.begin);
    if (object.format) {
      object.format->Append(body, &packing->bodies);
    } else {
      packing->bodies.append(body);
    }
    packing->bodies.push_back('\n');
    packing->size = packing->bodies.size();
  }
  *entries = packing->Entries();
  data->clear();
  ReserveRoom(data, packing->head.size() + packing->bodies.size());
  data->append(packing->head).append(packing->bodies);
  LetGoIfLong(&packing->bodies);
}

}  // namespace qm::reportengine::pdf
