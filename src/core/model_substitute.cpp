// Model-wide substitution of variables.
#include <algorithm>
#include <optional>

#include "core/expression_iter.hpp"
#include "core/id_slots.hpp"
#include "core/model.hpp"
#include "core/product_rules.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

using detail::FactorInfo;

bool uses_variable(const Expression& e, VarId id) {
  const std::vector<VarId> ids = expression_var_ids(e);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Removes the targets that no replacement keeps, under one writer lock. An
// id already gone is left alone.
void remove_targets(const ArcEnv& env, const std::vector<VarId>& ids) {
  if (ids.empty()) return;
  env.write()->remove_variables(ids);
}

// One term of a replacement: coefficient and its factors.
struct FlatTerm {
  double coefficient;
  std::size_t first;  // into FlatReplacement::factors
  std::size_t count;
};

// A replacement as the list of its non-zero terms (the constant included)
// with the product-rule facts of every factor. A factor the environment
// lacks is remembered and reported when a product needs it, as the
// stepwise multiplication would.
struct FlatReplacement {
  const Expression* expression = nullptr;
  std::vector<FlatTerm> terms;
  std::vector<FactorInfo> factors;
  std::optional<VarId> missing;
};

// The facts of every variable of the environment, read under one lock.
class FactorTable {
 public:
  explicit FactorTable(const Environment& env) : position_of_(env.next_idx(), env.num_variables()) {
    infos_.reserve(env.num_variables());
    for (const auto& [id, data] : env.variables()) {
      if (id >= env.next_idx()) continue;
      position_of_.find_or_set(id, static_cast<std::uint32_t>(infos_.size()));
      infos_.push_back(FactorInfo{id, data.vtype, data.inverse.has_value(), data.inverse.value_or(0)});
    }
  }

  const FactorInfo* find(VarId id) const {
    const std::uint32_t position = position_of_.find(id);
    return position == IdSlots<std::uint32_t>::kNone ? nullptr : &infos_[position];
  }

  // Throws ModelError::VariableNotExisting for an id the environment lacks.
  const FactorInfo& at(VarId id) const {
    const FactorInfo* info = find(id);
    if (info == nullptr) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
    return *info;
  }

  // The number of variables: the size the id tables of a run expect.
  std::size_t size() const { return infos_.size(); }

 private:
  IdSlots<std::uint32_t> position_of_;
  std::vector<FactorInfo> infos_;
};

FlatReplacement flatten(const Expression& e, const FactorTable& table) {
  FlatReplacement flat;
  flat.expression = &e;
  ExpressionTermIter it(e);
  while (auto term = it.next_ids()) {
    flat.terms.push_back({term->coefficient, flat.factors.size(), term->ids.size()});
    for (VarId id : term->ids) {
      const FactorInfo* info = table.find(id);
      if (info == nullptr) {
        if (!flat.missing) flat.missing = id;
        flat.factors.push_back(FactorInfo{id, Vtype::Real, false, 0});
      } else {
        flat.factors.push_back(*info);
      }
    }
  }
  return flat;
}

// Rewrites expressions with several targets replaced at once. Valid when the
// targets are distinct and no replacement uses another target: then every
// occurrence of a target expands independently of the others.
class SimultaneousRewriter {
 public:
  SimultaneousRewriter(std::span<const Substitution> substitutions, const FactorTable& table, VarId id_limit)
      : table_(table), slot_of_(id_limit, table.size()) {
    replacements_.reserve(substitutions.size());
    for (std::size_t k = 0; k < substitutions.size(); ++k) {
      slot_of_.find_or_set(substitutions[k].target.id(), static_cast<std::uint32_t>(k));
      replacements_.push_back(flatten(substitutions[k].replacement, table));
    }
  }

  // The walk of Expression::substitute: the terms with a non-zero
  // coefficient; untouched ones are kept as they are, a target as a linear
  // term adds its scaled replacement, any other touched term is expanded.
  Expression rewrite(const Expression& e) {
    Expression out(e.env());
    ExpressionTermIter it(e);
    while (auto term = it.next_ids()) {
      const double c = term->coefficient;
      if (term->kind == TermKind::Constant) {
        out.add_offset(c);
      } else if (!touches_target(term->ids)) {
        keep_term(out, term->kind, term->ids, c);
      } else if (term->kind == TermKind::Linear) {
        out.add_assign_owned(replacements_[slot(term->ids[0])].expression->scaled(c));
      } else {
        expand(out, term->ids, c);
      }
    }
    return out;
  }

 private:
  static constexpr std::uint32_t kNoSlot = IdSlots<std::uint32_t>::kNone;

  std::uint32_t slot(VarId id) const { return slot_of_.find(id); }

  bool touches_target(std::span<const VarId> ids) const {
    for (VarId id : ids) {
      if (slot(id) != kNoSlot) return true;
    }
    return false;
  }

  static void keep_term(Expression& out, TermKind kind, std::span<const VarId> ids, double c) {
    switch (kind) {
      case TermKind::Linear:
        out.add_linear(ids[0], c);
        break;
      case TermKind::Quadratic:
        out.add_quadratic(ids[0], ids[1], c);
        break;
      case TermKind::HigherOrder:
        out.add_higher_order(ids, c);
        break;
      case TermKind::Constant:
        out.add_offset(c);
        break;
    }
  }

  // The product of the term's factors with every target replaced: each
  // choice of one term per replaced factor gives one product, reduced by
  // the product rules of the variable types.
  void expand(Expression& out, std::span<const VarId> ids, double c) {
    choices_.clear();
    for (VarId id : ids) {
      const std::uint32_t s = slot(id);
      if (s == kNoSlot) {
        choices_.push_back({nullptr, &table_.at(id), 1});
        continue;
      }
      const FlatReplacement& r = replacements_[s];
      if (r.missing) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(*r.missing));
      choices_.push_back({&r, nullptr, r.terms.size()});
    }
    for (const Choice& choice : choices_) {
      if (choice.size == 0) return;  // a factor without terms: the product is empty
    }
    position_.assign(choices_.size(), 0);
    do {
      double coefficient = c;
      scratch_.clear();
      for (std::size_t f = 0; f < choices_.size(); ++f) {
        const Choice& choice = choices_[f];
        if (choice.replacement == nullptr) {
          scratch_.push_back(*choice.variable);
          continue;
        }
        const FlatTerm& t = choice.replacement->terms[position_[f]];
        coefficient *= t.coefficient;
        const auto first = choice.replacement->factors.begin() + static_cast<std::ptrdiff_t>(t.first);
        scratch_.insert(scratch_.end(), first, first + static_cast<std::ptrdiff_t>(t.count));
      }
      out.add_term(detail::reduce_factors(scratch_, coefficient));
    } while (advance());
  }

  // The next combination, the last factor moving fastest; false at the end.
  bool advance() {
    for (std::size_t f = choices_.size(); f-- > 0;) {
      if (++position_[f] < choices_[f].size) return true;
      position_[f] = 0;
    }
    return false;
  }

  struct Choice {
    const FlatReplacement* replacement;
    const FactorInfo* variable;
    std::size_t size;
  };

  const FactorTable& table_;
  IdSlots<std::uint32_t> slot_of_;
  std::vector<FlatReplacement> replacements_;
  std::vector<Choice> choices_;
  std::vector<std::size_t> position_;
  std::vector<FactorInfo> scratch_;
};

struct SimultaneousPlan {
  FactorTable table;
  VarId id_limit = 0;
  std::vector<VarId> removals;  // the targets no replacement keeps
};

// The plan of a one-pass substitution over one environment, or nothing when
// the stepwise run is needed: a repeated target (a later step finds it
// removed) or a replacement that uses another target (then the order of the
// steps matters).
std::optional<SimultaneousPlan> plan_simultaneous(std::span<const Substitution> substitutions) {
  const ArcEnv& env = substitutions[0].target.env();
  std::vector<std::vector<VarId>> replacement_ids;
  replacement_ids.reserve(substitutions.size());
  for (const Substitution& s : substitutions) replacement_ids.push_back(expression_var_ids(s.replacement));

  auto lock = env.read();
  const VarId id_limit = lock->next_idx();
  IdSlots<std::uint8_t> is_target(id_limit, lock->num_variables());
  for (const Substitution& s : substitutions) {
    const VarId id = s.target.id();
    if (id >= id_limit || !lock->contains(id) || !is_target.find_or_set(id, 1).second) return std::nullopt;
  }
  std::vector<VarId> removals;
  for (std::size_t k = 0; k < substitutions.size(); ++k) {
    const VarId own = substitutions[k].target.id();
    bool keeps_own = false;
    for (VarId id : replacement_ids[k]) {
      if (id == own) {
        keeps_own = true;
      } else if (is_target.find(id) != IdSlots<std::uint8_t>::kNone) {
        return std::nullopt;
      }
    }
    if (!keeps_own) removals.push_back(own);
  }
  return SimultaneousPlan{FactorTable(*lock), id_limit, std::move(removals)};
}

}  // namespace

std::vector<Expression> Model::rewritten_expressions(const VarRef& target, const Expression& replacement) const {
  std::vector<Expression> out;
  out.reserve(1 + constraints_.size());
  for_each_expression([&](const Expression& e) { out.push_back(e.substitute(target, replacement)); });
  return out;
}

void Model::store_expressions(std::vector<Expression> expressions) {
  objective_ = std::move(expressions.at(0));
  std::size_t k = 1;
  constraints_.for_each_mut([&](std::string_view, ConstraintEdit c) { c.set_lhs(std::move(expressions.at(k++))); });
}

void Model::substitute(const VarRef& target, const Expression& replacement) {
  store_expressions(rewritten_expressions(target, replacement));
  if (!uses_variable(replacement, target.id())) remove_targets(target.env(), {target.id()});
}

void Model::substitute_many(std::span<const Substitution> substitutions) {
  if (substitutions.empty()) return;
  // Environments and existence first, for every step, before any change.
  const ArcEnv& env = substitutions[0].target.env();
  for_each_expression([&](const Expression& e) { check_same_env(e.env(), env); });
  for (const Substitution& s : substitutions) {
    check_same_env(env, s.target.env());
    check_same_env(env, s.replacement.env());
  }
  for (const Substitution& s : substitutions) s.target.check_exists();

  if (substitutions.size() > 1) {
    std::vector<const Expression*> expressions;
    expressions.reserve(1 + constraints_.size());
    for_each_expression([&](const Expression& e) { expressions.push_back(&e); });
    if (auto plan = plan_simultaneous(substitutions)) {
      SimultaneousRewriter rewriter(substitutions, plan->table, plan->id_limit);
      std::vector<Expression> rewritten;
      rewritten.reserve(expressions.size());
      for (const Expression* e : expressions) rewritten.push_back(rewriter.rewrite(*e));
      store_expressions(std::move(rewritten));
      remove_targets(env, plan->removals);
      return;
    }
  }
  for (const Substitution& s : substitutions) substitute(s.target, s.replacement);
}

}  // namespace qvm
