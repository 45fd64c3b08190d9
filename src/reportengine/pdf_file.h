// The PDF file as it is written: numbered objects appended in any order,
// their offsets kept for the cross-reference table, streams deflated. The
// bytes go to a temporary file beside the final one, which takes the final
// name only when the document is complete.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qm::reportengine::pdf {

// One zlib stream reused for every deflate of a document.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // Replaces `out` by the deflated `data`.
  void Deflate(std::string_view data, std::string* out);

 private:
  z_stream stream_{};
};

class PdfFile {
 public:
  // Creates the temporary file; fails with a RunTimeError naming `path`.
  explicit PdfFile(std::string path);
  // Removes the temporary file unless Commit renamed it.
  ~PdfFile();
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  // A number for an object written later (objects may refer ahead).
  int NewObject();
  // An object whose body is `body` (a dictionary, an array, a number).
  void WriteObject(int id, std::string_view body);
  // A stream object: `entries` are the dictionary's entries besides
  // /Length and /Filter; the data is deflated.
  void WriteStream(int id, std::string_view entries, std::string_view data);

  // Writes the cross-reference table and the trailer, closes the file and
  // gives it the final name. Fails with a RunTimeError naming the path.
  void Commit(int rootId, int infoId, std::string_view fileId);

 private:
  void Write(std::string_view bytes);
  void BeginObject(int id);
  [[noreturn]] void Fail(const char* what) const;

  std::string path_;
  std::string tempPath_;
  FILE* file_ = nullptr;
  uint64_t offset_ = 0;
  std::vector<uint64_t> offsets_;  // by object number; 0 for object 0
  Deflater deflater_;
  std::string deflated_;
  std::string header_;
  bool committed_ = false;
};

}  // namespace qm::reportengine::pdf
