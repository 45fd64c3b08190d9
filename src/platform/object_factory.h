// Creating an object by its ProgID, as CreateObject does.
#pragma once

#include <memory>

#include "core/object.h"
#include "core/text.h"

namespace qm::platform {

class ObjectFactory {
 public:
  virtual ~ObjectFactory() = default;

  // A new object; fails with error 429 when nothing is registered under the
  // ProgID or the object cannot be made.
  virtual std::shared_ptr<Object> Create(const Text& progId) = 0;
};

}  // namespace qm::platform
