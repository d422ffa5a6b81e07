/*
 * Builds models, deep-copies them onto a copied environment, and derives their variable lists and
 * shape from one shared walk. walk_variables goes over the objective and then each left-hand side
 * twice: first it adds up stored-id bounds to size a SeenIds table, then it yields each id once,
 * at its first occurrence. Each id is looked up in its expression's own environment. variable_ids,
 * variables, variable_names, vtypes and specs are all thin callbacks on this walk, so they share
 * its order and its skips. ModelVariableIter copies the variables() result once and steps through
 * it by position.
 */
#include "core/model.hpp"

#include <algorithm>

#include "core/expression_iter.hpp"
#include "core/id_slots.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

// An upper bound of the ids an expression stores (repeats counted), without
// merging pending terms.
std::size_t stored_id_bound(const Expression& e) {
  // The bound sums stored entries before duplicates are merged, so it can overcount. For example,
  // 3 linear entries, 2 quadratic pairs and one key of 3 ids give 3 + 4 + 3 = 10.
  std::size_t n = e.linear().stored_size_bound();
  if (e.quadratic()) n += 2 * e.quadratic()->stored_pairs_bound();
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) n += key.size();
  }
  return n;
}

// The ids a walk has yielded: a table sized by the ids the model stores,
// not by the highest id of its environment.
class SeenIds {
 public:
  SeenIds(VarId id_end, std::size_t stored_ids) : seen_(id_end, stored_ids) {}

  // True the first time an id is offered.
  bool first_time(VarId id) { return seen_.find_or_set(id, 1).second; }

 private:
  IdSlots<std::uint8_t> seen_;
};

}  // namespace

// objective_ is declared before env_, so it is built from `env` before env_ moves from it.
// Reordering the members would hand the objective a moved-from handle.
Model::Model(std::optional<std::string> name, Sense sense, ArcEnv env)
    : name_(name ? std::move(*name) : std::string("unnamed")),
      objective_(env),
      env_(std::move(env)),
      sense_(sense) {}

Model Model::create_in_fresh_environment(std::optional<std::string> name) {
  return Model(std::move(name), Sense::Min, ArcEnv());
}

Model Model::deep_clone() const {
  ArcEnv env = env_.deep_clone();
  // Only expressions over the model's own environment move to the copy;
  // an expression of another environment would change its meaning there.
  auto copy_expression = [&](const Expression& e) { return e.env_id() == env_.id() ? e.rebound(env) : e; };
  Model out(name_, sense_, env);
  out.objective_ = copy_expression(objective_);
  out.constraints_.reserve(constraints_.size());
  // Each constraint is rebuilt under its old key, keeping its name, right-hand side, comparator
  // and auto_name flag. Only the left-hand side is rebound.
  for (const auto& [key, c] : constraints_) {
    out.constraints_.put(std::string(key), Constraint::from_parts(copy_expression(c.lhs()), c.comparator(),
                                                                  std::string(c.name()), c.rhs(), c.auto_name()));
  }
  return out;
}

template <typename F>
void Model::walk_variables(F&& f) const {
  std::size_t stored_ids = 0;
  // This first pass only sizes the table, so SeenIds grows with the stored ids rather than with
  // next_idx().
  for_each_expression([&](const Expression& e) { stored_ids += stored_id_bound(e); });
  SeenIds seen(env_.read()->next_idx(), stored_ids);
  for_each_expression([&](const Expression& e) {
    const std::vector<VarId> ids = expression_var_ids(e);
    if (ids.empty()) return;
    auto env = e.env().read();
    for (VarId id : ids) {
      // One table serves every expression, so a variable used by both the objective and a
      // constraint is yielded only for the objective.
      if (!seen.first_time(id)) continue;
      const std::optional<VarData> data = env->find(id);
      if (!data) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
      // The id is already marked seen at this point, so an InvertedBinary variable is skipped at
      // every later occurrence too.
      if (data->vtype == Vtype::InvertedBinary) continue;
      f(e, id, *data);
    }
  });
}

std::vector<VarId> Model::variable_ids() const {
  std::vector<VarId> out;
  walk_variables([&](const Expression&, VarId id, const VarData&) { out.push_back(id); });
  return out;
}

std::vector<VarRef> Model::variables() const {
  std::vector<VarRef> out;
  walk_variables([&](const Expression& e, VarId id, const VarData&) { out.emplace_back(e.env(), id); });
  return out;
}

std::vector<std::string> Model::variable_names() const {
  std::vector<std::string> out;
  walk_variables([&](const Expression&, VarId, const VarData& data) { out.emplace_back(data.name); });
  return out;
}

std::vector<Vtype> Model::vtypes() const {
  std::vector<Vtype> out;
  // The set filters out repeats while out keeps first-appearance order. For example, a walk
  // yielding Binary, Integer, Binary gives [Binary, Integer].
  VtypeSet seen;
  walk_variables([&](const Expression&, VarId, const VarData& data) {
    if (seen.contains(data.vtype)) return;
    seen.insert(data.vtype);
    out.push_back(data.vtype);
  });
  return out;
}

ModelSpecs Model::specs() const {
  ModelSpecs specs;
  specs.sense = sense_;
  VtypeSet vtypes;
  std::uint64_t num_variables = 0;
  walk_variables([&](const Expression&, VarId, const VarData& data) {
    vtypes.insert(data.vtype);
    ++num_variables;
  });
  specs.vtypes = vtypes;
  CtypeSet kinds;
  std::uint64_t max_constraint_degree = 0;
  // Only Equality, LessEqual and GreaterEqual come from a model. Unconstrained and Inequality are
  // never inserted here.
  for (const auto& [key, constraint] : constraints_) {
    switch (constraint.comparator()) {
      case Comparator::Eq:
        kinds.insert(Ctype::Equality);
        break;
      case Comparator::Le:
        kinds.insert(Ctype::LessEqual);
        break;
      case Comparator::Ge:
        kinds.insert(Ctype::GreaterEqual);
        break;
    }
    // The maximum starts at 0, so a model with no constraints reports 0.
    max_constraint_degree = std::max<std::uint64_t>(max_constraint_degree, constraint.lhs().degree());
  }
  specs.constraints = kinds;
  specs.max_degree = objective_.degree();
  specs.max_constraint_degree = max_constraint_degree;
  specs.max_num_variables = num_variables;
  return specs;
}

std::optional<VarRef> ModelVariableIter::next() {
  // The list was taken at construction, so variables added later are not seen. Once the end is
  // reached, every further call returns nullopt.
  if (pos_ >= vars_.size()) return std::nullopt;
  return vars_[pos_++];
}

std::optional<std::string> ModelVariableIter::next_name() {
  if (pos_ >= vars_.size()) return std::nullopt;
  // name() is read now, not at construction, so a rename since then shows.
  return vars_[pos_++].name();
}

}  // namespace qvm
