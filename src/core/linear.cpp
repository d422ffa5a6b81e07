#include <algorithm>
#include <mutex>

#include "core/pending_runs.hpp"
#include "core/radix_sort.hpp"
#include "core/stripe_lock.hpp"
#include "core/terms.hpp"

namespace qvm {

// Linear is held by every expression: its sorted terms (one of them
// inline) and one pointer for the rarely pending addends (on 64-bit
// targets).
static_assert(sizeof(void*) != 8 || sizeof(Linear) <= 40);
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

template <typename Vec>
const OneVarTerm* find_term(const Vec& v, VarId id) {
  auto it = std::lower_bound(v.begin(), v.end(), id, by_idx);
  return it != v.end() && it->idx == id ? &*it : nullptr;
}

// Strictly ascending ids, all beyond the last stored one.
template <typename Vec>
bool extends_sorted(const Vec& sorted, std::span<const OneVarTerm> terms) {
  if (terms.empty()) return true;
  if (!sorted.empty() && terms.front().idx <= sorted.back().idx) return false;
  for (std::size_t k = 1; k < terms.size(); ++k) {
    if (terms[k].idx <= terms[k - 1].idx) return false;
  }
  return true;
}

// Stable by id; short lists (a row of a file) by insertion, without the
// buffer a general stable sort allocates.
template <typename Vec>
void sort_stably(Vec& terms) {
  constexpr std::size_t kInsertionLimit = 16;
  if (terms.size() > kInsertionLimit) {
    detail::stable_sort_by_key(terms, term_key);
    return;
  }
  for (std::size_t k = 1; k < terms.size(); ++k) {
    const OneVarTerm t = terms[k];
    std::size_t j = k;
    for (; j > 0 && terms[j - 1].idx > t.idx; --j) terms[j] = terms[j - 1];
    terms[j] = t;
  }
}

// Room for `more` further terms, growing at least geometrically.
template <typename Vec>
void reserve_geometric(Vec& v, std::size_t more) {
  const std::size_t needed = v.size() + more;
  if (needed > v.capacity()) v.reserve(std::max(needed, 2 * v.capacity()));
}

}  // namespace

Linear::Linear(const Linear& other) : sorted_((other.normalize(), other.sorted_)) {}

Linear& Linear::operator=(const Linear& other) {
  if (this != &other) {
    other.normalize();
    sorted_ = other.sorted_;
    pending_.reset();
    dirty_.store(false, std::memory_order_relaxed);
  }
  return *this;
}

Linear::Linear(Linear&& other) noexcept
    : sorted_(std::move(other.sorted_)),
      pending_(std::move(other.pending_)) {
  dirty_.store(other.dirty_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  other.dirty_.store(false, std::memory_order_relaxed);
}

Linear& Linear::operator=(Linear&& other) noexcept {
  if (this != &other) {
    sorted_ = std::move(other.sorted_);
    pending_ = std::move(other.pending_);
    dirty_.store(other.dirty_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.dirty_.store(false, std::memory_order_relaxed);
  }
  return *this;
}

Linear::Pending& Linear::pending() {
  if (!pending_) pending_ = std::make_unique<Pending>();
  return *pending_;
}

void Linear::add(VarId id, double c) {
  if (c == 0.0) return;
  // A term beyond every stored one with nothing pending extends the sorted
  // part directly, so ascending additions never go through the tail.
  const std::size_t waiting = pending_size();
  if (waiting == 0 && (sorted_.empty() || id > sorted_.back().idx)) {
    sorted_.push_back({id, c});
    return;
  }
  const bool may_be_stored = !sorted_.empty() && id <= sorted_.back().idx;
  if (may_be_stored && (waiting == 0 || (!pending_->bulk && sorted_.size() <= kSearchLimit))) {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id, by_idx);
    if (it != sorted_.end() && it->idx == id) {
      it->bias += c;
      return;
    }
  }
  Pending& tail = pending();
  tail.terms.push_back({id, c});
  dirty_.store(true, std::memory_order_relaxed);
  if (tail.terms.size() > std::max(kMinPending, sorted_.size())) merge_pending();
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
  if (pending_size() == 0 && extends_sorted(sorted_, terms)) {
    reserve_geometric(sorted_, terms.size());
    for (const OneVarTerm& t : terms) {
      if (t.bias != 0.0) sorted_.push_back(t);
    }
    return;
  }
  if (sorted_.empty() && pending_size() == 0) {
    add_to_empty(terms);
    return;
  }
  Pending& tail = pending();
  reserve_geometric(tail.terms, terms.size());
  const std::size_t before = tail.terms.size();
  for (const OneVarTerm& t : terms) {
    if (t.bias != 0.0) tail.terms.push_back(t);
  }
  if (tail.terms.size() == before) {
    if (before == 0) pending_.reset();  // only zeros: nothing waits
    return;
  }
  tail.bulk = true;
  dirty_.store(true, std::memory_order_relaxed);
  if (tail.terms.size() > std::max(kMinPending, sorted_.size())) merge_pending();
}

// What the merge of a pending tail into an empty sorted part gives (each id
// starts from its first addend and adds the others in order), written
// straight into the sorted part: a part built in one bulk addition then
// holds no tail and no slack.
void Linear::add_to_empty(std::span<const OneVarTerm> terms) {
  sorted_.reserve(terms.size());
  for (const OneVarTerm& t : terms) {
    if (t.bias != 0.0) sorted_.push_back(t);
  }
  sort_stably(sorted_);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < sorted_.size(); ++k) {
    if (kept > 0 && sorted_[kept - 1].idx == sorted_[k].idx) {
      sorted_[kept - 1].bias += sorted_[k].bias;
    } else {
      sorted_[kept++] = sorted_[k];
    }
  }
  sorted_.truncate(kept);
}

void Linear::reserve(std::size_t terms) {
  if (pending_size() == 0) sorted_.reserve(terms);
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
  if (pending_ && !pending_->terms.empty()) {
    std::vector<OneVarTerm>& tail = pending_->terms;
    // Stable over the runs and the tail alike: among equal ids, positions
    // follow the order of addition.
    detail::stable_sort_by_key(tail, term_key);
    Sorted merged;
    merged.reserve(sorted_.size() + tail.size());
    std::size_t s = 0;
    std::size_t p = 0;
    while (p < tail.size()) {
      const VarId id = tail[p].idx;
      while (s < sorted_.size() && sorted_[s].idx < id) merged.push_back(sorted_[s++]);
      OneVarTerm term{id, 0.0};
      if (s < sorted_.size() && sorted_[s].idx == id) {
        term.bias = sorted_[s++].bias;
      } else {
        term.bias = tail[p++].bias;
      }
      while (p < tail.size() && tail[p].idx == id) term.bias += tail[p++].bias;
      merged.push_back(term);
    }
    while (s < sorted_.size()) merged.push_back(sorted_[s++]);
    if (merged.capacity() != merged.size()) merged.shrink_to_fit();
    sorted_.swap(merged);
  }
  pending_.reset();
  dirty_.store(false, std::memory_order_release);
}

// The stored term, then each pending addend in order of addition: what the
// merge would store (a new term starts from its first addend).
std::optional<double> Linear::find_pending(VarId id) const {
  const OneVarTerm* t = find_term(sorted_, id);
  std::optional<double> value;
  if (t != nullptr) value = t->bias;
  if (!pending_) return value;
  detail::organize_runs(pending_->terms, pending_->run_ends, term_key);
  detail::for_each_in_runs(pending_->terms, pending_->run_ends, id, term_key, [&](const OneVarTerm& addend) {
    value = value ? *value + addend.bias : addend.bias;
  });
  return value;
}

double Linear::get(VarId id) const {
  if (dirty_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(detail::stripe_lock(this));
    if (dirty_.load(std::memory_order_relaxed)) return find_pending(id).value_or(0.0);
  }
  const OneVarTerm* t = find_term(sorted_, id);
  return t ? t->bias : 0.0;
}

bool Linear::contains(VarId id) const {
  if (dirty_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(detail::stripe_lock(this));
    if (dirty_.load(std::memory_order_relaxed)) return find_pending(id).has_value();
  }
  return find_term(sorted_, id) != nullptr;
}

std::span<const OneVarTerm> Linear::terms() const {
  normalize();
  return sorted_.span();
}

std::size_t Linear::size() const {
  normalize();
  return sorted_.size();
}

std::size_t Linear::stored_size_bound() const noexcept {
  return sorted_.size() + pending_size();
}

void Linear::clear() {
  Sorted().swap(sorted_);
  pending_.reset();
  dirty_.store(false, std::memory_order_relaxed);
}

void Linear::scale(double x) {
  merge_pending();
  for (OneVarTerm& t : sorted_) t.bias *= x;
}

void Linear::negate() {
  merge_pending();
  for (OneVarTerm& t : sorted_) t.bias = -t.bias;
}

void Linear::shrink_to_fit() {
  merge_pending();
  sorted_.shrink_to_fit();
}

// Under the stripe lock: a reader's merge may free the pending addends.
std::size_t Linear::memory_bytes() const {
  std::lock_guard<std::mutex> guard(detail::stripe_lock(this));
  std::size_t bytes = sorted_.heap_capacity() * sizeof(OneVarTerm);
  if (pending_) {
    bytes += sizeof(Pending) + pending_->terms.capacity() * sizeof(OneVarTerm) +
             pending_->run_ends.capacity() * sizeof(std::size_t);
  }
  return bytes;
}

}  // namespace qvm
