#include "reportengine/document_builder.h"

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "reportengine/section_render.h"

namespace qm::reportengine {

DocumentBuilder::DocumentBuilder(int pdf, const std::string& shownAs, DocumentInfo info,
                                 bool keepPlainText)
    : archival_(info.archival), pdf_(pdf, shownAs, info) {
  if (info.tagged) {
    tags_ = std::make_unique<DocumentTags>(pdf_);
    frame_.UseTags(tags_.get());
  }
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

void DocumentBuilder::UseSections(std::vector<std::shared_ptr<SectionModel>> sections) {
  flow_.UseSections(std::move(sections));
}

void DocumentBuilder::Print(SectionModel& section, const PageSetup& page,
                            std::vector<TextOverflow>* overflows) {
  // Taken first: a section whose print fails is not placed.
  section.Print(&printed_);
  flow_.Place(section, page, &turn_);
  LayOut(printed_, page, turn_, overflows);
}

void DocumentBuilder::LayOut(const PrintedSection& section, const PageSetup& page,
                             const PageTurn& turn, std::vector<TextOverflow>* overflows) {
  if (turn.endsPage) EndPage(turn.footers, overflows);
  if (turn.beginsReport) frame_.BeginReport(turn.title, overflows);
  if (turn.startsPage) {
    page_ = page;
    pdf_.BeginPage(page.widthPoints, page.heightPoints);
    ++pages_;
    frame_.StartPage(page, turn.heads, overflows);
  }
  const SectionPlace place{page_.marginLeft, page_.marginTop + turn.top,
                           page_.width - page_.marginLeft - page_.marginRight};
  if (tags_) tags_->BeginSection(section);
  RenderSection(pdf_, section, place, plain_ ? &lines_ : nullptr, overflows, frame_.Context(),
                tags_.get());
  if (tags_) tags_->EndSection();
  if (plain_) {
    for (const std::string& line : lines_) {
      std::fputs(line.c_str(), plain_);
      std::fputc('\n', plain_);
    }
  }
  ++sections_;
}

void DocumentBuilder::EndPage(const std::vector<PrintedSection>& footers,
                              std::vector<TextOverflow>* overflows) {
  frame_.EndPage(footers, overflows);
  pdf_.EndPage();
}

void DocumentBuilder::Finish(std::vector<TextOverflow>* overflows) {
  if (flow_.Close(&turn_)) EndPage(turn_.footers, overflows);
  frame_.Finish(overflows);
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
