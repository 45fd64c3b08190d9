/*
 * Turns the zoom, the view's size and a scroll offset into a scale and page indexes, which are
 * clamped to pages that exist.
 */
#include "reportengine/delivery/preview/page_column.h"

#include <cmath>

namespace qm::reportengine::preview {

double PageColumn::Scale() const {
  if (pageWidth_ <= 0 || pageHeight_ <= 0) return 1;
  const double width = std::max(1.0, viewWidth_ - 2 * kGap) / pageWidth_;
  const double height = std::max(1.0, viewHeight_ - 2 * kGap) / pageHeight_;
  switch (zoom_) {
    case Zoom::FitWidth:
      return std::clamp(width, kMinScale, kMaxScale);
    case Zoom::FitPage:
      return std::clamp(std::min(width, height), kMinScale, kMaxScale);
    case Zoom::Fixed:
      break;
  }
  return fixed_;
}

PageColumn::Range PageColumn::Visible(double offset) const {
  if (pages_ <= 0) return {0, -1};
  const double pitch = Pitch();
  const auto at = [&](double y) {
    // With a pitch of 800, offset 811 still gives page 0 and 812 gives page 1: the gap below a
    // page counts as that page.
    return static_cast<int32_t>(std::clamp(std::floor((y - kGap) / pitch), 0.0, pages_ - 1.0));
  };
  return {at(offset), at(offset + viewHeight_)};
}

int32_t PageColumn::Current(double offset) const {
  if (pages_ <= 0) return 0;
  const double y = offset + viewHeight_ / 3;
  // Taking off half a gap puts the change of page in the middle of the gap.
  return static_cast<int32_t>(std::clamp(std::floor((y - kGap / 2) / Pitch()), 0.0, pages_ - 1.0));
}

}  // namespace qm::reportengine::preview
