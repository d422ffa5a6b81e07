// Deterministic models for the pass benchmarks. The generator is SplitMix64,
// so bench/bench_passes_peers.py rebuilds exactly the same models.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_names.hpp"
#include "core/constraint.hpp"
#include "core/model.hpp"

namespace qvm::bench_models {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A whole number in [lo, hi].
  std::int64_t uniform(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }

 private:
  std::uint64_t state_;
};

struct Built {
  Model model;
  std::size_t terms;
};

using bench_names::indexed;

// `count` distinct indices below `n`, in draw order.
inline std::vector<std::size_t> distinct(SplitMix64& rng, std::size_t n, std::size_t count) {
  std::vector<std::size_t> out;
  std::vector<char> taken(n, 0);
  while (out.size() < count) {
    const auto k = static_cast<std::size_t>(rng.uniform(0, static_cast<std::int64_t>(n) - 1));
    if (taken[k]) continue;
    taken[k] = 1;
    out.push_back(k);
  }
  return out;
}

inline Expression linear(const ArcEnv& env, const std::vector<OneVarTerm>& terms) {
  Expression e(env);
  e.add_linear_terms(terms);
  return e;
}

// Minimise sum c_i x_i (c in [-10, 10]) over 1,000 integers in [0, 100]
// subject to 100 constraints sum a_j x_j <= b of 20 distinct variables
// (a in [1, 9], b in [500, 2000]).
inline Built integers_model() {
  SplitMix64 rng(1);
  ArcEnv env;
  std::vector<VarId> ids;
  for (std::size_t k = 0; k < 1000; ++k)
    ids.push_back(
        env.add_variable(indexed("x", k), Vtype::Integer, LazyBounds::of(Bound::of(0), Bound::of(100))).id());
  Model model(std::string("integers"), Sense::Min, env);
  std::vector<OneVarTerm> objective;
  for (std::size_t k = 0; k < ids.size(); ++k)
    objective.push_back({ids[k], static_cast<double>(rng.uniform(-10, 10))});
  model.set_objective(linear(env, objective));
  std::size_t terms = objective.size();
  for (std::size_t c = 0; c < 100; ++c) {
    std::vector<OneVarTerm> lhs;
    for (std::size_t k : distinct(rng, ids.size(), 20))
      lhs.push_back({ids[k], static_cast<double>(rng.uniform(1, 9))});
    const double rhs = static_cast<double>(rng.uniform(500, 2000));
    terms += lhs.size();
    model.constraints_mut().add(Constraint::create(linear(env, lhs), Comparator::Le, indexed("c", c), rhs));
  }
  return Built{std::move(model), terms};
}

// Maximise sum v_i x_i subject to sum w_i x_i <= sum(w) / 2 over n binaries
// (v, w in [1, 100]).
inline Built knapsack_model(std::size_t n) {
  SplitMix64 rng(2);
  ArcEnv env;
  std::vector<OneVarTerm> values, weights;
  std::int64_t total = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const VarId id = env.add_variable(indexed("x", k), Vtype::Binary, LazyBounds::absent()).id();
    values.push_back({id, static_cast<double>(rng.uniform(1, 100))});
    const std::int64_t w = rng.uniform(1, 100);
    total += w;
    weights.push_back({id, static_cast<double>(w)});
  }
  Model model(std::string("knapsack"), Sense::Max, env);
  model.set_objective(linear(env, values));
  model.constraints_mut().add(Constraint::create(linear(env, weights), Comparator::Le,
                                                 std::string("capacity"), static_cast<double>(total / 2)));
  return Built{std::move(model), 2 * n};
}

// About `terms` terms: n = terms / 4 variables (even ones binary, odd ones
// integers in [0, 3]), a linear objective term per variable, n quadratic
// pairs of binaries, n / 2 constraints of 4 distinct-by-draw variables
// (a in [1, 3], b in [2, 6]).
inline Built scaling_model(std::size_t terms) {
  SplitMix64 rng(3);
  const std::size_t n = terms / 4;
  ArcEnv env;
  std::vector<VarId> ids;
  for (std::size_t k = 0; k < n; ++k) {
    const bool binary = k % 2 == 0;
    ids.push_back(env.add_variable(indexed("v", k), binary ? Vtype::Binary : Vtype::Integer,
                                   binary ? LazyBounds::absent() : LazyBounds::of(Bound::of(0), Bound::of(3)))
                      .id());
  }
  Model model(std::string("scaling"), Sense::Min, env);
  std::vector<OneVarTerm> linear_terms;
  for (std::size_t k = 0; k < n; ++k)
    linear_terms.push_back({ids[k], static_cast<double>(rng.uniform(-5, 5))});
  std::vector<PairTerm> pairs;
  const auto half = static_cast<std::int64_t>(n / 2);
  for (std::size_t k = 0; k < n; ++k) {
    const auto i = static_cast<std::size_t>(2 * rng.uniform(0, half - 1));
    const auto j = static_cast<std::size_t>(2 * rng.uniform(0, half - 1));
    pairs.push_back({ids[i], ids[j == i ? (j + 2) % (2 * static_cast<std::size_t>(half)) : j],
                     static_cast<double>(rng.uniform(-5, 5))});
  }
  Expression objective = linear(env, linear_terms);
  objective.add_quadratic_terms(pairs);
  model.set_objective(std::move(objective));
  for (std::size_t c = 0; c < n / 2; ++c) {
    std::vector<OneVarTerm> lhs;
    for (int t = 0; t < 4; ++t) {
      lhs.push_back({ids[static_cast<std::size_t>(rng.uniform(0, static_cast<std::int64_t>(n) - 1))],
                     static_cast<double>(rng.uniform(1, 3))});
    }
    const double rhs = static_cast<double>(rng.uniform(2, 6));
    model.constraints_mut().add(Constraint::create(linear(env, lhs), Comparator::Le, indexed("c", c), rhs));
  }
  return Built{std::move(model), 4 * n};
}

}  // namespace qvm::bench_models
