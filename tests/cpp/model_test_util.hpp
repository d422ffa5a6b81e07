// Helpers shared by the constraint, model and evaluation tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "error/model_error.hpp"

namespace qvm::model_test {

// "v{k}", appended rather than concatenated from a literal.
inline std::string var_name(int k) {
  std::string name = "v";
  name += std::to_string(k);
  return name;
}

// Runs f and expects a ModelError of the kind with exactly the message.
inline void expect_error(const std::function<void()>& f, ErrorKind kind, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "expected a ModelError: " << message;
  } catch (const ModelError& e) {
    EXPECT_EQ(e.kind(), kind) << e.message();
    EXPECT_EQ(e.message(), message);
  }
}

}  // namespace qvm::model_test
