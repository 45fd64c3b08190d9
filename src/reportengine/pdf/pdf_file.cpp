#include "reportengine/pdf/pdf_file.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/error.h"
#include "reportengine/pdf/pdf_syntax.h"

namespace qm::reportengine::pdf {
namespace {

constexpr int32_t kPathFileAccessError = 75;
constexpr size_t kFileBuffer = 1 << 20;
// Objects that may wait for the writer thread: enough to ride out a slow
// write, few enough to keep memory flat.
constexpr size_t kMaxWaiting = 4;
// Page contents are long runs of a few operators: the fastest level already
// makes them smaller than a default zlib stream of the same pages did; the
// default level does about twice the work for 7 % less.
constexpr int kDeflateLevel = 1;

}  // namespace

Deflater::Deflater() {
  compressor_ = libdeflate_alloc_compressor(kDeflateLevel);
  if (!compressor_) throw std::bad_alloc();
}

Deflater::~Deflater() { libdeflate_free_compressor(compressor_); }

void Deflater::Deflate(std::string_view data, std::string* out) {
  out->resize(libdeflate_zlib_compress_bound(compressor_, data.size()));
  const size_t size =
      libdeflate_zlib_compress(compressor_, data.data(), data.size(), out->data(), out->size());
  if (size == 0) throw std::runtime_error("deflate failed");
  out->resize(size);
}

PdfFile::PdfFile(int descriptor, std::string shownAs) : shownAs_(std::move(shownAs)) {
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
  offsets_.push_back(0);
  // The comment of high bytes marks the file as binary for transfer tools.
  Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  writer_ = std::thread([this] { RunWriter(); });
}

PdfFile::~PdfFile() {
  if (writer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      discard_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }
  if (file_) std::fclose(file_);
}

int PdfFile::NewObject() { return ++objects_; }

void PdfFile::WriteObject(int id, std::string_view body) { Enqueue(id, false, {}, body); }

void PdfFile::WriteStream(int id, std::string_view entries, std::string_view data) {
  Enqueue(id, true, entries, data);
}

void PdfFile::Enqueue(int id, bool stream, std::string_view entries, std::string_view data) {
  if (id < 1 || id > objects_) throw std::out_of_range("a PDF object number that was not reserved");
  Job job;
  {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    if (!spare_.empty()) {
      job = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  job.id = id;
  job.stream = stream;
  job.entries.assign(entries);
  job.data.assign(data);
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failure_ || queue_.size() < kMaxWaiting; });
    if (failure_) std::rethrow_exception(failure_);
    queue_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void PdfFile::RunWriter() {
  for (;;) {
    Job job;
    bool write = false;  // nothing more is written after a failure
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (discard_ || queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      write = !failure_;
    }
    changed_.notify_all();
    std::exception_ptr failure;
    if (write) {
      try {
        Perform(job);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    {
      std::lock_guard lock(mutex_);
      if (failure && !failure_) failure_ = failure;
      if (spare_.size() < kMaxWaiting) spare_.push_back(std::move(job));
    }
    changed_.notify_all();
  }
}

void PdfFile::StopWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (failure_) std::rethrow_exception(failure_);
}

void PdfFile::Perform(const Job& job) {
  if (offsets_.size() <= static_cast<size_t>(job.id)) offsets_.resize(size_t(job.id) + 1, 0);
  if (!job.stream) {
    BeginObject(job.id);
    Write(job.data);
    Write("\nendobj\n");
    return;
  }
  deflater_.Deflate(job.data, &deflated_);
  BeginObject(job.id);
  header_ = "<<";
  header_ += job.entries;
  header_ += " /Filter /FlateDecode /Length ";
  AppendInteger(&header_, static_cast<int64_t>(deflated_.size()));
  header_ += " >>\nstream\n";
  Write(header_);
  Write(deflated_);
  Write("\nendstream\nendobj\n");
}

void PdfFile::Commit(int rootId, int infoId, std::string_view fileId) {
  StopWriter();
  offsets_.resize(size_t(objects_) + 1, 0);
  const uint64_t xrefOffset = offset_;
  std::string table = "xref\n0 ";
  AppendInteger(&table, static_cast<int64_t>(offsets_.size()));
  table += "\n0000000000 65535 f \n";
  char entry[32];  // 20 bytes per entry; room for any 64-bit offset
  for (size_t id = 1; id < offsets_.size(); ++id) {
    if (offsets_[id] == 0) throw std::logic_error("a PDF object was reserved but not written");
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                  static_cast<unsigned long long>(offsets_[id]));
    table += entry;
  }
  table += "trailer\n<< /Size ";
  AppendInteger(&table, static_cast<int64_t>(offsets_.size()));
  table += " /Root ";
  AppendInteger(&table, rootId);
  table += " 0 R /Info ";
  AppendInteger(&table, infoId);
  table += " 0 R /ID [<";
  table += fileId;
  table += "> <";
  table += fileId;
  table += ">] >>\nstartxref\n";
  AppendInteger(&table, static_cast<int64_t>(xrefOffset));
  table += "\n%%EOF\n";
  Write(table);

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
  offsets_[static_cast<size_t>(id)] = offset_;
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
