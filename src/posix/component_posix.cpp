#include "posix/component_posix.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/platform.h"

namespace qm::posix {

namespace {

// dladdr names the main program as it was started, which may be a name
// relative to a folder long left; the kernel's link is always absolute.
std::string LinkedFilePath() {
  Dl_info info{};
  const auto* inCore = reinterpret_cast<const void*>(&platform::Current);
  if (::dladdr(inCore, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/') {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(info.dli_fname, nullptr), &::free);
    if (resolved) return resolved.get();
  }
  std::string path(PATH_MAX, '\0');
  const ssize_t size = ::readlink("/proc/self/exe", path.data(), path.size());
  if (size <= 0) return {};
  path.resize(static_cast<size_t>(size));
  return path;
}

}  // namespace

Text LinkedFileFolder() {
  const std::string path = LinkedFilePath();
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  // A file in the root folder gives the empty text: joined with "/" and a
  // name it names the file in the root folder.
  return FromUtf8(std::string_view(path).substr(0, slash));
}

Text PosixComponent::Folder() {
  if (!folder_) folder_ = LinkedFileFolder();
  return *folder_;
}

}  // namespace qm::posix
