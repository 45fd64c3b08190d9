// How long a path the system takes: it says so itself (ENAMETOOLONG) when a
// path is looked up; the limits are asked of the nearest folder that exists,
// so that a message can say which part is too long and by how much.
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "posix/file_system_posix.h"

namespace qm::posix {

namespace {

// The limit `name` of the nearest folder above `path` that answers, or
// `fallback`.
long FolderLimit(const std::string& path, int name, long fallback) {
  std::string folder = path;
  while (!folder.empty()) {
    const auto slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    errno = 0;
    const long limit = ::pathconf(folder.c_str(), name);
    if (limit > 0) return limit;
    if (folder == "/" || folder == ".") break;
  }
  return fallback;
}

}  // namespace

Text PosixFileSystem::PathTooLong(const Text& path) {
  const std::string name = ToUtf8(path);
  if (name.find('\0') != std::string::npos) return {};
  if (::access(name.c_str(), F_OK) == 0 || errno != ENAMETOOLONG) return {};

  const long pathMax = FolderLimit(name, _PC_PATH_MAX, PATH_MAX);
  if (static_cast<long>(name.size()) >= pathMax)
    return u"the path is " + DecimalText(name.size()) + u" bytes long, and the system allows " +
           DecimalText(pathMax - 1);
  const long nameMax = FolderLimit(name, _PC_NAME_MAX, NAME_MAX);
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (static_cast<long>(end - start) > nameMax) {
      constexpr size_t kShown = 24;
      const std::string part = name.substr(start, end - start);
      size_t shown = std::min(kShown, part.size());
      while (shown > 0 && (static_cast<unsigned char>(part[shown]) & 0xC0) == 0x80) --shown;
      return u"the name \"" + FromUtf8(part.substr(0, shown)) + u"...\" in it is " +
             DecimalText(part.size()) + u" bytes long, and the system allows " +
             DecimalText(nameMax) + u" for one name";
    }
    start = end + 1;
  }
  return u"the path is longer than the system allows";
}

}  // namespace qm::posix
