/*
 * Builds iterators over an expression's stored content. expression_var_ids collects the distinct
 * ids by walking the stored terms twice, and the id, variable and vtype iterators copy that list
 * when they are built, then give out one item per next() call. The term iterators instead keep a
 * pointer to the expression and walk its linear terms, quadratic rows and higher-order map lazily,
 * skipping zero coefficients. The expression must therefore outlive them and stay unchanged while
 * they are in use.
 */
#include "core/expression_iter.hpp"

#include <algorithm>
#include <unordered_set>

namespace qvm {

std::vector<VarId> expression_var_ids(const Expression& e) {
  std::size_t stored = 0;
  VarId max_id = 0;
  // The first pass counts the stored ids, repeats included, and finds the largest one, so the
  // second pass can pick its dedupe structure.
  for_each_stored_id(e, [&](VarId id) {
    ++stored;
    max_id = std::max(max_id, id);
  });
  std::vector<VarId> out;
  if (stored == 0) return out;
  // A bitmap when the ids are dense enough, a hash set otherwise.
  if (std::uint64_t{max_id} <= 64 * std::uint64_t{stored} + 4096) {
    // For example, with 10 stored ids the bitmap is used while the largest id is at most 4736
    // (64·10 + 4096); a largest id of 10000 switches to the hash set.
    std::vector<bool> seen(std::size_t{max_id} + 1);
    for_each_stored_id(e, [&](VarId id) {
      if (!seen[id]) {
        seen[id] = true;
        out.push_back(id);
      }
    });
  } else {
    std::unordered_set<VarId> seen;
    seen.reserve(stored);
    for_each_stored_id(e, [&](VarId id) {
      if (seen.insert(id).second) out.push_back(id);
    });
  }
  return out;
}

std::optional<VarId> ExpressionVarIds::next() {
  if (pos_ >= ids_.size()) return std::nullopt;
  return ids_[pos_++];
}

ExpressionVariableIter::ExpressionVariableIter(const Expression& e) : expr_(&e), ids_(expression_var_ids(e)) {}

std::optional<VarRef> ExpressionVariableIter::next() {
  while (pos_ < ids_.size()) {
    const VarId id = ids_[pos_++];
    // Each id is checked against the environment through its own read() call; InvertedBinary ids
    // are passed over, and the loop continues until a kept id or the end.
    if (expr_->env().read()->var_data(id).vtype != Vtype::InvertedBinary) return VarRef(expr_->env(), id);
  }
  return std::nullopt;
}

ExpressionVtypes::ExpressionVtypes(const Expression& e) {
  const std::vector<VarId> ids = expression_var_ids(e);
  auto env = e.env().read();
  // One flag per Vtype code keeps only each type's first occurrence, following the id order of
  // expression_var_ids.
  bool seen[kVtypeCount] = {};
  for (VarId id : ids) {
    const Vtype t = env->var_data(id).vtype;
    if (t == Vtype::InvertedBinary || seen[vtype_code(t)]) continue;
    seen[vtype_code(t)] = true;
    vtypes_.push_back(t);
  }
}

std::optional<Vtype> ExpressionVtypes::next() {
  if (pos_ >= vtypes_.size()) return std::nullopt;
  return vtypes_[pos_++];
}

namespace {

ExpressionTerm to_vars(const Expression& e, std::span<const VarId> ids, double c) {
  ExpressionTerm term;
  term.variables.reserve(ids.size());
  for (VarId id : ids) term.variables.emplace_back(e.env(), id);
  term.coefficient = c;
  return term;
}

}  // namespace

QuadraticTermIter::QuadraticTermIter(const Expression& e, TwoVarTerm row) : expr_(&e), row_(row) {}

std::optional<ExpressionTerm> QuadraticTermIter::next() {
  auto terms = row_.neighborhood.terms();
  while (pos_ < terms.size()) {
    const OneVarTerm& t = terms[pos_++];
    if (t.bias == 0.0) continue;
    const VarId ids[2] = {row_.idx, t.idx};
    return to_vars(*expr_, ids, t.bias);
  }
  return std::nullopt;
}

HigherOrderTermIter::HigherOrderTermIter(const Expression& e) : expr_(&e) {
  if (e.higher_order()) {
    it_ = e.higher_order()->entries().begin();
    end_ = e.higher_order()->entries().end();
  }
}

std::optional<ExpressionTerm> HigherOrderTermIter::next() {
  while (it_ != end_) {
    const auto& [key, value] = *it_++;
    if (value == 0.0) continue;
    return to_vars(*expr_, key, value);
  }
  return std::nullopt;
}

ExpressionTermIter::ExpressionTermIter(const Expression& e) : expr_(&e) {}

std::optional<IdTerm> ExpressionTermIter::next_ids() {
  const Expression& e = *expr_;
  // A resumable state machine: each call continues from stage_ and its cursor, and a stage that
  // runs out switches to the next and loops, so one call can pass through several empty stages.
  while (true) {
    switch (stage_) {
      case Stage::Linear: {
        auto terms = e.linear().terms();
        while (pos_ < terms.size()) {
          const OneVarTerm& t = terms[pos_++];
          if (t.bias == 0.0) continue;
          // The id is copied into pair_ so that the returned span does not point at a local; the
          // next call overwrites it.
          pair_[0] = t.idx;
          return IdTerm{TermKind::Linear, std::span<const VarId>(pair_, 1), t.bias};
        }
        stage_ = Stage::Quadratic;
        break;
      }
      case Stage::Quadratic: {
        if (e.quadratic()) {
          const QuadraticRows rows = e.quadratic()->rows();
          while (row_ < rows.size()) {
            const TwoVarTerm row = rows[row_];
            auto terms = row.neighborhood.terms();
            while (col_ < terms.size()) {
              const OneVarTerm& t = terms[col_++];
              if (t.bias == 0.0) continue;
              pair_[0] = row.idx;
              pair_[1] = t.idx;
              return IdTerm{TermKind::Quadratic, std::span<const VarId>(pair_, 2), t.bias};
            }
            // A finished row moves to the next one and resets col_, so the walk resumes at that
            // row's first neighbour.
            ++row_;
            col_ = 0;
          }
        }
        stage_ = Stage::HigherOrder;
        // ho_it_ is set only on leaving the quadratic stage, so the higher-order stage is always
        // reached through this step.
        if (e.higher_order()) ho_it_ = e.higher_order()->entries().begin();
        break;
      }
      case Stage::HigherOrder: {
        if (e.higher_order()) {
          const auto end = e.higher_order()->entries().end();
          while (ho_it_ != end) {
            const auto& [key, value] = *ho_it_++;
            if (value == 0.0) continue;
            // This span points at the map key itself, which lives inside the expression rather
            // than in pair_.
            return IdTerm{TermKind::HigherOrder, std::span<const VarId>(key), value};
          }
        }
        stage_ = Stage::Constant;
        break;
      }
      case Stage::Constant:
        // Done is set before the offset is returned, so the constant comes out at most once, and a
        // zero offset yields nothing.
        stage_ = Stage::Done;
        if (e.offset() != 0.0) return IdTerm{TermKind::Constant, {}, e.offset()};
        break;
      case Stage::Done:
        return std::nullopt;
    }
  }
}

std::optional<ExpressionTerm> ExpressionTermIter::next() {
  auto term = next_ids();
  if (!term) return std::nullopt;
  // The ids become VarRefs over the expression's environment; a constant term gives an empty
  // variable list.
  return to_vars(*expr_, term->ids, term->coefficient);
}

}  // namespace qvm
