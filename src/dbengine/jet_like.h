// Jet's LIKE: the whole text matches the pattern, letter case aside (as Jet
// compares text), where
//   *        any run of characters, none included
//   ?        any one character
//   #        one digit 0-9
//   [abc]    one of the characters listed; [a-z] a range; [!a-z] none of them
//   [*]      a "*" as itself (likewise [?], [#], [[])
// Every other character stands for itself.
#pragma once

#include <optional>

#include "core/text.h"

namespace qm::dbengine {

// Nothing when the pattern is malformed (a "[" without its "]", a range
// written backwards such as [z-a]); Jet refuses such a pattern.
std::optional<bool> JetLike(TextView text, TextView pattern);

}  // namespace qm::dbengine
