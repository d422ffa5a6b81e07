#include "transform/passes/integer_to_binary.hpp"

#include <bit>
#include <cmath>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/model.hpp"
#include "core/solution.hpp"
#include "error/model_error.hpp"
#include "transform/transpiler_error.hpp"
#include "util/number_format.hpp"

namespace qvm {
namespace {

constexpr std::int64_t kRangeLimit = std::int64_t{1} << 62;
constexpr double kTwoTo63 = 9223372036854775808.0;

// One integer variable to replace: its lower bound and range.
struct IntegerPlan {
  VarId id;
  std::string name;
  std::int64_t offset;
  std::int64_t range;
};

[[noreturn]] void unbounded(const std::string& name, const char* sides) {
  throw ModelError(ErrorKind::Internal,
                   "Integer variable '" + name + "' cannot be unbounded at " + sides + " for this pass.");
}

[[noreturn]] void unrepresentable(const std::string& name, double lower, double upper) {
  std::string text = "Integer variable '" + name + "' with bounds [";
  append_float(text, lower);
  text += ", ";
  append_float(text, upper);
  text +=
      "] cannot be encoded exactly by binary variables: the bounds must be whole numbers in the signed "
      "64-bit range, less than 2^62 apart.";
  throw ModelError(ErrorKind::TransformationPass, std::string(kIntegerToBinaryName), std::move(text));
}

bool whole_in_range(double x) {
  return std::isfinite(x) && x == std::trunc(x) && x >= -kTwoTo63 && x < kTwoTo63;
}

IntegerPlan plan_integer(VarId id, const VarData& data) {
  const Bounds& b = data.bounds;
  std::string name(data.name);
  if (!b.lower.is_value()) unbounded(name, b.upper.is_value() ? "lower" : "lower and upper");
  if (!b.upper.is_value()) unbounded(name, "upper");
  const double lower = b.lower.value;
  const double upper = b.upper.value;
  if (!whole_in_range(lower) || !whole_in_range(upper)) unrepresentable(name, lower, upper);
  const auto lo = static_cast<std::int64_t>(lower);
  const auto hi = static_cast<std::int64_t>(upper);
  const __int128 range = static_cast<__int128>(hi) - lo;
  if (range < 0 || range >= kRangeLimit) unrepresentable(name, lower, upper);
  return IntegerPlan{id, std::move(name), lo, static_cast<std::int64_t>(range)};
}

// The integers of the environment in its order, as far as they can be
// planned; `failure` holds the refusal of the first one that cannot (the
// walk reports it when it gets there).
struct IntegerPlans {
  std::vector<IntegerPlan> plans;
  std::exception_ptr failure;
};

IntegerPlans plan_integers(const ArcEnv& env) {
  IntegerPlans out;
  auto lock = env.read();
  for (const auto& [id, data] : lock->variables()) {
    if (data.vtype != Vtype::Integer) continue;
    try {
      out.plans.push_back(plan_integer(id, data));
    } catch (const ModelError&) {
      out.failure = std::current_exception();
      break;
    }
  }
  return out;
}

// The walk over the integers: each one's binaries are added, then it is
// substituted (which removes it), then the next, so a binary may take the
// name of an integer walked before it. The substitutions themselves are
// gathered and made in one pass over the model when the walk ends (or
// fails), with the same result as one by one; an integer already walked
// whose name a binary needs is renamed out of the way until then.
class IntegerWalk {
 public:
  IntegerWalk(Model& model, std::size_t num_integers) : model_(model), env_(model.env()) {
    pending_.reserve(num_integers);
  }

  // Adds the binaries of one integer and schedules its substitution.
  IntegerToBinaryArtifact::Weights replace(const IntegerPlan& p) {
    Expression replacement = Expression::constant(env_, static_cast<double>(p.offset));
    IntegerToBinaryArtifact::Weights binaries;
    if (p.range > 0) {
      const std::vector<std::int64_t> w = IntegerToBinaryPass::weights(p.range);
      std::vector<OneVarTerm> terms;
      terms.reserve(w.size());
      binaries.reserve(w.size());
      const std::string base = p.name + "_b";
      for (std::size_t i = 0; i < w.size(); ++i) {
        std::string name = base + std::to_string(i);
        const VarRef binary = add_binary(name);
        terms.push_back(OneVarTerm{binary.id(), static_cast<double>(w[i])});
        binaries.emplace_back(std::move(name), w[i]);
      }
      replacement.add_linear_terms(terms);
    }
    substitutions_.push_back(Substitution{VarRef(env_, p.id), std::move(replacement)});
    pending_.insert(p.id);
    return binaries;
  }

  // Makes the scheduled substitutions, removing their integers.
  void flush() {
    if (substitutions_.empty()) return;
    pending_.clear();
    std::vector<Substitution> due = std::move(substitutions_);
    substitutions_.clear();
    model_.substitute_many(due);
  }

 private:
  VarRef add_binary(const std::string& name) {
    for (;;) {
      try {
        return env_.add_variable(name, Vtype::Binary, LazyBounds::absent());
      } catch (const ModelError& e) {
        if (e.kind() != ErrorKind::VariableExists || !free_name_of_walked_integer(name)) throw;
      }
    }
  }

  // When an integer already walked holds the name, it would be gone by now:
  // it gets a name no variable can take (a blank and its id), or, should a
  // record read from elsewhere hold even that, the scheduled substitutions
  // are made at once. False when the holder is anything else.
  bool free_name_of_walked_integer(const std::string& name) {
    const std::optional<VarId> holder = env_.read()->find_by_name(name);
    if (!holder || !pending_.contains(*holder)) return false;
    std::string aside(1, ' ');
    aside += std::to_string(*holder);
    if (!env_.write()->rename_variable(*holder, std::move(aside))) flush();
    return true;
  }

  Model& model_;
  const ArcEnv& env_;
  std::vector<Substitution> substitutions_;
  std::unordered_set<VarId> pending_;  // walked, substitution not yet made
};

[[noreturn]] void backward_failure(std::string text) {
  throw ModelError(ErrorKind::TransformationPass, std::string(kIntegerToBinaryName), std::move(text));
}

}  // namespace

std::vector<std::int64_t> IntegerToBinaryPass::weights(std::int64_t range) {
  const int digits = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(range)));
  std::vector<std::int64_t> out;
  out.reserve(static_cast<std::size_t>(digits));
  for (int i = 0; i + 1 < digits; ++i) out.push_back(std::int64_t{1} << i);
  out.push_back(range - (std::int64_t{1} << (digits - 1)) + 1);
  return out;
}

IntegerToBinaryArtifact IntegerToBinaryPass::forward(Model& model) {
  const ArcEnv& env = model.env();
  const IntegerPlans planned = plan_integers(env);
  IntegerToBinaryArtifact artifact;
  artifact.varmap.reserve(planned.plans.size());
  artifact.offsetmap.reserve(planned.plans.size());
  std::size_t num_binaries = 0;
  for (const IntegerPlan& p : planned.plans)
    num_binaries += static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(p.range)));
  if (num_binaries > 0) env.write()->reserve_variables(num_binaries);

  IntegerWalk walk(model, planned.plans.size());
  try {
    for (const IntegerPlan& p : planned.plans) {
      IntegerToBinaryArtifact::Weights binaries = walk.replace(p);
      artifact.varmap.emplace_back(p.name, std::move(binaries));
      artifact.offsetmap.emplace_back(p.name, p.offset);
    }
    if (planned.failure) std::rethrow_exception(planned.failure);
  } catch (...) {
    walk.flush();  // the integers walked before the failure stay replaced
    throw;
  }
  walk.flush();
  return artifact;
}

Solution IntegerToBinaryPass::backward(const IntegerToBinaryArtifact& artifact, Solution solution) {
  std::unordered_map<std::string_view, std::int64_t> offsets;
  offsets.reserve(artifact.offsetmap.size());
  for (const auto& [name, offset] : artifact.offsetmap) offsets.insert_or_assign(name, offset);

  const std::size_t n = solution.num_rows();
  std::vector<std::pair<std::string, std::vector<double>>> integers;
  std::vector<std::string> binaries;
  integers.reserve(artifact.varmap.size());
  for (const auto& [name, weights] : artifact.varmap) {
    auto offset = offsets.find(name);
    if (offset == offsets.end())
      backward_failure("No offset for integer variable '" + name + "' in the artifact.");
    std::vector<double> values(n, static_cast<double>(offset->second));
    for (const auto& [binary, weight] : weights) {
      const SampleColumn* column = solution.column_by_name(binary);
      if (column == nullptr) backward_failure("No entry for variable '" + binary + "' in solution.");
      const ColumnValues& bits = column->values();
      const double w = static_cast<double>(weight);
      const std::size_t m = std::min(n, bits.size());
      for (std::size_t i = 0; i < m; ++i) values[i] += w * bits[i];
      binaries.push_back(binary);
    }
    integers.emplace_back(name, std::move(values));
  }
  solution.remove_columns(binaries);
  for (auto& [name, values] : integers) solution.add_integer_column(std::move(name), values, std::nullopt);
  solution.aggregate();
  return solution;
}

ErasedArtifact IntegerToBinaryPass::step(Model& model, PassContext&) const {
  return ErasedArtifact::of(std::string(kIntegerToBinaryId), forward(model));
}

Solution IntegerToBinaryPass::backward_erased(const ErasedArtifact& artifact, Solution solution) {
  expect_artifact_tag(artifact, kIntegerToBinaryId);
  return backward(*artifact_value<IntegerToBinaryArtifact>(artifact), std::move(solution));
}

}  // namespace qvm
