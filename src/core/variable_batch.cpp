#include "core/variable_batch.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/environment_bulk.hpp"
#include "core/variable_grid.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

// The names of a batch as one-by-one creation would settle them, found
// without changing the environment: each name is checked against the name
// rules and against the names taken before it (the environment's and the
// batch's own), a taken name gives way to its fallback name when asked
// for, and the shared bounds and the supply of ids are checked where
// one-by-one creation would check them.
class BatchNames {
 public:
  BatchNames(const Environment& env, const VariableTemplate& variables)
      : env_(env), variables_(variables), first_(env.next_idx()) {}

  // Settles names[k] in place, or throws the error of its creation.
  void settle(std::vector<std::string>& names, std::size_t k) {
    std::string& name = names[k];
    Environment::check_name(name);
    if (const std::optional<VarId> holder = holder_of(name)) {
      if (!variables_.with_fallback) throw ModelError(ErrorKind::VariableExists, name);
      name = Environment::fallback_name(name, *holder);
      if (holder_of(name)) throw ModelError(ErrorKind::VariableExists, name);
    }
    // One request for all: only the first variable can meet its refusal.
    if (k == 0) (void)Bounds::resolve(variables_.bounds, variables_.vtype);
    const auto id = static_cast<VarId>(first_ + k);  // below UINT32_MAX: checked for each k before
    Environment::require_id_left(id);
    taken_.emplace(name, id);
  }

 private:
  std::optional<VarId> holder_of(std::string_view name) const {
    if (std::optional<VarId> id = env_.find_by_name(name)) return id;
    const auto it = taken_.find(name);
    if (it == taken_.end()) return std::nullopt;
    return it->second;
  }

  const Environment& env_;
  const VariableTemplate& variables_;
  const VarId first_;
  std::unordered_map<std::string_view, VarId> taken_;  // views of the settled names
};

}  // namespace

VarId add_variable_batch(const ArcEnv& env, std::vector<std::string> names,
                         const VariableTemplate& variables) {
  auto guard = env.write();
  Environment& target = *guard;
  const std::size_t ids_left = UINT32_MAX - static_cast<std::size_t>(target.next_idx());
  // insert_variables_before_refusal meets every other failure in one-by-one
  // order itself; fallback names and running out of ids need the walk,
  // which settles the names before the first refused one.
  std::exception_ptr refusal;
  if (variables.with_fallback || names.size() > ids_left) {
    BatchNames batch(target, variables);
    std::size_t k = 0;
    try {
      for (; k < names.size(); ++k) batch.settle(names, k);
    } catch (const ModelError&) {
      refusal = std::current_exception();
      names.resize(k);
    }
  }
  std::vector<VariableSpec> specs;
  specs.reserve(names.size());
  for (const std::string& name : names) {
    specs.push_back(VariableSpec{name, variables.vtype, variables.bounds});
  }
  const VarId first = insert_variables_before_refusal(target, specs);
  if (refusal) std::rethrow_exception(refusal);
  return first;
}

VarId add_variable_grid(const ArcEnv& env, const std::string& base, const std::vector<std::size_t>& dims,
                        const std::string& delimiter, const VariableTemplate& variables) {
  const std::optional<std::size_t> count = grid_element_count(dims);
  if (!count) internal_fault("a variable grid beyond the element limit");
  std::vector<std::string> names(*count);
  std::vector<std::size_t> index(dims.size(), 0);
  for (std::string& name : names) {
    grid_element_name(name, base, index, delimiter);
    advance_grid_index(index, dims);
  }
  return add_variable_batch(env, std::move(names), variables);
}

}  // namespace qvm
