// A text whose copies and tails share one store of units: a long note that
// is cut into pieces and handed back and forth, piece by piece, is kept
// once however many times it is passed on.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>

#include "core/text.h"

namespace qm {

class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(Text text)
      : units_(std::make_shared<Text>(std::move(text))), size_(units_->size()) {}

  // `text` in place of this one: in this text's store when no copy or part
  // shares it, its buffer reused, else in a store of its own. A text and its
  // copies stay on one thread.
  void Assign(TextView text) {
    if (units_ && units_.use_count() == 1) {
      units_->assign(text);
    } else {
      units_ = std::make_shared<Text>(text);
    }
    start_ = 0;
    size_ = units_->size();
  }

  TextView View() const { return units_ ? TextView(*units_).substr(start_, size_) : TextView(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Text ToText() const { return Text(View()); }

  // `length` units from `position` on (fewer where the text ends first),
  // sharing this text's store.
  SharedText Part(size_t position, size_t length = TextView::npos) const {
    SharedText part;
    position = std::min(position, size_);
    part.units_ = units_;
    part.start_ = start_ + position;
    part.size_ = std::min(length, size_ - position);
    return part;
  }
  // The same in place: this text becomes that part of itself, and the
  // store gains no holder.
  void Narrow(size_t position, size_t length = TextView::npos) {
    position = std::min(position, size_);
    start_ += position;
    size_ = std::min(length, size_ - position);
  }

 private:
  // Changed only by Assign, while nothing else shares it.
  std::shared_ptr<Text> units_;
  size_t start_ = 0;
  size_t size_ = 0;
};

}  // namespace qm
