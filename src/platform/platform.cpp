#include "platform/platform.h"

namespace qm::platform {

namespace {
Platform installed;
}

Platform Install(const Platform& platform) {
  Platform previous = installed;
  installed = platform;
  return previous;
}

const Platform& Current() { return installed; }

Text JoinPath(const Text& folder, const Text& name) {
  return folder + Self().PathSeparator() + name;
}

}  // namespace qm::platform
