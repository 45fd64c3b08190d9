// Where the component lives on POSIX: the folder of the library or program
// the core is linked into.
#pragma once

#include <optional>

#include "platform/component.h"

namespace qm::posix {

class PosixComponent : public platform::Component {
 public:
  // The folder the host names (the command's --app-folder) instead of the
  // one the component finds itself in.
  void SetFolder(Text folder) { folder_ = std::move(folder); }

  Text Folder() override;
  char16_t PathSeparator() override { return u'/'; }

 private:
  std::optional<Text> folder_;
};

// The folder of the file that holds the core's code, without a trailing "/".
Text LinkedFileFolder();

}  // namespace qm::posix
