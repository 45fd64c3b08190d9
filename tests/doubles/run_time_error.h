// The run-time error a call ends with, for tests that check its number,
// description or source.
#pragma once

#include <gtest/gtest.h>

#include "core/error.h"

namespace qm::test {

// The error `call` raised; a call that raised none fails the test and gives
// an error numbered 0.
template <typename Call>
RunTimeError ErrorFrom(Call&& call) {
  try {
    call();
  } catch (const RunTimeError& error) {
    return error;
  }
  ADD_FAILURE() << "the call raised no run-time error";
  return RunTimeError(0, u"");
}

}  // namespace qm::test
