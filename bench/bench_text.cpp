// Text rendering figures: expression and model text of a million terms
// (bytes per second, and linear growth across sizes: compare ns_per_term),
// and the default solution table of 100,000 samples x 100 variables.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/constraint.hpp"
#include "core/environment.hpp"
#include "core/expression.hpp"
#include "core/model.hpp"
#include "core/solution.hpp"
#include "io/expression_text.hpp"
#include "io/expression_text_builder.hpp"
#include "io/format_options.hpp"
#include "io/model_text.hpp"
#include "io/solution_table.hpp"

namespace qvm {
namespace {

// Bytes per second and the size of the text each iteration wrote.
void report_text(benchmark::State& state, std::size_t bytes) {
  // Bytes is the size from the last iteration, counted once for every iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["text_bytes"] = static_cast<double>(bytes);
}

struct Terms {
  std::vector<std::string> names;
  std::vector<double> coefficients;
};

// One static table grows on demand and is never shrunk. A call may return more than count entries,
// so callers read only the first count.
const Terms& terms(std::size_t count) {
  static Terms all;
  if (all.names.size() < count) {
    // Growth restarts the seed-1 stream. Entries added past the old size therefore take the
    // stream's first values rather than continuing it.
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> coefficient(-10, 10);
    for (std::size_t i = all.names.size(); i < count; ++i) {
      all.names.push_back(std::string("x").append(std::to_string(i)));
      // Every third coefficient (i % 3 == 0) is exactly 1.0; the rest are random in [-10, 10).
      all.coefficients.push_back(i % 3 == 0 ? 1.0 : coefficient(random));
    }
  }
  return all;
}

// Expression text: linear terms, then the offset.
void BM_ExpressionText(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const Terms& t = terms(count);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    // The builder appends into out. Each term is begin_term, variable_text and end_term in that
    // order, and finish adds the offset.
    ExpressionTextBuilder builder(out);
    builder.begin_kind();
    for (std::size_t i = 0; i < count; ++i) {
      builder.begin_term(t.coefficients[i]);
      builder.variable_text(t.names[i]);
      builder.end_term();
    }
    builder.finish(-4.5);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  report_text(state, bytes);
}
BENCHMARK(BM_ExpressionText)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Expression text of a core expression: linear, quadratic and higher-order
// terms over an environment of `count` variables (names looked up per term).
struct BenchExpression {
  ArcEnv env;
  // Declared after env, so env is constructed first and can be handed to the expression.
  Expression expression{env};
};

const BenchExpression& bench_expression(std::size_t count) {
  static std::map<std::size_t, BenchExpression> cache;
  // try_emplace default-constructs an entry only for a new count. A later call with the same count
  // returns the cached expression.
  auto [it, inserted] = cache.try_emplace(count);
  if (inserted) {
    BenchExpression& b = it->second;
    const Terms& t = terms(count);
    std::vector<OneVarTerm> linear;
    std::vector<PairTerm> pairs;
    for (std::size_t i = 0; i < count; ++i) {
      const VarId id = b.env.add_variable(t.names[i], Vtype::Integer, LazyBounds::absent()).id();
      // Every fourth variable forms a pair with id - 1 in place of a linear term. For example, i =
      // 3 pairs ids 2 and 3 with coefficient 3, while 0, 1 and 2 stay linear.
      if (i % 4 == 3) {
        pairs.push_back(PairTerm{id - 1, id, t.coefficients[i]});
      } else {
        linear.push_back(OneVarTerm{id, t.coefficients[i]});
      }
    }
    b.expression.add_linear_terms(linear);
    b.expression.add_quadratic_terms(pairs);
    // The triples are (0,1,2), (3,4,5), and so on, each with coefficient 2.5. They stop below id
    // 3000, so there are at most 1000, and stop earlier when fewer than three variables remain.
    for (VarId id = 0; id + 2 < count && id < 3000; id += 3) {
      const VarId key[] = {id, id + 1, id + 2};
      b.expression.add_higher_order(key, 2.5);
    }
    b.expression.set_offset(-4.5);
  }
  return it->second;
}

void BM_CoreExpressionText(benchmark::State& state) {
  // The expression is built, or found in the cache, before the loop, so only rendering is timed.
  const BenchExpression& b = bench_expression(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = expression_text(b.expression);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report_text(state, bytes);
}
BENCHMARK(BM_CoreExpressionText)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Model text of a real model: an objective of count/2 linear terms and
// 10,000 constraints sharing the other half, over an environment of `count`
// variables (the type section lists them all). At count 1,000,000 the model
// holds 1,000,000 terms.
const Model& bench_model(std::size_t count) {
  static std::map<std::size_t, Model> cache;
  auto it = cache.find(count);
  if (it != cache.end()) return it->second;
  constexpr std::size_t kConstraints = 10000;
  ArcEnv env;
  const Terms& t = terms(count);
  std::vector<OneVarTerm> objective;
  for (std::size_t i = 0; i < count; ++i) {
    const VarId id = env.add_variable(t.names[i], Vtype::Binary, LazyBounds::absent()).id();
    if (i < count / 2) objective.push_back(OneVarTerm{id, t.coefficients[i]});
  }
  Model model = Model::create("bench", Sense::Min, env);
  model.objective_mut().add_linear_terms(objective);
  model.constraints_mut().reserve(kConstraints);
  // The constraints split the second half evenly: count 1,000,000 gives 500,000 / 10,000 = 50
  // terms each, and 100,000 gives 5. Any remainder of the division is left out of the constraints.
  const std::size_t per = (count - count / 2) / kConstraints;
  std::vector<OneVarTerm> terms_of_c;
  for (std::size_t c = 0; c < kConstraints; ++c) {
    terms_of_c.clear();
    for (std::size_t k = 0; k < per; ++k) {
      const std::size_t i = count / 2 + c * per + k;
      // The index i is used directly as the variable id, matching the order in which the variables
      // were added above.
      terms_of_c.push_back(OneVarTerm{static_cast<VarId>(i), t.coefficients[i]});
    }
    Expression lhs(env);
    lhs.add_linear_terms(terms_of_c);
    model.constraints_mut().add(
        Constraint::create(std::move(lhs), Comparator::Le, std::string("c").append(std::to_string(c)), 10));
  }
  // The model is moved into the cache, and callers keep a reference into the map.
  return cache.emplace(count, std::move(model)).first->second;
}

template <std::string (*Render)(const Model&)>
void BM_ModelRender(benchmark::State& state) {
  const Model& model = bench_model(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = Render(model);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // In the counter below, kIsRate | kInvert turns terms per second into seconds per term. For
  // example, 1,000,000 terms in 0.5 s per iteration gives 5e-7.
  report_text(state, bytes);
  // Seconds per term: constant across sizes when the text grows linearly.
  state.counters["sec_per_term"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Each renderer gets its own registration under a readable name. The model text also runs at
// 2,000,000.
BENCHMARK(BM_ModelRender<model_text>)
    ->Name("BM_ModelText")
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelRender<model_repr>)
    ->Name("BM_ModelRepr")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The default table (str() of a solution) of a real solution: 100,000
// samples x 100 variables, every tenth real, the others binary.
const Solution& bench_solution() {
  // Samples draw their count (1 to 5), raw energy and feasible bit in turn, and only then come the
  // columns. Changing this draw order changes every value.
  static const Solution solution = [] {
    constexpr std::size_t kSamples = 100000, kVariables = 100;
    std::mt19937_64 random(3);
    Solution s(Sense::Min);
    std::vector<std::uint64_t> counts;
    std::vector<double> raw;
    Solution::FlagVec feasible;
    for (std::size_t i = 0; i < kSamples; ++i) {
      counts.push_back(1 + random() % 5);
      raw.push_back(static_cast<double>(random() % 100000) / 7.0);
      feasible.push_back(random() % 2);
    }
    s.set_counts(std::move(counts));
    for (std::size_t v = 0; v < kVariables; ++v) {
      std::vector<double> column(kSamples);
      for (double& value : column) value = static_cast<double>(random() % 2);
      std::string name = std::string("v").append(std::to_string(v));
      // Variables 9, 19, ..., 99 become real columns, which makes 10 real columns and 90 binary
      // ones.
      if (v % 10 == 9) {
        s.add_real_column(std::move(name), std::move(column));
      } else {
        s.add_binary_column(std::move(name), column, std::nullopt);
      }
    }
    // The raw energies take a copy before raw is moved into the objective values, so this order
    // must stay.
    s.set_raw_energies(raw);
    s.set_obj_values(std::move(raw));
    s.set_feasible(std::move(feasible));
    return s;
  }();
  return solution;
}

void BM_SolutionTable(benchmark::State& state, const FormatOptions& mode) {
  const Solution& s = bench_solution();
  for (auto _ : state) {
    std::string out = SolutionTable::render(s, mode);
    benchmark::DoNotOptimize(out.data());
  }
}
// BENCHMARK_CAPTURE passes the format options into BM_SolutionTable. Default renders with
// pretty(), and Rows renders with the row layout.
BENCHMARK_CAPTURE(BM_SolutionTable, Default, FormatOptions::pretty())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SolutionTable, Rows,
                  FormatOptions::py_sol(SolutionPrintOptions{.layout = SolutionLayout::Row}))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvm
