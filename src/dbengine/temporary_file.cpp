#include "dbengine/temporary_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dbengine/jet_errors.h"
#include "posix/ending_signals.h"

namespace qm::dbengine {

namespace {

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

TemporaryFile::TemporaryFile() {
  std::string folder = TemporaryFolder();
  std::string pattern = folder + "/quillmoor-jet-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int descriptor = mkstemp(name.data());
  if (descriptor < 0) {
    throw JetError(jet::kCannotOpen, u"Cannot create a temporary file in '" + FromUtf8(folder) +
                                         u"': " + FromUtf8(std::strerror(errno)) + u".");
  }
  close(descriptor);
  path_ = name.data();
  // A copy of a Jet file may be large: a run ended by Ctrl-C or SIGTERM
  // takes it along.
  removal_ = posix::RemoveOnEndingSignal(path_);
}

TemporaryFile::~TemporaryFile() {
  unlink(path_.c_str());
  posix::ForgetRemoval(removal_);
}

}  // namespace qm::dbengine
