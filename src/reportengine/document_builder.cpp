#include "reportengine/document_builder.h"

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "reportengine/section_render.h"

namespace qm::reportengine {

DocumentBuilder::DocumentBuilder(int pdf, const std::string& shownAs, DocumentInfo info,
                                 bool keepPlainText)
    : archival_(info.archival), pdf_(pdf, shownAs, info) {
  if (info.tagged) tags_ = std::make_unique<DocumentTags>(pdf_);
  if (!keepPlainText) return;
  plain_ = std::tmpfile();
  if (plain_ == nullptr) {
    int error = errno;
    throw RunTimeError(
        engine_err::kOutput,
        FromUtf8(std::string("cannot create a temporary file: ") + std::strerror(error)),
        kEngineSource);
  }
}

DocumentBuilder::~DocumentBuilder() {
  if (plain_ != nullptr) std::fclose(plain_);
}

void DocumentBuilder::Print(SectionModel& section, const PageSetup& page,
                            std::vector<TextOverflow>* overflows) {
  int32_t height = section.Height();
  if (pageOpen_) {
    int32_t room = page_.height - page_.marginTop - page_.marginBottom;
    if (breakPending_ || position_ + height > room) {
      pdf_.EndPage();
      pageOpen_ = false;
    }
  }
  if (!pageOpen_) StartPage(page);
  const SectionPlace place{page_.marginLeft, page_.marginTop + position_,
                           page_.width - page_.marginLeft - page_.marginRight};
  if (tags_) tags_->BeginSection(section);
  RenderSection(pdf_, section, place, plain_ ? &lines_ : nullptr, overflows, tags_.get());
  if (tags_) tags_->EndSection();
  if (plain_) {
    for (const std::string& line : lines_) {
      std::fputs(line.c_str(), plain_);
      std::fputc('\n', plain_);
    }
  }
  position_ += height;
  ++sections_;
}

void DocumentBuilder::StartPage(const PageSetup& page) {
  page_ = page;
  pdf_.BeginPage(page.width / 20.0, page.height / 20.0);
  pageOpen_ = true;
  breakPending_ = false;
  position_ = 0;
  ++pages_;
}

void DocumentBuilder::BreakPage() {
  if (pageOpen_) breakPending_ = true;
}

void DocumentBuilder::Finish() {
  if (pageOpen_) {
    pdf_.EndPage();
    pageOpen_ = false;
  }
  if (tags_) tags_->Finish();
  pdf_.Finish();
}

namespace {

std::string CodeName(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

}  // namespace

std::vector<std::string> DocumentBuilder::TextNotes() const {
  std::vector<std::string> notes;
  const std::vector<char32_t>& missing = pdf_.MissingCharacters();
  if (!missing.empty()) {
    std::string codes;
    for (char32_t c : missing) codes += (codes.empty() ? "" : ", ") + CodeName(c);
    notes.push_back("no installed font has " + codes +
                    ": drawn as the missing-glyph box (install a font that has " +
                    (missing.size() == 1 ? "it" : "them") + ")");
  }
  if (archival_ && !pdf_.DeclaredArchival()) {
    notes.push_back(
        "the PDF is not declared PDF/A-2u: a glyph drawn does not read back as a character");
  }
  if (pdf_.DroppedControls()) {
    notes.push_back("control characters in the report's texts were left out");
  }
  return notes;
}

std::string DocumentBuilder::PlainText() {
  std::string text;
  if (!plain_) return text;
  std::fflush(plain_);
  std::rewind(plain_);
  char buffer[8192];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, plain_)) > 0) text.append(buffer, got);
  std::fseek(plain_, 0, SEEK_END);
  return text;
}

}  // namespace qm::reportengine
