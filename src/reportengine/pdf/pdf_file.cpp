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
            [this](const StreamJob& job, std::string_view data) { WriteInTurn(job, data); }),
      stage_(pool_, PackingStage::OwnThreadFor(DeflatePool::UsableProcessors())) {
  packsElsewhere_ = stage_.OwnThread();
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
  stage_.Abandon();
  pool_.Abandon();
  if (file_) std::fclose(file_);
}

void PdfFile::CheckNumber(int id) const {
  if (id < 1 || id > objects_) throw std::out_of_range("a PDF object number that was not reserved");
}

void PdfFile::WriteObject(int id, std::string_view body) {
  BeginBody(id).append(body);
  EndBody();
}

void PdfFile::WriteRecord(int id, const BodyFormat& format, std::string_view record) {
  char* const at = BeginRecord(id, format, record.size());
  if (!record.empty()) std::memcpy(at, record.data(), record.size());
  EndRecord(at + record.size());
}

// The usual record, one of the open window's for the stage to turn into
// its body, goes straight into the batch and is ended there with no more
// checks than it needs (a report writes millions); any other waits in a
// room of its own and takes the way of every object.
char* PdfFile::BeginRecord(int id, const BodyFormat& format, size_t room) {
  recordInBatch_ = packsElsewhere_ && windowOpen_ && !body_ && id >= 1 && id <= objects_ &&
                   static_cast<size_t>(id) / ObjectPlaces::kWindow == window_ &&
                   !filled_[static_cast<size_t>(id) % ObjectPlaces::kWindow];
  recordId_ = id;
  recordFormat_ = &format;
  std::string& bytes = recordInBatch_ ? stage_.Batch().bytes : recordRoom_;
  recordStart_ = recordInBatch_ ? bytes.size() : 0;
  bytes.resize(recordStart_ + room);
  return bytes.data() + recordStart_;
}

void PdfFile::EndRecord(const char* end) {
  if (recordInBatch_) {
    recordInBatch_ = false;
    PackingBatch& batch = stage_.Batch();
    batch.bytes.resize(static_cast<size_t>(end - batch.bytes.data()));
    batch.entries.push_back({PackingBatch::Kind::kRecord, recordId_,
                             static_cast<uint32_t>(recordStart_),
                             static_cast<uint32_t>(batch.bytes.size()), recordFormat_});
    filled_.set(static_cast<size_t>(recordId_) % ObjectPlaces::kWindow);
    return stage_.Hand();
  }
  const std::string_view record(recordRoom_.data(), static_cast<size_t>(end - recordRoom_.data()));
  if (packsElsewhere_) {
    Begin(recordId_, recordFormat_).append(record);
  } else {
    recordFormat_->Append(record, &Begin(recordId_, nullptr));
  }
  EndBody();
}

std::string& PdfFile::Begin(int id, const BodyFormat* format) {
  CheckNumber(id);
  if (body_) throw std::logic_error("a PDF object begun inside another");
  bodyId_ = id;
  bodyFormat_ = format;
  const size_t window = static_cast<size_t>(id) / ObjectPlaces::kWindow;
  if (windowOpen_ && window < window_) return BeginStraggler(id);
  if (!windowOpen_ || window > window_) {
    FlushWindow();
    window_ = window;
    windowOpen_ = true;
  }
  if (filled_[static_cast<size_t>(id) % ObjectPlaces::kWindow]) {
    throw std::logic_error("a PDF object written twice");
  }
  straggler_ = false;
  body_ = &stage_.Batch().bytes;
  bodyStart_ = body_->size();
  return *body_;
}

void PdfFile::EndBody() {
  if (!body_) throw std::logic_error("a PDF object ended that was not begun");
  body_ = nullptr;
  if (straggler_) return EndStraggler();
  PackingBatch& batch = stage_.Batch();
  const auto kind = bodyFormat_ ? PackingBatch::Kind::kRecord : PackingBatch::Kind::kBody;
  batch.entries.push_back({kind, bodyId_, static_cast<uint32_t>(bodyStart_),
                           static_cast<uint32_t>(batch.bytes.size()), bodyFormat_});
  filled_.set(static_cast<size_t>(bodyId_) % ObjectPlaces::kWindow);
  stage_.Hand();
}

// The stage numbers nothing: the window's stream is numbered here, as the
// window closes, so that every run numbers alike.
void PdfFile::FlushWindow() {
  if (!windowOpen_ || filled_.none()) return;
  const int streamId = NewObject();
  places_.PlaceWindow(window_, streamId, filled_);
  filled_.reset();
  stage_.Batch().entries.push_back({PackingBatch::Kind::kWindow, streamId, 0, 0, nullptr});
  stage_.Hand();
}

std::string& PdfFile::BeginStraggler(int id) {
  if (stragglersId_ == 0) stragglersId_ = NewObject();
  places_.PlacePacked(id, stragglersId_, stragglers_.count);
  stragglers_.AddHead(id);
  straggler_ = true;
  body_ = bodyFormat_ ? &record_ : &stragglers_.bodies;
  if (bodyFormat_) record_.clear();
  return *body_;
}

// Its size decides when the stragglers' stream is whole, and so the
// numbers after it: a record is turned into its body at once.
void PdfFile::EndStraggler() {
  if (bodyFormat_) bodyFormat_->Append(record_, &stragglers_.bodies);
  stragglers_.bodies.push_back('\n');
  stragglers_.size = stragglers_.bodies.size();
  if (stragglers_.count == ObjectPlaces::kWindow || stragglers_.size >= kMaxPackedBytes) {
    FlushStragglers();
  }
}

void PdfFile::FlushStragglers() {
  if (stragglersId_ == 0) return;
  std::string& data = BeginStream(stragglersId_, true, stragglers_.Entries());
  data.clear();
  ReserveRoom(&data, stragglers_.head.size() + stragglers_.bodies.size());
  data.assign(stragglers_.head);
  data += stragglers_.bodies;
  stragglers_.Clear();
  stragglersId_ = 0;
  stage_.Hand();
}

void PdfFile::WriteStream(int id, std::string_view entries, std::string_view data) {
  CheckNumber(id);
  BeginStream(id, true, entries).assign(data);
  stage_.Hand();
}

void PdfFile::WriteStream(int id, std::string_view entries, std::string* data) {
  CheckNumber(id);
  BeginStream(id, true, entries).swap(*data);
  data->clear();
  stage_.Hand();
}

void PdfFile::WritePlainStream(int id, std::string_view entries, std::string_view data) {
  CheckNumber(id);
  BeginStream(id, false, entries).assign(data);
  stage_.Hand();
}

std::string& PdfFile::BeginStream(int id, bool deflate, std::string_view entries) {
  PackingBatch::Stream& stream = stage_.Batch().AddStream(id, deflate);
  stream.entries.assign(entries);
  return stream.data;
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
  stage_.Finish();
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
