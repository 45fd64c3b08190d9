// Helpers of the PDF tests: hand-made image files, and the command-line PDF
// tools run on what the writer produced.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "doubles/shell_tools.h"
#include "doubles/temp_folder.h"
#include "reportengine/delivery/pending_file.h"
#include "reportengine/pdf/pdf_writer.h"

namespace qm::reportengine::test {

// The common test helpers (temporary folders, files, commands, PDFs read
// back) are reached under this namespace too.
using namespace qm::test;

// The sans-serif face the PDF tests draw with (DejaVu Sans, always installed).
inline std::shared_ptr<const Font> Sans() { return Font::Find("DejaVu Sans", false, false); }

// A PDF tool's exit code and its standard output and error together.
CommandResult RunTool(const std::string& command);

// A structural checker beside these tests (pdfa_check.py, pdfua_check.py)
// run on `pdf`: its report has a line "ok CLAUSE what" or "FAIL CLAUSE
// what: why" per clause.
CommandResult RunChecker(const std::string& checker, const std::string& pdf);
// The clauses a checker's report says failed, in order, each once.
std::vector<std::string> FailedClauses(const std::string& report);

// A 24-bit bottom-up BMP whose rows are padded to four bytes, pixels
// coloured by their position.
void WriteBmp(const std::string& path, int width, int height);
// A PNG with an alpha channel (or a JPEG) written through gdk-pixbuf.
void WritePixbufImage(const std::string& path, const char* type, int width, int height, bool alpha);

// Dark pixels (all channels below half) in a rectangle of a PNG file.
int DarkPixels(const std::string& png, int left, int top, int width, int height);

size_t CountOf(const std::string& text, const std::string& part);

// The bytes of a copy of the PDF whose dictionaries are out of their
// object streams (streams' data as it was), written beside it; what its
// objects say can be searched there. Objects are renumbered.
std::string UnpackedBytes(const std::string& pdf);

// The file a writer below is given: unnamed in `path`'s folder until the
// document is finished, as the engine writes its reports.
struct UnnamedFileFor {
  explicit UnnamedFileFor(const std::string& path);
  PendingFile file;
  std::string finalPath;
};

// A writer whose document appears as `path` when it is finished, and not at
// all when it is abandoned or fails; failures name "the PDF file <path>".
class PdfAt : private UnnamedFileFor, public PdfWriter {
 public:
  PdfAt(const std::string& path, DocumentInfo info);
  void Finish();
};

}  // namespace qm::reportengine::test
