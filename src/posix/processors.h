// How many processors this process may run on: its affinity mask (as
// `taskset` sets it), not the machine's count, so that threads added for
// speed are sized from what the run can really use.
#pragma once

#include <cstddef>

namespace qm::posix {

size_t UsableProcessors();

}  // namespace qm::posix
