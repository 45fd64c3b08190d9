#include "reportengine/pdf_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/error.h"
#include "reportengine/pdf_syntax.h"

namespace qm::reportengine::pdf {
namespace {

constexpr int32_t kPathFileAccessError = 75;
constexpr size_t kFileBuffer = 1 << 20;

// The permissions an ordinary new file gets (the temporary one is private).
mode_t OrdinaryFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Deflater::Deflater() {
  if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
}

Deflater::~Deflater() { deflateEnd(&stream_); }

void Deflater::Deflate(std::string_view data, std::string* out) {
  deflateReset(&stream_);
  out->resize(deflateBound(&stream_, static_cast<uLong>(data.size())));
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream_.avail_in = static_cast<uInt>(data.size());
  stream_.next_out = reinterpret_cast<Bytef*>(out->data());
  stream_.avail_out = static_cast<uInt>(out->size());
  if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out->resize(stream_.total_out);
}

PdfFile::PdfFile(std::string path) : path_(std::move(path)) {
  std::string name = path_ + ".XXXXXX";
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) Fail("Cannot create");
  tempPath_ = std::move(name);
  file_ = fdopen(descriptor, "wb");
  if (!file_) {
    const int error = errno;
    close(descriptor);
    unlink(tempPath_.c_str());
    errno = error;
    Fail("Cannot create");
  }
  std::setvbuf(file_, nullptr, _IOFBF, kFileBuffer);
  offsets_.push_back(0);
  // The comment of high bytes marks the file as binary for transfer tools.
  Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

PdfFile::~PdfFile() {
  if (committed_) return;
  if (file_) std::fclose(file_);
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
}

int PdfFile::NewObject() {
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size() - 1);
}

void PdfFile::WriteObject(int id, std::string_view body) {
  BeginObject(id);
  Write(body);
  Write("\nendobj\n");
}

void PdfFile::WriteStream(int id, std::string_view entries, std::string_view data) {
  deflater_.Deflate(data, &deflated_);
  BeginObject(id);
  header_ = "<<";
  header_ += entries;
  header_ += " /Filter /FlateDecode /Length ";
  AppendInteger(&header_, static_cast<int64_t>(deflated_.size()));
  header_ += " >>\nstream\n";
  Write(header_);
  Write(deflated_);
  Write("\nendstream\nendobj\n");
}

void PdfFile::Commit(int rootId, int infoId, std::string_view fileId) {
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

  if (std::fflush(file_) != 0 || fchmod(fileno(file_), OrdinaryFileMode()) != 0)
    Fail("Cannot write");
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) Fail("Cannot write");
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) Fail("Cannot write");
  committed_ = true;
}

void PdfFile::Write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail("Cannot write");
  offset_ += bytes.size();
}

void PdfFile::BeginObject(int id) {
  offsets_.at(static_cast<size_t>(id)) = offset_;
  std::string line;
  AppendInteger(&line, id);
  line += " 0 obj\n";
  Write(line);
}

void PdfFile::Fail(const char* what) const {
  const std::string reason = std::strerror(errno);
  throw RunTimeError(kPathFileAccessError,
                     FromUtf8(std::string(what) + " the PDF file \"" + path_ + "\": " + reason));
}

}  // namespace qm::reportengine::pdf
