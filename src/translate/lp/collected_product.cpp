#include "translate/lp/collected_product.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "core/product_rules.hpp"
#include "core/radix_sort.hpp"
#include "error/internal_fault.hpp"
#include "translate/lp/largest_magnitude.hpp"
#include "translate/read_poll.hpp"
#include "util/available_memory.hpp"
#include "util/interrupt.hpp"

namespace qvm::translate::lp {
namespace {

// The memory a product takes as it grows, measured against what the system
// can still give each time it doubles: a product that cannot be held ends in
// std::bad_alloc before it fills the memory.
class GrowthCheck {
 public:
  void add(std::size_t bytes) {
    bytes_ += bytes;
    if (bytes_ < next_check_) return;
    refuse_beyond_memory(bytes_);
    next_check_ = 2 * bytes_;
  }

 private:
  std::size_t bytes_ = 0;
  std::size_t next_check_ = std::size_t{64} << 20;
};

// Sorts pairs by their keys, all distinct: in place while few, else by
// their digits.
void sort_by_key(std::vector<std::pair<std::uint64_t, std::uint32_t>>& items) {
  constexpr std::size_t kFew = 2048;
  if (items.size() < kFew) {
    std::sort(items.begin(), items.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  } else {
    detail::stable_sort_by_key(items, [](const auto& x) { return x.first; });
  }
}

}  // namespace

// The product being formed: its terms in the order they first appear,
// found again through a table of their hashes, then put in stored order.
class CollectedProduct::Forming {
 public:
  // `expected_terms`: about as many terms as the product will hold at
  // least, for the first size of its table.
  Forming(Scratch& scratch, std::span<const Vtype> id_vtypes, double max_terms, std::size_t expected_terms)
      : id_vtypes_(id_vtypes),
        max_terms_(max_terms),
        terms_(scratch.terms),
        powers_(scratch.powers),
        hashes_(scratch.hashes),
        slots_(scratch.slots),
        scratch_(scratch) {
    terms_.clear();
    powers_.clear();
    hashes_.clear();
    std::size_t slots = kFirstSlots;
    while (slots < 2 * expected_terms) slots *= 2;
    slots_.assign(slots, kEmpty);
  }

  bool fits() const { return fits_; }

  // a times b, added as Expression::add_term adds their product.
  void add_product(std::span<const Power> a, double ca, std::span<const Power> b, double cb) {
    poll_interrupt(kPairUnits);
    const double c = ca * cb;
    // The product's powers go right after the list's end: kept when they
    // make a new term.
    const std::size_t begin = powers_.size();
    std::uint32_t factors = 0;
    std::uint64_t hash = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
      Power p;
      if (j == b.size() || (i < a.size() && a[i].id < b[j].id)) {
        p = a[i++];
      } else if (i == a.size() || b[j].id < a[i].id) {
        p = b[j++];
      } else {
        p = Power{a[i].id, a[i].exponent + b[j].exponent};
        ++i;
        ++j;
      }
      p.exponent = static_cast<std::uint32_t>(detail::kept_factors(checked_at(id_vtypes_, p.id), p.exponent));
      if (p.exponent == 0) continue;
      factors += p.exponent;
      powers_.push_back(p);
      hash = (hash ^ (std::uint64_t{p.id} << 32 | p.exponent)) * 0x9E3779B97F4A7C15ULL;
      hash ^= hash >> 29;
    }
    if (factors == 0) {
      offset_ += c;
      return;
    }
    if (factors <= 2) {
      if (c == 0.0) return drop(begin);
      if (factors == 2) quadratic_present_ = true;
    } else {
      if (!higher_present_ && c == 0.0) return drop(begin);
      higher_present_ = true;
    }
    terms_[find_or_add(begin, factors, hash ^ (hash >> 32))].coefficient += c;
  }

  // The terms in stored order: linear and quadratic by ids, higher-order by
  // their lists of ids (every factor listed) compared item by item.
  void finish(CollectedProduct& product) {
    poll_interrupt(kFormedTermUnits * static_cast<std::int64_t>(terms_.size()));
    std::vector<std::pair<std::uint64_t, std::uint32_t>>& keyed = scratch_.keyed;
    std::vector<std::uint32_t>& higher = scratch_.higher;
    keyed.clear();
    higher.clear();
    // Linear terms first (their keys below every pair's), then the pairs.
    for (std::uint32_t k = 0; k < terms_.size(); ++k) {
      const Term& t = terms_[k];
      const Power* p = powers_.data() + t.begin;
      if (t.factors == 1) {
        keyed.emplace_back(p[0].id, k);
      } else if (t.factors == 2) {
        const VarId second = t.size == 1 ? p[0].id : p[1].id;
        keyed.emplace_back((std::uint64_t{p[0].id} << 32 | second) + kPairKeys, k);
      } else {
        higher.push_back(k);
      }
    }
    sort_by_key(keyed);
    std::size_t compared = 0;
    std::sort(higher.begin(), higher.end(), [&](std::uint32_t x, std::uint32_t y) {
      // A comparison reads two terms at scattered places.
      if ((++compared & 0xFFFF) == 0) poll_interrupt(0x10000 * kPairUnits);
      const Power* a = powers_.data() + terms_[x].begin;
      const Power* b = powers_.data() + terms_[y].begin;
      const std::size_t a_size = terms_[x].size;
      const std::size_t b_size = terms_[y].size;
      for (std::size_t k = 0;; ++k) {
        if (k == a_size || k == b_size) return k == a_size && k != b_size;
        if (a[k].id != b[k].id) return a[k].id < b[k].id;
        if (a[k].exponent != b[k].exponent) {
          // The shorter run of the id ends first: that list goes on with a
          // larger id, or ends and so comes first.
          const bool a_shorter = a[k].exponent < b[k].exponent;
          const bool shorter_ends = a_shorter ? k + 1 == a_size : k + 1 == b_size;
          return a_shorter == shorter_ends;
        }
      }
    });
    // Their powers are laid out anew in that order, in the lists the step
    // before left; this step's lists are left for the next.
    std::vector<Term>& terms = scratch_.spare_terms;
    std::vector<Power>& powers = scratch_.spare_powers;
    terms.clear();
    powers.clear();
    terms.reserve(terms_.size());
    powers.reserve(powers_.size());
    const auto take = [&](std::uint32_t k) {
      const Term& t = terms_[k];
      terms.push_back(Term{powers.size(), t.size, t.factors, t.coefficient});
      powers.insert(powers.end(), powers_.begin() + static_cast<std::ptrdiff_t>(t.begin),
                    powers_.begin() + static_cast<std::ptrdiff_t>(t.begin + t.size));
    };
    for (const auto& [key, k] : keyed) take(k);
    for (const std::uint32_t k : higher) take(k);
    product.offset_ = offset_;
    product.terms_.swap(terms);
    product.powers_.swap(powers);
    product.quadratic_present_ = quadratic_present_;
    product.higher_order_present_ = higher_present_;
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  static constexpr std::size_t kFirstSlots = 64;
  // Added to the keys of pairs, whose first id may be 0.
  static constexpr std::uint64_t kPairKeys = std::uint64_t{1} << 32;

  void drop(std::size_t begin) { powers_.resize(begin); }

  // The term whose powers are the list's last ones, from `begin`: found, its
  // powers then dropped, or added with the coefficient 0.0.
  std::uint32_t find_or_add(std::size_t begin, std::uint32_t factors, std::uint64_t hash) {
    if (2 * (terms_.size() + 1) > slots_.size()) grow_table();
    const auto size = static_cast<std::uint32_t>(powers_.size() - begin);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t k = slots_[i];
      if (k == kEmpty) {
        slots_[i] = static_cast<std::uint32_t>(terms_.size());
        terms_.push_back(Term{begin, size, factors, 0.0});
        hashes_.push_back(hash);
        memory_.add(64 + 2 * sizeof(Power) * size);
        fits_ = static_cast<double>(terms_.size()) <= max_terms_;
        return slots_[i];
      }
      const Term& t = terms_[k];
      if (hashes_[k] == hash && t.size == size &&
          std::equal(powers_.begin() + static_cast<std::ptrdiff_t>(t.begin),
                     powers_.begin() + static_cast<std::ptrdiff_t>(t.begin + size),
                     powers_.begin() + static_cast<std::ptrdiff_t>(begin))) {
        drop(begin);
        return k;
      }
    }
  }

  void grow_table() {
    const std::size_t size = 2 * slots_.size();
    slots_.assign(size, kEmpty);
    const std::size_t mask = size - 1;
    for (std::uint32_t k = 0; k < terms_.size(); ++k) {
      std::size_t i = hashes_[k] & mask;
      while (slots_[i] != kEmpty) i = (i + 1) & mask;
      slots_[i] = k;
    }
  }

  std::span<const Vtype> id_vtypes_;
  double max_terms_;
  double offset_ = 0.0;
  std::vector<Term>& terms_;  // in the order they first appear
  std::vector<Power>& powers_;
  std::vector<std::uint64_t>& hashes_;  // of each term
  std::vector<std::uint32_t>& slots_;   // terms by hash, open addressing
  Scratch& scratch_;
  bool quadratic_present_ = false;
  bool higher_present_ = false;
  bool fits_ = true;
  GrowthCheck memory_;
};

void CollectedProduct::add_term(std::span<const Power> powers, double coefficient) {
  std::uint32_t factors = 0;
  for (const Power& p : powers) factors += p.exponent;
  terms_.push_back(Term{powers_.size(), static_cast<std::uint32_t>(powers.size()), factors, coefficient});
  powers_.insert(powers_.end(), powers.begin(), powers.end());
}

CollectedProduct::CollectedProduct(const Expression& e) : offset_(e.offset()) {
  for (const OneVarTerm& t : e.linear().terms()) {
    const Power p[] = {{t.idx, 1}};
    add_term(p, t.bias);
  }
  if (e.quadratic()) {
    quadratic_present_ = true;
    e.quadratic()->for_each([&](VarId i, VarId j, double c) {
      const Power square[] = {{i, 2}};
      const Power pair[] = {{std::min(i, j), 1}, {std::max(i, j), 1}};
      add_term(i == j ? std::span<const Power>(square) : std::span<const Power>(pair), c);
    });
  }
  if (e.higher_order()) {
    higher_order_present_ = true;
    std::vector<Power> m;
    for (const auto& [key, value] : e.higher_order()->entries()) {
      m.clear();
      for (VarId id : key) {  // ascending, repeats adjacent
        if (!m.empty() && m.back().id == id) {
          ++m.back().exponent;
        } else {
          m.push_back(Power{id, 1});
        }
      }
      add_term(m, value);
    }
  }
}

bool CollectedProduct::multiply(const CollectedProduct& other, Factor kind, std::span<const Vtype> id_vtypes,
                                double max_terms) {
  Forming product(scratch_, id_vtypes, max_terms, std::max(terms_.size(), other.terms_.size()));
  // The core's order: other's constant, then each of its terms, each times
  // this's constant and then each of this's terms.
  const auto times_this = [&](std::span<const Power> b, double cb) {
    product.add_product({}, offset_, b, cb);
    for (const Term& t : terms_) {
      if (!product.fits()) return;
      product.add_product(powers_of(t), t.coefficient, b, cb);
    }
  };
  if (kind == Factor::Sum || other.offset_ != 0.0) times_this({}, other.offset_);
  for (const Term& t : other.terms_) {
    if (!product.fits()) break;
    times_this(other.powers_of(t), t.coefficient);
  }
  if (!product.fits()) return false;
  product.finish(*this);
  return true;
}

bool CollectedProduct::certainly_more_terms(const CollectedProduct& other, double max_terms,
                                            std::size_t num_ids) const {
  // Terms whose coefficient is not 0.0 (the constant among them), and the
  // least magnitude among them (a NaN forms no 0.0).
  struct Count {
    double terms = 0.0;
    double least = std::numeric_limits<double>::infinity();
    bool constant = false;
  };
  const auto count = [](const CollectedProduct& p) {
    Count n;
    const auto add = [&](double c) {
      if (c == 0.0) return;
      n.terms += 1.0;
      if (!std::isnan(c)) n.least = std::min(n.least, std::fabs(c));
    };
    add(p.offset_);
    n.constant = n.terms > 0.0;
    for (const Term& t : p.terms_) add(t.coefficient);
    return n;
  };
  const Count a = count(*this);
  const Count b = count(other);
  // The two constants' product is the constant, not a term.
  const double formed = a.terms * b.terms - (a.constant && b.constant ? 1.0 : 0.0);
  if (!(formed > max_terms) || a.least * b.least == 0.0) return false;
  std::vector<char> in_this(num_ids, 0);
  for (const Power& p : powers_) checked_at(in_this, p.id) = 1;
  for (const Power& p : other.powers_) {
    if (checked_at(in_this, p.id) != 0) return false;
  }
  return true;
}

double CollectedProduct::largest_magnitude() const {
  LargestMagnitude largest;
  largest.take(offset_);
  for (const Term& t : terms_) largest.take(t.coefficient);
  return largest.value();
}

void CollectedProduct::scale(double x) {
  offset_ *= x;
  if (x == 0.0) {
    terms_.clear();
    powers_.clear();
    return;
  }
  for (Term& t : terms_) t.coefficient *= x;
}

Expression CollectedProduct::to_expression(const ArcEnv& env) const {
  // The higher-order terms list every factor of theirs.
  std::size_t bytes = 0;
  for (const Term& t : terms_) bytes += t.factors > 2 ? 64 + sizeof(VarId) * t.factors : 32;
  refuse_beyond_memory(bytes);
  Expression e(env);
  e.set_offset(offset_);
  if (quadratic_present_) e.make_quadratic_present();
  if (higher_order_present_) e.make_higher_order_present();
  std::vector<VarId> ids;
  for (const Term& t : terms_) {
    poll_interrupt(kFormedTermUnits);
    ids.clear();
    for (const Power& p : powers_of(t)) ids.insert(ids.end(), p.exponent, p.id);
    if (ids.size() >= 3) {
      e.add_higher_order(ids, t.coefficient);
      continue;
    }
    // A sum that came to 0.0 stays stored, as it does in the core's product.
    const double c = t.coefficient == 0.0 ? 1.0 : t.coefficient;
    for (const double part : {c, t.coefficient == 0.0 ? -1.0 : 0.0}) {
      if (part == 0.0) continue;
      if (ids.size() == 1) {
        e.add_linear(ids[0], part);
      } else {
        e.add_quadratic(ids[0], ids[1], part);
      }
    }
  }
  return e;
}

}  // namespace qvm::translate::lp
