// Helpers shared by the core tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/expression.hpp"
#include "core/id_values.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm::testing {

// The values of every id an IdValues covers, in id order.
inline std::vector<double> listed(const IdValues& values) {
  std::vector<double> out;
  for (std::size_t id = 0; id < values.id_end(); ++id) out.push_back(values[static_cast<VarId>(id)]);
  return out;
}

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

// The outcome of a step, for comparing two implementations: the
// ModelError's kind and text, or "ok".
inline std::string model_error_outcome(const std::function<void()>& step) {
  try {
    step();
  } catch (const ModelError& e) {
    return std::to_string(static_cast<int>(e.kind())) + ": " + e.message();
  }
  return "ok";
}

// The same bits (0.0 and -0.0 differ, a NaN equals the same NaN).
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Stored terms by ids with their coefficients; the offset under no ids.
using StoredItems = std::vector<std::pair<std::vector<VarId>, double>>;

// Every stored term (zeros included), in walk order, then the offset.
inline StoredItems stored(const Expression& e) {
  StoredItems out;
  for (const OneVarTerm& t : e.linear().terms()) out.push_back({{t.idx}, t.bias});
  if (e.quadratic()) e.quadratic()->for_each([&](VarId i, VarId j, double c) { out.push_back({{i, j}, c}); });
  if (e.higher_order()) {
    for (const auto& [k, v] : e.higher_order()->entries()) out.push_back({k, v});
  }
  out.push_back({{}, e.offset()});
  return out;
}

// Reference for Linear::add: sequential sorted inserts with its zero rule.
inline void reference_add(std::vector<OneVarTerm>& v, VarId id, double c) {
  if (c == 0.0) return;
  auto it = std::lower_bound(v.begin(), v.end(), id, [](const OneVarTerm& t, VarId i) { return t.idx < i; });
  if (it != v.end() && it->idx == id) {
    it->bias += c;
  } else {
    v.insert(it, OneVarTerm{id, c});
  }
}

// The same ids in the same order with the same bits in every coefficient.
inline ::testing::AssertionResult same_terms(std::span<const OneVarTerm> got,
                                             const std::vector<OneVarTerm>& want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << got.size() << " terms, expected " << want.size();
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i].idx != want[i].idx || !same_bits(got[i].bias, want[i].bias)) {
      return ::testing::AssertionFailure() << "term " << i << ": " << got[i].idx << " " << got[i].bias
                                           << ", expected " << want[i].idx << " " << want[i].bias;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qvm::testing
