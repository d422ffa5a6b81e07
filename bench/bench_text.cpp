// Text rendering figures: expression and model text of a million terms
// (bytes per second, and linear growth across sizes), and the default
// solution table of 100,000 samples x 100 variables.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/expression.hpp"
#include "io/expression_text.hpp"
#include "io/expression_text_builder.hpp"
#include "io/format_options.hpp"
#include "io/model_text.hpp"
#include "io/solution_table.hpp"

namespace qvm {
namespace {

struct Terms {
  std::vector<std::string> names;
  std::vector<double> coefficients;
};

const Terms& terms(std::size_t count) {
  static Terms all;
  if (all.names.size() < count) {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> coefficient(-10, 10);
    for (std::size_t i = all.names.size(); i < count; ++i) {
      all.names.push_back(std::string("x").append(std::to_string(i)));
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
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExpressionText)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Expression text of a core expression: linear, quadratic and higher-order
// terms over an environment of `count` variables (names looked up per term).
struct BenchExpression {
  ArcEnv env;
  Expression expression{env};
};

const BenchExpression& bench_expression(std::size_t count) {
  static std::map<std::size_t, BenchExpression> cache;
  auto [it, inserted] = cache.try_emplace(count);
  if (inserted) {
    BenchExpression& b = it->second;
    const Terms& t = terms(count);
    std::vector<OneVarTerm> linear;
    std::vector<PairTerm> pairs;
    for (std::size_t i = 0; i < count; ++i) {
      const VarId id = b.env.add_variable(t.names[i], Vtype::Integer, LazyBounds::absent()).id();
      if (i % 4 == 3) {
        pairs.push_back(PairTerm{id - 1, id, t.coefficients[i]});
      } else {
        linear.push_back(OneVarTerm{id, t.coefficients[i]});
      }
    }
    b.expression.add_linear_terms(linear);
    b.expression.add_quadratic_terms(pairs);
    for (VarId id = 0; id + 2 < count && id < 3000; id += 3) {
      const VarId key[] = {id, id + 1, id + 2};
      b.expression.ensure_higher_order().add(key, 2.5);
    }
    b.expression.set_offset(-4.5);
  }
  return it->second;
}

void BM_CoreExpressionText(benchmark::State& state) {
  const BenchExpression& b = bench_expression(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = expression_text(b.expression);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CoreExpressionText)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Model text: an objective of count/2 linear terms and 10,000 constraints
// sharing the other half, over an environment of `count` variables (the
// type section lists them all).
struct BenchModel {
  ArcEnv env;
  Expression objective{env};
  std::vector<Expression> lhs;
  std::vector<std::string> names;
  std::vector<ConstraintParts> constraints;
};

const BenchModel& bench_model(std::size_t count) {
  static std::map<std::size_t, BenchModel> cache;
  auto [it, inserted] = cache.try_emplace(count);
  if (inserted) {
    constexpr std::size_t kConstraints = 10000;
    BenchModel& b = it->second;
    const Terms& t = terms(count);
    std::vector<OneVarTerm> objective;
    for (std::size_t i = 0; i < count; ++i) {
      const VarId id = b.env.add_variable(t.names[i], Vtype::Binary, LazyBounds::absent()).id();
      if (i < count / 2) objective.push_back(OneVarTerm{id, t.coefficients[i]});
    }
    b.objective.add_linear_terms(objective);
    const std::size_t per = (count - count / 2) / kConstraints;
    for (std::size_t c = 0; c < kConstraints; ++c) {
      std::vector<OneVarTerm> terms_of_c;
      for (std::size_t k = 0; k < per; ++k) {
        const std::size_t i = count / 2 + c * per + k;
        terms_of_c.push_back(OneVarTerm{static_cast<VarId>(i), t.coefficients[i]});
      }
      b.lhs.emplace_back(b.env);
      b.lhs.back().add_linear_terms(terms_of_c);
      b.names.push_back(std::string("c").append(std::to_string(c)));
    }
    for (std::size_t c = 0; c < kConstraints; ++c) {
      b.constraints.push_back(ConstraintParts{b.names[c], &b.lhs[c], Comparator::Le, 10});
    }
  }
  return it->second;
}

void BM_ModelText(benchmark::State& state) {
  const BenchModel& b = bench_model(static_cast<std::size_t>(state.range(0)));
  const ModelParts model{"bench", Sense::Min, &b.objective, b.constraints, &b.env};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = model_text(model);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ModelText)->Arg(100000)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_ModelRepr(benchmark::State& state) {
  const BenchModel& b = bench_model(static_cast<std::size_t>(state.range(0)));
  const ModelParts model{"bench", Sense::Min, &b.objective, b.constraints, &b.env};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = model_repr(model);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ModelRepr)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

struct BenchSolution {
  std::vector<std::string> names;
  std::vector<std::vector<double>> columns;
  std::vector<std::uint64_t> counts;
  std::vector<double> raw, obj;
  std::vector<bool> feasible;
  SolutionTableView view;
};

const BenchSolution& solution() {
  static BenchSolution s = [] {
    constexpr std::size_t kSamples = 100000, kVariables = 100;
    BenchSolution b;
    std::mt19937_64 random(3);
    for (std::size_t v = 0; v < kVariables; ++v) {
      b.names.push_back(std::string("v").append(std::to_string(v)));
      std::vector<double> column(kSamples);
      for (double& value : column) value = static_cast<double>(random() % 2);
      b.columns.push_back(std::move(column));
    }
    for (std::size_t i = 0; i < kSamples; ++i) {
      b.counts.push_back(1 + random() % 5);
      b.raw.push_back(static_cast<double>(random() % 100000) / 7.0);
      b.obj.push_back(b.raw.back());
      b.feasible.push_back(random() % 2);
    }
    for (std::size_t v = 0; v < kVariables; ++v) {
      b.view.columns.push_back(
          TableColumn{b.names[v], v % 10 == 9 ? SampleKind::Real : SampleKind::Binary, b.columns[v]});
    }
    b.view.counts = b.counts;
    b.view.raw_energies = std::span<const double>(b.raw);
    b.view.obj_values = std::span<const double>(b.obj);
    b.view.feasible = &b.feasible;
    return b;
  }();
  return s;
}

void BM_SolutionTableDefault(benchmark::State& state) {
  const BenchSolution& s = solution();
  for (auto _ : state) {
    std::string out = SolutionTable::render(s.view, FormatOptions::pretty());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SolutionTableDefault)->Unit(benchmark::kMillisecond);

void BM_SolutionTableRows(benchmark::State& state) {
  const BenchSolution& s = solution();
  SolutionPrintOptions options;
  options.layout = SolutionLayout::Row;
  for (auto _ : state) {
    std::string out = SolutionTable::render(s.view, FormatOptions::py_sol(options));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SolutionTableRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvm
