// The stages of a run hand their work over through the one queue type.
#pragma once

#include "core/batch_queue.h"

namespace qm::reportengine {

using ::qm::BatchQueue;

}  // namespace qm::reportengine
