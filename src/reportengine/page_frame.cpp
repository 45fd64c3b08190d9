#include "reportengine/page_frame.h"

namespace qm::reportengine {

void PageFlow::UseSections(std::vector<std::shared_ptr<SectionModel>> sections) {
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

void PageFlow::Place(SectionModel& section, const PageSetup& page, PageTurn* turn) {
  turn->endsPage = turn->startsPage = false;
  turn->beginsReport = placed_ == 0 || breakPending_;
  turn->footers.clear();
  turn->heads.clear();
  const int32_t height = section.Height();
  if (open_) {
    const int32_t room = page_.height - page_.marginTop - page_.marginBottom - FooterHeight();
    if (breakPending_ || (holdsPrinted_ && position_ + height > room)) TakeFooters(turn);
  }
  if (turn->beginsReport) {
    turn->title = TitleLine(section);
    reportPage_ = 0;
    printed_.assign(top_.size(), false);
  }
  if (!open_) {
    page_ = page;
    open_ = true;
    holdsPrinted_ = false;
    breakPending_ = false;
    ++pages_;
    ++reportPage_;
    turn->startsPage = true;
    position_ = reportPage_ == 1 ? 0 : TakeHeads(&turn->heads);
  }
  turn->top = position_;
  if (section.Repeat() == SectionRepeat::Printed) {
    for (size_t i = 0; i < top_.size(); ++i) {
      if (top_[i] == &section) printed_[i] = true;
    }
  }
  position_ += height;
  holdsPrinted_ = true;
  ++placed_;
}

bool PageFlow::Close(PageTurn* turn) {
  turn->footers.clear();
  if (!open_) return false;
  TakeFooters(turn);
  return true;
}

int32_t PageFlow::FooterHeight() const {
  int32_t height = 0;
  for (SectionModel* footer : footers_) height += footer->Height();
  return height;
}

void PageFlow::TakeFooters(PageTurn* turn) {
  turn->endsPage = true;
  open_ = false;
  turn->footers.resize(footers_.size());
  for (size_t i = 0; i < footers_.size(); ++i) footers_[i]->Print(&turn->footers[i]);
}

int32_t PageFlow::TakeHeads(std::vector<PrintedSection>* heads) {
  int32_t height = 0;
  for (size_t i = 0; i < top_.size(); ++i) {
    if (top_[i]->Repeat() == SectionRepeat::Continued || printed_[i]) {
      top_[i]->Print(&heads->emplace_back());
      height += top_[i]->Height();
    }
  }
  return height;
}

PageFrame::PageFrame(PdfWriter& pdf) : pdf_(pdf) {
  context_.defer = [this](const PrintedSection& section, size_t field, const SectionPlace& place) {
    Defer(section, field, place);
  };
}

void PageFrame::BeginReport(const Text& title, std::vector<TextOverflow>* overflows) {
  DrawWaiting(waitingForReport_, reportPage_, overflows);
  titles_.push_back(title);
  context_.title = titles_.back();
  reportPage_ = 0;
}

void PageFrame::StartPage(const PageSetup& page, const std::vector<PrintedSection>& heads,
                          std::vector<TextOverflow>* overflows) {
  page_ = page;
  context_.reportPage = ++reportPage_;
  context_.documentPage = ++documentPage_;
  if (reportPage_ == 1) {
    const Text& title = titles_.back();
    pdf_.AddBookmark(title.empty() ? "Page " + std::to_string(documentPage_) : ToUtf8(title));
  }
  int32_t height = 0;
  for (const PrintedSection& head : heads) height += Draw(head, height, overflows);
}

void PageFrame::EndPage(const std::vector<PrintedSection>& footers,
                        std::vector<TextOverflow>* overflows) {
  int32_t height = 0;
  for (const PrintedSection& footer : footers) height += footer.shape->height;
  int32_t top = page_.height - page_.marginTop - page_.marginBottom - height;
  for (const PrintedSection& footer : footers) top += Draw(footer, top, overflows);
}

void PageFrame::Finish(std::vector<TextOverflow>* overflows) {
  DrawWaiting(waitingForReport_, reportPage_, overflows);
  DrawWaiting(waitingForDocument_, documentPage_, overflows);
}

// `top` counts from the top margin.
int32_t PageFrame::Draw(const PrintedSection& section, int32_t top,
                        std::vector<TextOverflow>* overflows) {
  const SectionPlace place{page_.marginLeft, page_.marginTop + top,
                           page_.width - page_.marginLeft - page_.marginRight};
  if (tags_) tags_->BeginSection(section, true);
  RenderSection(pdf_, section, place, nullptr, overflows, context_, tags_);
  if (tags_) tags_->EndSection();
  return section.shape->height;
}

void PageFrame::Defer(const PrintedSection& section, size_t field, const SectionPlace& place) {
  const int form = pdf_.ReserveForm();
  pdf_.ShowForm(form);
  const bool ofDocument =
      section.shape->fields[field].definition.kind == FieldKind::DocumentPageNumber;
  Waiting waiting{form,
                  section,
                  field,
                  place,
                  page_.widthPoints,
                  page_.heightPoints,
                  ofDocument ? documentPage_ : reportPage_,
                  titles_.size() - 1};
  (ofDocument ? waitingForDocument_ : waitingForReport_).push_back(std::move(waiting));
}

void PageFrame::DrawWaiting(std::vector<Waiting>& waiting, int pages,
                            std::vector<TextOverflow>* overflows) {
  for (const Waiting& w : waiting) {
    PageContext known;
    known.reportPage = known.documentPage = w.page;
    known.reportPages = known.documentPages = pages;
    known.title = titles_[w.report];
    pdf_.BeginForm(w.form, w.pageWidth, w.pageHeight);
    DrawField(pdf_, w.section, w.field, w.place, known, overflows);
    pdf_.EndForm();
  }
  waiting.clear();
}

}  // namespace qm::reportengine
