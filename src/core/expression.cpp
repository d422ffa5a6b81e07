/*
 * Implements Expression's copying, its lazily boxed quadratic and higher-order parts, part
 * lookups, queries and the two equality tests. A copy deep-copies the Nonlinear box. While that
 * box is absent, quadratic() and higher_order() return the static disengaged optionals. is_equal
 * compares stored structure by id. equal_contents first tries an id-by-id merge when both
 * expressions share an environment id, and otherwise matches variables by name in both directions.
 * clone_onto_new_environment checks that all inputs share one environment, deep-clones it once and
 * rebinds every expression onto that copy.
 */
#include "core/expression.hpp"

#include <optional>
#include <unordered_map>

#include "core/expression_iter.hpp"
#include "error/model_error.hpp"

namespace qvm {

// An expression is its environment handle, offset, linear part and one
// pointer for the quadratic and higher-order parts (on 64-bit targets).
static_assert(sizeof(void*) != 8 || sizeof(Expression) <= 64);

// Only the environment ids are compared, not the handles themselves.
void check_same_env(const ArcEnv& a, const ArcEnv& b) {
  if (a.id() != b.id()) throw ModelError(ErrorKind::DifferentEnvironments);
}

Expression Expression::constant(ArcEnv env, double offset) {
  Expression e(std::move(env));
  e.offset_ = offset;
  return e;
}

// Disengaged, so constant-initialised: valid before and after every other
// static object.
constinit const std::optional<Quadratic> Expression::kAbsentQuadratic{};
constinit const std::optional<HigherOrder> Expression::kAbsentHigherOrder{};

Expression::Expression(const Expression& other)
    : env_(other.env_),
      offset_(other.offset_),
      linear_(other.linear_),
      nonlinear_(other.nonlinear_ ? std::make_unique<Nonlinear>(*other.nonlinear_) : nullptr) {}

Expression& Expression::operator=(const Expression& other) {
  // Builds the whole copy first and then move-assigns it, so a copy that throws leaves *this
  // unchanged.
  if (this != &other) *this = Expression(other);
  return *this;
}

// Any mutable access allocates the box, even when neither part is made present afterwards.
Expression::Nonlinear& Expression::nonlinear() {
  if (!nonlinear_) nonlinear_ = std::make_unique<Nonlinear>();
  return *nonlinear_;
}

Quadratic& Expression::ensure_quadratic() {
  std::optional<Quadratic>& part = quadratic_slot();
  if (!part) part.emplace();
  return *part;
}

HigherOrder& Expression::ensure_higher_order() {
  std::optional<HigherOrder>& part = higher_order_slot();
  if (!part) part.emplace();
  return *part;
}

void Expression::add_quadratic(VarId i, VarId j, double c) { ensure_quadratic().add(i, j, c); }

void Expression::add_higher_order(std::span<const VarId> ids, double c) { ensure_higher_order().add(ids, c); }

Expression Expression::rebound(const ArcEnv& env) const& { return Expression(*this).rebound(env); }

// Only env_ changes and term ids stay as they are, so the new environment must hold the same ids.
Expression Expression::rebound(const ArcEnv& env) && {
  Expression out(std::move(*this));
  out.env_ = env;
  return out;
}

std::vector<Expression> clone_onto_new_environment(std::vector<Expression> exprs) {
  // An empty input returns without cloning any environment.
  if (exprs.empty()) return exprs;
  const ArcEnv original = exprs.front().env();
  // Every expression is checked before the clone, so a mismatch throws DifferentEnvironments
  // before any deep copy is made.
  for (const Expression& e : exprs) check_same_env(e.env(), original);
  // One clone is shared by all outputs, so the results stay in a common environment with each
  // other.
  const ArcEnv fresh = original.deep_clone();
  std::vector<Expression> out;
  out.reserve(exprs.size());
  for (Expression& e : exprs) out.push_back(std::move(e).rebound(fresh));
  return out;
}

double Expression::get_quadratic(VarId i, VarId j) const {
  const std::optional<Quadratic>& q = quadratic();
  return q ? q->get(i, j) : 0.0;
}

double Expression::get_higher_order(std::span<const VarId> ids) const {
  const std::optional<HigherOrder>& h = higher_order();
  return h ? h->get_by_ids(ids) : 0.0;
}

std::size_t Expression::num_variables() const {
  const std::vector<VarId> ids = expression_var_ids(*this);
  auto env = env_.read();
  std::size_t count = 0;
  for (VarId id : ids) {
    // The read lock is held for every lookup, and InvertedBinary variables are skipped in the
    // count.
    if (env->var_data(id).vtype != Vtype::InvertedBinary) ++count;
  }
  return count;
}

// A quadratic part that is present but holds no pairs counts as no quadratic part.
bool Expression::has_quadratic() const { return quadratic() && quadratic()->num_pairs() > 0; }

bool Expression::has_higher_order() const { return higher_order() && higher_order()->any_nonzero(); }

std::uint32_t Expression::degree() const {
  if (has_higher_order()) return static_cast<std::uint32_t>(higher_order()->max_order());
  if (has_quadratic()) return 2;
  // Only emptiness is checked, so a single linear term with coefficient 0.0 still gives degree 1.
  return linear_.empty() ? 0 : 1;
}

bool Expression::is_equal(const Expression& a, const Expression& b) {
  if (a.env_id() != b.env_id()) return false;
  if (a.num_variables() != b.num_variables()) return false;
  // Written as !(==), so a NaN offset makes the expressions unequal.
  if (!(a.offset_ == b.offset_)) return false;
  auto la = a.linear_.terms();
  auto lb = b.linear_.terms();
  if (la.size() != lb.size()) return false;
  // Terms are compared position by position, so equal terms must be stored in the same order on
  // both sides.
  for (std::size_t i = 0; i < la.size(); ++i) {
    if (la[i].idx != lb[i].idx || !(la[i].bias == lb[i].bias)) return false;
  }
  const std::optional<Quadratic>& qa = a.quadratic();
  const std::optional<Quadratic>& qb = b.quadratic();
  if (qa.has_value() != qb.has_value()) return false;
  if (qa) {
    bool equal = true;
    // Each side's pairs are looked up in the other, in both directions, and the flag accumulates
    // because for_each cannot stop early.
    qa->for_each([&](VarId i, VarId j, double c) { equal = equal && c == qb->get(i, j); });
    qb->for_each([&](VarId i, VarId j, double c) { equal = equal && c == qa->get(i, j); });
    if (!equal) return false;
  }
  const std::optional<HigherOrder>& ha = a.higher_order();
  const std::optional<HigherOrder>& hb = b.higher_order();
  if (ha.has_value() != hb.has_value()) return false;
  if (ha && !HigherOrder::values_equal(*ha, *hb)) return false;
  return true;
}

namespace {

// Every non-zero term of a has the same coefficient in b, matching variables
// by name.
bool contents_covered(const Expression& a, const Expression& b) {
  // Names are copied out under a's lock, which is released before b's lock is taken, so the two
  // locks are never held together.
  const std::vector<VarId> ids = expression_var_ids(a);
  std::vector<std::string> names;
  names.reserve(ids.size());
  {
    auto env = a.env().read();
    for (VarId id : ids) names.emplace_back(env->var_data(id).name);
  }
  std::unordered_map<VarId, VarId> to_b;
  to_b.reserve(ids.size());
  {
    auto env = b.env().read();
    for (std::size_t k = 0; k < ids.size(); ++k) {
      // A name that b does not hold is left out of to_b, and any term using it fails the check
      // below.
      if (auto id = env->find_by_name(names[k])) to_b.emplace(ids[k], *id);
    }
  }
  std::vector<VarId> mapped;
  ExpressionTermIter it(a);
  while (auto term = it.next_ids()) {
    double other = 0.0;
    if (term->kind == TermKind::Constant) {
      other = b.offset();
    } else {
      mapped.clear();
      for (VarId id : term->ids) {
        auto found = to_b.find(id);
        if (found == to_b.end()) return false;
        mapped.push_back(found->second);
      }
      // The count of mapped ids chooses the part: for example, a term over ids 4, 7 and 9 is read
      // through b.get_higher_order.
      if (mapped.size() == 1) {
        other = b.get_linear(mapped[0]);
      } else if (mapped.size() == 2) {
        other = b.get_quadratic(mapped[0], mapped[1]);
      } else {
        other = b.get_higher_order(mapped);
      }
    }
    // The comparison is exact, so a NaN coefficient never matches.
    if (!(term->coefficient == other)) return false;
  }
  return true;
}

// Coefficients that agree where either is non-zero (a missing term reads
// 0.0; NaN agrees with nothing).
bool agree(double a, double b) { return (a == 0.0 && b == 0.0) || a == b; }

// equal_contents within one environment, where equal names are equal ids:
// the term lists are compared by id, without looking up a name. Nothing
// when a term's variable is not surely present (the general path then
// reports it).
std::optional<bool> same_environment_contents(const Expression& a, const Expression& b) {
  const ArcEnv& env = a.env();
  bool present = true;
  // Only non-zero coefficients are checked, so a zero term over a doubtful variable does not force
  // the name-based path.
  const auto seen = [&](VarId id, double c) {
    if (c != 0.0 && !env.surely_contains(id)) present = false;
  };
  bool equal = agree(a.offset(), b.offset());
  const auto la = a.linear().terms();
  const auto lb = b.linear().terms();
  std::size_t i = 0;
  std::size_t j = 0;
  // Merges two id-sorted lists. With a = {1, 3} and b = {3, 5}: id 1 is taken from a (cb 0.0), 3
  // is matched, then 5 is taken from b.
  while (i < la.size() || j < lb.size()) {
    double ca = 0.0;
    double cb = 0.0;
    if (j == lb.size() || (i < la.size() && la[i].idx < lb[j].idx)) {
      seen(la[i].idx, la[i].bias);
      ca = la[i++].bias;
    } else if (i == la.size() || lb[j].idx < la[i].idx) {
      seen(lb[j].idx, lb[j].bias);
      cb = lb[j++].bias;
    } else {
      seen(la[i].idx, la[i].bias);
      seen(lb[j].idx, lb[j].bias);
      ca = la[i++].bias;
      cb = lb[j++].bias;
    }
    if (!agree(ca, cb)) equal = false;
  }
  // Run from both sides, so a pair stored on one side only is compared against the other side's
  // 0.0 read.
  const auto pairs_covered = [&](const Expression& x, const Expression& y) {
    if (!x.quadratic()) return;
    x.quadratic()->for_each([&](VarId r, VarId c, double v) {
      seen(r, v);
      seen(c, v);
      equal = equal && agree(v, y.get_quadratic(r, c));
    });
  };
  pairs_covered(a, b);
  pairs_covered(b, a);
  const auto keys_covered = [&](const Expression& x, const Expression& y) {
    if (!x.higher_order()) return;
    for (const auto& [key, v] : x.higher_order()->entries()) {
      for (VarId id : key) seen(id, v);
      equal = equal && agree(v, y.get_higher_order(key));
    }
  };
  keys_covered(a, b);
  keys_covered(b, a);
  // Presence is judged after every comparison, and a doubtful variable discards even an inequality
  // already found.
  if (!present) return std::nullopt;
  return equal;
}

}  // namespace

bool Expression::equal_contents(const Expression& a, const Expression& b) {
  if (a.env_id() == b.env_id()) {
    // Only a decided result returns here; nullopt falls through to the name-based path.
    if (const std::optional<bool> decided = same_environment_contents(a, b)) return *decided;
  }
  return contents_covered(a, b) && contents_covered(b, a);
}

void Expression::add_quadratic_terms(std::span<const PairTerm> pairs) {
  // Returning early keeps the quadratic part absent when there is nothing to add.
  if (pairs.empty()) return;
  ensure_quadratic().add_pairs(pairs);
}

void Expression::shrink_to_fit() {
  linear_.shrink_to_fit();
  // Only the linear and quadratic parts shrink, and no box is allocated when it is absent.
  if (Quadratic* q = quadratic_if_present()) q->shrink_to_fit();
}

std::size_t Expression::memory_bytes() const {
  std::size_t bytes = sizeof(Expression) + linear_.memory_bytes();
  if (nonlinear_) bytes += sizeof(Nonlinear);
  if (quadratic()) bytes += quadratic()->memory_bytes();
  if (higher_order()) {
    for (const auto& [key, value] : higher_order()->entries()) {
      // Each higher-order entry is counted as 64 bytes plus its key's capacity, as an estimate
      // rather than a measurement.
      bytes += 64 + key.capacity() * sizeof(VarId);  // node estimate
    }
  }
  return bytes;
}

}  // namespace qvm
