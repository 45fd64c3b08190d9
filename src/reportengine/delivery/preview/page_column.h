// Where the pages of a document lie in the preview window: one column of
// equal pages with a gap around each, scaled to the zoom the user chose.
// Nothing here draws; the window asks it which pages a view shows.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qm::reportengine::preview {

enum class Zoom { FitWidth, FitPage, Fixed };

class PageColumn {
 public:
  // `pageWidth` and `pageHeight` in points; every page of our reports has
  // the size its definition gives.
  PageColumn(int32_t pages, double pageWidth, double pageHeight)
      : pages_(pages), pageWidth_(pageWidth), pageHeight_(pageHeight) {}

  static constexpr double kGap = 12;  // pixels around each page
  static constexpr double kMinScale = 0.25, kMaxScale = 4;

  // The view's size in pixels: what the fitting zooms fit into.
  void SetView(double width, double height) {
    viewWidth_ = width;
    viewHeight_ = height;
  }
  void SetZoom(Zoom zoom, double fixedScale = 1) {
    zoom_ = zoom;
    fixed_ = std::clamp(fixedScale, kMinScale, kMaxScale);
  }
  Zoom CurrentZoom() const { return zoom_; }
  // Pixels per point.
  double Scale() const;
  // One step larger or smaller than what is shown now, as a fixed zoom.
  void ZoomIn() { SetZoom(Zoom::Fixed, Scale() * 1.25); }
  void ZoomOut() { SetZoom(Zoom::Fixed, Scale() / 1.25); }

  int32_t Pages() const { return pages_; }
  double PageWidth() const { return pageWidth_ * Scale(); }
  double PageHeight() const { return pageHeight_ * Scale(); }
  double Pitch() const { return PageHeight() + kGap; }
  double TotalHeight() const { return pages_ * Pitch() + kGap; }
  double TotalWidth() const { return PageWidth() + 2 * kGap; }
  // The top of page `index` (from 0) in the column.
  double PageTop(int32_t index) const { return kGap + index * Pitch(); }

  // The pages a view whose top is at `offset` shows, first and last (from
  // 0; last < first when it shows none).
  struct Range {
    int32_t first;
    int32_t last;
  };
  Range Visible(double offset) const;
  // The page the counter names for that view: the one across its upper third.
  int32_t Current(double offset) const;

 private:
  int32_t pages_;
  double pageWidth_, pageHeight_;
  double viewWidth_ = 800, viewHeight_ = 600;
  Zoom zoom_ = Zoom::FitWidth;
  double fixed_ = 1;
};

}  // namespace qm::reportengine::preview
