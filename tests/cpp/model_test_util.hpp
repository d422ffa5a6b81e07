// Helpers shared by the constraint, model and evaluation tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "core/model.hpp"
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

// A way to spoil a model, and the ModelError a reader of models must then
// raise.
struct ModelRefusal {
  std::string label;
  std::function<void(Model&)> edit;
  ErrorKind kind;
  std::string message;
};

// For each case: a model from `make`, spoiled by the case's edit; `read`
// of it must raise the case's error.
inline void expect_refusals(std::span<const ModelRefusal> cases, const std::function<Model()>& make,
                            const std::function<void(const Model&)>& read) {
  for (const ModelRefusal& c : cases) {
    SCOPED_TRACE(c.label);
    Model m = make();
    c.edit(m);
    expect_error([&] { read(m); }, c.kind, c.message);
  }
}

}  // namespace qvm::model_test
