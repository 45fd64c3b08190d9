#include "reportengine/page_frame.h"

namespace qm::reportengine {

PageFrame::PageFrame(PdfWriter& pdf) : pdf_(pdf) {
  context_.defer = [this](const SectionModel& section, FieldModel& field,
                          const SectionPlace& place) { Defer(section, field, place); };
}

void PageFrame::UseSections(std::vector<std::shared_ptr<SectionModel>> sections) {
  sections_ = std::move(sections);
  top_.clear();
  footers_.clear();
  for (const auto& section : sections_) {
    const SectionRepeat repeat = section->Repeat();
    if (repeat == SectionRepeat::Printed || repeat == SectionRepeat::Continued) {
      top_.push_back(section.get());
    } else if (repeat == SectionRepeat::PageFooter) {
      footers_.push_back(section.get());
    }
  }
  printed_.assign(top_.size(), false);
}

int32_t PageFrame::FooterHeight() const {
  int32_t height = 0;
  for (SectionModel* footer : footers_) height += footer->Height();
  return height;
}

void PageFrame::BeginReport(const SectionModel& first, std::vector<TextOverflow>* overflows) {
  DrawWaiting(waitingForReport_, reportPage_, overflows);
  titles_.push_back(TitleLine(first));
  context_.title = titles_.back();
  reportPage_ = 0;
  printed_.assign(top_.size(), false);
}

int32_t PageFrame::StartPage(const PageSetup& page, std::vector<TextOverflow>* overflows) {
  page_ = page;
  context_.reportPage = ++reportPage_;
  context_.documentPage = ++documentPage_;
  if (reportPage_ == 1) {
    const Text& title = titles_.back();
    pdf_.AddBookmark(title.empty() ? "Page " + std::to_string(documentPage_) : ToUtf8(title));
    return 0;
  }
  int32_t height = 0;
  for (size_t i = 0; i < top_.size(); ++i) {
    if (top_[i]->Repeat() == SectionRepeat::Continued || printed_[i]) {
      height += Draw(*top_[i], height, overflows);
    }
  }
  return height;
}

void PageFrame::EndPage(std::vector<TextOverflow>* overflows) {
  int32_t top = page_.height - page_.marginTop - page_.marginBottom - FooterHeight();
  for (SectionModel* footer : footers_) top += Draw(*footer, top, overflows);
}

void PageFrame::Printed(const SectionModel& section) {
  if (section.Repeat() != SectionRepeat::Printed) return;
  for (size_t i = 0; i < top_.size(); ++i) {
    if (top_[i] == &section) printed_[i] = true;
  }
}

void PageFrame::Finish(std::vector<TextOverflow>* overflows) {
  DrawWaiting(waitingForReport_, reportPage_, overflows);
  DrawWaiting(waitingForDocument_, documentPage_, overflows);
}

// `top` counts from the top margin.
int32_t PageFrame::Draw(SectionModel& section, int32_t top, std::vector<TextOverflow>* overflows) {
  const SectionPlace place{page_.marginLeft, page_.marginTop + top,
                           page_.width - page_.marginLeft - page_.marginRight};
  if (tags_) tags_->BeginSection(section, true);
  RenderSection(pdf_, section, place, nullptr, overflows, context_, tags_);
  if (tags_) tags_->EndSection();
  return section.Height();
}

void PageFrame::Defer(const SectionModel& section, FieldModel& field, const SectionPlace& place) {
  const int form = pdf_.ReserveForm();
  pdf_.ShowForm(form);
  const bool ofDocument = field.Definition().kind == FieldKind::DocumentPageNumber;
  Waiting waiting{form,
                  &section,
                  &field,
                  place,
                  page_.widthPoints,
                  page_.heightPoints,
                  ofDocument ? documentPage_ : reportPage_,
                  titles_.size() - 1};
  (ofDocument ? waitingForDocument_ : waitingForReport_).push_back(waiting);
}

void PageFrame::DrawWaiting(std::vector<Waiting>& waiting, int pages,
                            std::vector<TextOverflow>* overflows) {
  for (const Waiting& w : waiting) {
    PageContext known;
    known.reportPage = known.documentPage = w.page;
    known.reportPages = known.documentPages = pages;
    known.title = titles_[w.report];
    pdf_.BeginForm(w.form, w.pageWidth, w.pageHeight);
    DrawField(pdf_, *w.section, *w.field, w.place, known, overflows);
    pdf_.EndForm();
  }
  waiting.clear();
}

}  // namespace qm::reportengine
