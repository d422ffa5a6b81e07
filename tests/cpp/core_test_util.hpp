// Helpers shared by the core tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm::testing {

// Runs f and checks that it throws a ModelError with this message.
inline void expect_model_error(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "expected ModelError \"" << message << "\"";
  } catch (const ModelError& e) {
    EXPECT_EQ(e.message(), message);
  }
}

inline void expect_internal_fault(const std::function<void()>& f) {
  EXPECT_THROW(f(), InternalFault);
}

}  // namespace qvm::testing
