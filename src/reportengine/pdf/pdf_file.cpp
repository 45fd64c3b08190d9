#include "reportengine/pdf/pdf_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "core/error.h"
#include "reportengine/pdf/pdf_syntax.h"

namespace qm::reportengine::pdf {
namespace {

constexpr int32_t kPathFileAccessError = 75;
constexpr size_t kFileBuffer = 1 << 20;
// An object stream of objects written late is handed over at this size:
// a reader inflates a whole object stream to read one of its objects.
constexpr size_t kMaxPackedBytes = 64 * 1024;

}  // namespace

PdfFile::PdfFile(int descriptor, std::string shownAs)
    : shownAs_(std::move(shownAs)),
      pool_(DeflatePool::ThreadsFor(DeflatePool::UsableProcessors()),
            [this](const StreamJob& job, std::string_view data) { WriteInTurn(job, data); }) {
  Start(descriptor);
}

void PdfFile::Start(int descriptor) {
  // A stream of its own: closing it leaves the caller's descriptor open.
  const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) Fail("Cannot create");
  file_ = fdopen(copy, "wb");
  if (!file_) {
    const int error = errno;
    close(copy);
    errno = error;
    Fail("Cannot create");
  }
  // Pages go out in large writes; without a buffer of ours the stream's
  // stays at its default size.
  buffer_ = std::make_unique<char[]>(kFileBuffer);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kFileBuffer);
  // Object streams and cross-reference streams need version 1.5; 1.7 is
  // the last an archival file may declare. The comment of high bytes marks
  // the file as binary for transfer tools.
  Write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

PdfFile::~PdfFile() {
  // The file goes: what waits is not written.
  pool_.Abandon();
  if (file_) std::fclose(file_);
}

int PdfFile::NewObject() { return ++objects_; }

void PdfFile::CheckNumber(int id) const {
  if (id < 1 || id > objects_) throw std::out_of_range("a PDF object number that was not reserved");
}

void PdfFile::WriteObject(int id, std::string_view body) {
  BeginBody(id).append(body);
  EndBody();
}

std::string& PdfFile::BeginBody(int id) {
  CheckNumber(id);
  if (body_) throw std::logic_error("a PDF object begun inside another");
  const size_t window = static_cast<size_t>(id) / ObjectPlaces::kWindow;
  if (windowOpen_ && window < window_) return BeginStraggler(id);
  if (!windowOpen_ || window > window_) {
    FlushWindow();
    window_ = window;
    windowOpen_ = true;
  }
  const size_t slot = static_cast<size_t>(id) % ObjectPlaces::kWindow;
  if (filled_[slot]) throw std::logic_error("a PDF object written twice");
  bodySlot_ = slot;
  body_ = &slots_[slot];
  body_->clear();
  return *body_;
}

void PdfFile::EndBody() {
  if (!body_) throw std::logic_error("a PDF object ended that was not begun");
  body_->push_back('\n');
  body_ = nullptr;
  if (bodySlot_ != kNoSlot) {
    filled_.set(bodySlot_);
    return;
  }
  stragglers_.size = stragglers_.bodies.size();
  if (stragglers_.count == ObjectPlaces::kWindow || stragglers_.size >= kMaxPackedBytes) {
    FlushStragglers();
  }
}

void PdfFile::FlushWindow() {
  if (!windowOpen_ || filled_.none()) return;
  // The bodies go to the pool from their slots: only the head is built.
  packing_.Clear();
  pieces_.assign(1, {});
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    if (!filled_[slot]) continue;
    packing_.AddHead(static_cast<int>(window_ * ObjectPlaces::kWindow + slot));
    packing_.size += slots_[slot].size();
    pieces_.push_back(slots_[slot]);
  }
  pieces_[0] = packing_.head;
  const int streamId = NewObject();
  places_.PlaceWindow(window_, streamId, filled_);
  filled_.reset();
  Enqueue(streamId, true, packing_.Entries(), pieces_);
}

std::string& PdfFile::BeginStraggler(int id) {
  if (stragglersId_ == 0) stragglersId_ = NewObject();
  places_.PlacePacked(id, stragglersId_, stragglers_.count);
  stragglers_.AddHead(id);
  bodySlot_ = kNoSlot;
  body_ = &stragglers_.bodies;
  return *body_;
}

void PdfFile::FlushStragglers() {
  if (stragglersId_ == 0) return;
  Enqueue(stragglersId_, true, stragglers_.Entries(), {stragglers_.head, stragglers_.bodies});
  stragglers_.Clear();
  stragglersId_ = 0;
}

// A pair of numbers for each of the millions of objects: one append.
void PdfFile::Packing::AddHead(int id) {
  char pair[48];
  char* at = std::to_chars(pair, pair + 20, id).ptr;
  *at++ = ' ';
  at = std::to_chars(at, pair + 46, static_cast<uint64_t>(size)).ptr;
  *at++ = ' ';
  head.append(pair, at);
  ++count;
}

void PdfFile::Packing::Clear() {
  count = 0;
  size = 0;
  head.clear();
  bodies.clear();
}

std::string PdfFile::Packing::Entries() const {
  std::string entries = " /Type /ObjStm /N ";
  AppendInteger(&entries, count);
  entries += " /First ";
  AppendInteger(&entries, static_cast<int64_t>(head.size()));
  return entries;
}

void PdfFile::WriteStream(int id, std::string_view entries, std::string_view data) {
  CheckNumber(id);
  Enqueue(id, true, entries, {data});
}

void PdfFile::WriteStream(int id, std::string_view entries, std::string* data) {
  CheckNumber(id);
  StreamJob job = JobFor(id, true, entries);
  job.data.swap(*data);
  data->clear();
  pool_.Hand(std::move(job));
}

void PdfFile::WritePlainStream(int id, std::string_view entries, std::string_view data) {
  CheckNumber(id);
  Enqueue(id, false, entries, {data});
}

void PdfFile::Enqueue(int id, bool deflate, std::string_view entries,
                      const std::vector<std::string_view>& pieces) {
  StreamJob job = JobFor(id, deflate, entries);
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  job.data.clear();
  job.data.reserve(size);
  for (std::string_view piece : pieces) job.data += piece;
  pool_.Hand(std::move(job));
}

StreamJob PdfFile::JobFor(int id, bool deflate, std::string_view entries) {
  StreamJob job = pool_.Spare();
  job.id = id;
  job.deflate = deflate;
  job.entries.assign(entries);
  return job;
}

void PdfFile::WriteInTurn(const StreamJob& job, std::string_view data) {
  BeginObject(job.id);
  header_ = "<<";
  header_ += job.entries;
  if (job.deflate) header_ += " /Filter /FlateDecode";
  header_ += " /Length ";
  AppendInteger(&header_, static_cast<int64_t>(data.size()));
  header_ += " >>\nstream\n";
  Write(header_);
  Write(data);
  Write("\nendstream\nendobj\n");
}

// The cross-reference stream is the last object, and holds the trailer's
// entries.
void PdfFile::Commit(int rootId, int infoId, std::string_view fileId) {
  FlushWindow();
  FlushStragglers();
  pool_.Finish();
  const int xrefId = NewObject();
  const uint64_t xrefOffset = offset_;
  places_.PlaceDirect(xrefId, xrefOffset);
  std::string entries;
  std::vector<std::string_view> data;
  places_.Encode(objects_ + 1, &entries, &data);
  size_t length = 0;
  for (std::string_view piece : data) length += piece.size();
  std::string head;
  AppendInteger(&head, xrefId);
  head += " 0 obj\n<<" + entries + " /Size ";
  AppendInteger(&head, objects_ + 1);
  head += " /Root ";
  AppendInteger(&head, rootId);
  head += " 0 R /Info ";
  AppendInteger(&head, infoId);
  head += " 0 R /ID [<";
  head += fileId;
  head += "> <";
  head += fileId;
  head += ">] /Filter /FlateDecode /Length ";
  AppendInteger(&head, static_cast<int64_t>(length));
  head += " >>\nstream\n";
  Write(head);
  for (std::string_view piece : data) Write(piece);
  std::string tail = "\nendstream\nendobj\nstartxref\n";
  AppendInteger(&tail, static_cast<int64_t>(xrefOffset));
  tail += "\n%%EOF\n";
  Write(tail);

  if (std::fflush(file_) != 0) Fail("Cannot write");
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) Fail("Cannot write");
}

void PdfFile::Write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail("Cannot write");
  offset_ += bytes.size();
}

void PdfFile::BeginObject(int id) {
  places_.PlaceDirect(id, offset_);
  std::string line;
  AppendInteger(&line, id);
  line += " 0 obj\n";
  Write(line);
}

void PdfFile::Fail(const char* what) const {
  const std::string reason = std::strerror(errno);
  throw RunTimeError(kPathFileAccessError,
                     FromUtf8(std::string(what) + " " + shownAs_ + ": " + reason));
}

}  // namespace qm::reportengine::pdf
