#include <algorithm>
#include <mutex>

#include "core/pending_runs.hpp"
#include "core/radix_sort.hpp"
#include "core/stripe_lock.hpp"
#include "core/terms.hpp"

namespace qvm {
namespace {

// The pending tail is merged once it outgrows the sorted part (amortised
// n log n) or before any read.
constexpr std::size_t kMinPending = 4096;
// While a tail is pending, a large sorted part is not searched: the addend
// joins the tail (the merge adds it to a stored term in the same order). A
// stored term is updated in place while something is pending only when the
// tail holds no addend of a stored id (single additions put only new ids
// there; bulk additions may put any), so an in-place update never
// overtakes an earlier pending addend of its id.
constexpr std::size_t kSearchLimit = 16384;

auto by_idx(const OneVarTerm& t, VarId id) { return t.idx < id; }

inline std::uint64_t term_key(const OneVarTerm& t) { return t.idx; }

const OneVarTerm* find_term(const std::vector<OneVarTerm>& v, VarId id) {
  auto it = std::lower_bound(v.begin(), v.end(), id, by_idx);
  return it != v.end() && it->idx == id ? &*it : nullptr;
}

// Strictly ascending ids, all beyond the last stored one.
bool extends_sorted(const std::vector<OneVarTerm>& sorted, std::span<const OneVarTerm> terms) {
  if (terms.empty()) return true;
  if (!sorted.empty() && terms.front().idx <= sorted.back().idx) return false;
  for (std::size_t k = 1; k < terms.size(); ++k) {
    if (terms[k].idx <= terms[k - 1].idx) return false;
  }
  return true;
}

// Room for `more` further terms, growing at least geometrically.
void reserve_geometric(std::vector<OneVarTerm>& v, std::size_t more) {
  const std::size_t needed = v.size() + more;
  if (needed > v.capacity()) v.reserve(std::max(needed, 2 * v.capacity()));
}

}  // namespace

Linear::Linear(const Linear& other) {
  other.normalize();
  sorted_ = other.sorted_;
  single_ = other.single_;
  has_single_ = other.has_single_;
}

Linear& Linear::operator=(const Linear& other) {
  if (this != &other) {
    other.normalize();
    sorted_ = other.sorted_;
    single_ = other.single_;
    has_single_ = other.has_single_;
    std::vector<OneVarTerm>().swap(pending_);
    std::vector<std::size_t>().swap(run_ends_);
    bulk_pending_ = false;
    dirty_.store(false, std::memory_order_relaxed);
  }
  return *this;
}

Linear::Linear(Linear&& other) noexcept
    : sorted_(std::move(other.sorted_)),
      pending_(std::move(other.pending_)),
      run_ends_(std::move(other.run_ends_)),
      single_(other.single_),
      has_single_(other.has_single_),
      bulk_pending_(other.bulk_pending_) {
  dirty_.store(other.dirty_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  other.sorted_.clear();
  other.pending_.clear();
  other.run_ends_.clear();
  other.has_single_ = false;
  other.bulk_pending_ = false;
  other.dirty_.store(false, std::memory_order_relaxed);
}

Linear& Linear::operator=(Linear&& other) noexcept {
  if (this != &other) {
    sorted_ = std::move(other.sorted_);
    pending_ = std::move(other.pending_);
    run_ends_ = std::move(other.run_ends_);
    single_ = other.single_;
    has_single_ = other.has_single_;
    bulk_pending_ = other.bulk_pending_;
    dirty_.store(other.dirty_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.sorted_.clear();
    other.pending_.clear();
    other.run_ends_.clear();
    other.has_single_ = false;
    other.bulk_pending_ = false;
    other.dirty_.store(false, std::memory_order_relaxed);
  }
  return *this;
}

void Linear::spill() {
  if (!has_single_) return;
  sorted_.reserve(2);
  sorted_.push_back(single_);
  has_single_ = false;
}

void Linear::add(VarId id, double c) {
  if (c == 0.0) return;
  if (has_single_) {
    if (id == single_.idx) {
      single_.bias += c;
      return;
    }
    spill();
  } else if (sorted_.empty() && pending_.empty()) {
    single_ = {id, c};
    has_single_ = true;
    return;
  }
  // A term beyond every stored one with nothing pending extends the sorted
  // part directly, so ascending additions never go through the tail.
  if (pending_.empty() && (sorted_.empty() || id > sorted_.back().idx)) {
    sorted_.push_back({id, c});
    return;
  }
  const bool may_be_stored = !sorted_.empty() && id <= sorted_.back().idx;
  if (may_be_stored && (pending_.empty() || (!bulk_pending_ && sorted_.size() <= kSearchLimit))) {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id, by_idx);
    if (it != sorted_.end() && it->idx == id) {
      it->bias += c;
      return;
    }
  }
  pending_.push_back({id, c});
  dirty_.store(true, std::memory_order_relaxed);
  if (pending_.size() > std::max(kMinPending, sorted_.size())) merge_pending();
}

// Terms that extend the sorted part in strictly ascending order are
// appended; others join the pending tail, which is merged under the same
// rule as for single additions, so repeated bulk additions to a large
// target do not copy it each time.
void Linear::add_terms(std::span<const OneVarTerm> terms) {
  if (terms.size() == 1) {
    add(terms[0].idx, terms[0].bias);
    return;
  }
  spill();
  if (pending_.empty() && extends_sorted(sorted_, terms)) {
    reserve_geometric(sorted_, terms.size());
    for (const OneVarTerm& t : terms) {
      if (t.bias != 0.0) sorted_.push_back(t);
    }
    return;
  }
  reserve_geometric(pending_, terms.size());
  bulk_pending_ = true;
  const std::size_t before = pending_.size();
  for (const OneVarTerm& t : terms) {
    if (t.bias != 0.0) pending_.push_back(t);
  }
  if (pending_.size() == before) return;
  dirty_.store(true, std::memory_order_relaxed);
  if (pending_.size() > std::max(kMinPending, sorted_.size())) merge_pending();
}

void Linear::reserve(std::size_t terms) {
  if (terms > 1 && !has_single_ && pending_.empty()) sorted_.reserve(terms);
}

void Linear::normalize() const {
  if (!dirty_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(detail::stripe_lock(this));
  if (!dirty_.load(std::memory_order_relaxed)) return;
  merge_pending();
}

// Sorts the pending tail (stable, so repeats keep their order), then merges
// it into the sorted part: a stored term gets each pending addend added in
// order, a new term starts from its first addend. The result is the one of
// adding every term with sorted inserts.
void Linear::merge_pending() const {
  if (!pending_.empty()) {
    // Stable over the runs and the tail alike: among equal ids, positions
    // follow the order of addition.
    detail::stable_sort_by_key(pending_, term_key);
    std::vector<OneVarTerm> merged;
    merged.reserve(sorted_.size() + pending_.size());
    std::size_t s = 0;
    std::size_t p = 0;
    while (p < pending_.size()) {
      const VarId id = pending_[p].idx;
      while (s < sorted_.size() && sorted_[s].idx < id) merged.push_back(sorted_[s++]);
      OneVarTerm term{id, 0.0};
      if (s < sorted_.size() && sorted_[s].idx == id) {
        term.bias = sorted_[s++].bias;
      } else {
        term.bias = pending_[p++].bias;
      }
      while (p < pending_.size() && pending_[p].idx == id) term.bias += pending_[p++].bias;
      merged.push_back(term);
    }
    while (s < sorted_.size()) merged.push_back(sorted_[s++]);
    if (merged.capacity() != merged.size()) merged.shrink_to_fit();
    sorted_.swap(merged);
    std::vector<OneVarTerm>().swap(pending_);
  }
  std::vector<std::size_t>().swap(run_ends_);
  bulk_pending_ = false;
  dirty_.store(false, std::memory_order_release);
}

// The stored term, then each pending addend in order of addition: what the
// merge would store (a new term starts from its first addend).
std::optional<double> Linear::find_pending(VarId id) const {
  detail::organize_runs(pending_, run_ends_, term_key);
  const OneVarTerm* t = find_term(sorted_, id);
  std::optional<double> value;
  if (t != nullptr) value = t->bias;
  detail::for_each_in_runs(pending_, run_ends_, id, term_key, [&](const OneVarTerm& addend) {
    value = value ? *value + addend.bias : addend.bias;
  });
  return value;
}

double Linear::get(VarId id) const {
  if (has_single_) return single_.idx == id ? single_.bias : 0.0;
  if (dirty_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(detail::stripe_lock(this));
    if (dirty_.load(std::memory_order_relaxed)) return find_pending(id).value_or(0.0);
  }
  const OneVarTerm* t = find_term(sorted_, id);
  return t ? t->bias : 0.0;
}

bool Linear::contains(VarId id) const {
  if (has_single_) return single_.idx == id;
  if (dirty_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(detail::stripe_lock(this));
    if (dirty_.load(std::memory_order_relaxed)) return find_pending(id).has_value();
  }
  return find_term(sorted_, id) != nullptr;
}

std::span<const OneVarTerm> Linear::terms() const {
  if (has_single_) return std::span<const OneVarTerm>(&single_, 1);
  normalize();
  return sorted_;
}

std::size_t Linear::size() const {
  if (has_single_) return 1;
  normalize();
  return sorted_.size();
}

std::size_t Linear::stored_size_bound() const noexcept {
  return sorted_.size() + pending_.size() + (has_single_ ? 1 : 0);
}

void Linear::clear() {
  std::vector<OneVarTerm>().swap(sorted_);
  std::vector<OneVarTerm>().swap(pending_);
  std::vector<std::size_t>().swap(run_ends_);
  has_single_ = false;
  bulk_pending_ = false;
  dirty_.store(false, std::memory_order_relaxed);
}

void Linear::scale(double x) {
  merge_pending();
  single_.bias *= x;
  for (OneVarTerm& t : sorted_) t.bias *= x;
}

void Linear::negate() {
  merge_pending();
  single_.bias = -single_.bias;
  for (OneVarTerm& t : sorted_) t.bias = -t.bias;
}

void Linear::shrink_to_fit() {
  merge_pending();
  sorted_.shrink_to_fit();
}

std::size_t Linear::memory_bytes() const {
  return (sorted_.capacity() + pending_.capacity()) * sizeof(OneVarTerm) +
         run_ends_.capacity() * sizeof(std::size_t);
}

}  // namespace qvm
