// Writing a whole buffer to a descriptor.
#pragma once

#include <string_view>

namespace qm::posix {

// Writes every byte, going on after interruptions and short writes; false
// with errno set when the system refuses (ENOSPC when it takes nothing more).
bool WriteAll(int fd, std::string_view bytes);

}  // namespace qm::posix
