#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/pending_runs.hpp"
#include "core/radix_sort.hpp"
#include "core/stripe_lock.hpp"
#include "core/terms.hpp"
#include "error/internal_fault.hpp"

namespace qvm {

// Three arrays of compressed rows and one pointer for the rarely pending
// pairs (on 64-bit targets).
static_assert(sizeof(void*) != 8 || sizeof(Quadratic) <= 64);
namespace {

constexpr std::size_t kMinPending = 4096;
// As for linear terms: while pairs are pending, a large stored part is not
// searched and the addend joins the tail; a stored slot is updated in place
// while pairs are pending only when no bulk addition put pairs there (which
// may hold addends of stored slots).
constexpr std::size_t kSearchLimit = 16384;

bool by_idx(const OneVarTerm& t, VarId id) { return t.idx < id; }

inline std::uint64_t pair_key(const PairTerm& p) { return (std::uint64_t{p.row} << 32) | p.col; }

// Pending pairs usually arrive in order (decoders, bulk builders): checking
// is one pass, sorting several.
void sort_pairs(std::vector<PairTerm>& pairs) {
  const auto key = [](const PairTerm& p) { return pair_key(p); };
  const bool sorted = std::is_sorted(pairs.begin(), pairs.end(),
                                     [&](const PairTerm& a, const PairTerm& b) { return key(a) < key(b); });
  if (!sorted) detail::stable_sort_by_key(pairs, key);
}

template <typename Vec>
void release(Vec& v) {
  Vec().swap(v);
}

}  // namespace

double Neighborhood::get(VarId idx) const {
  auto it = std::lower_bound(terms_.begin(), terms_.end(), idx, by_idx);
  return it != terms_.end() && it->idx == idx ? it->bias : 0.0;
}

Quadratic::Quadratic(const Quadratic& other) {
  other.normalize();
  row_ids_ = other.row_ids_;
  row_starts_ = other.row_starts_;
  cols_ = other.cols_;
}

Quadratic& Quadratic::operator=(const Quadratic& other) {
  if (this != &other) {
    other.normalize();
    row_ids_ = other.row_ids_;
    row_starts_ = other.row_starts_;
    cols_ = other.cols_;
    pending_.reset();
    dirty_.store(false, std::memory_order_relaxed);
  }
  return *this;
}

Quadratic::Quadratic(Quadratic&& other) noexcept
    : row_ids_(std::move(other.row_ids_)),
      row_starts_(std::move(other.row_starts_)),
      cols_(std::move(other.cols_)),
      pending_(std::move(other.pending_)) {
  dirty_.store(other.dirty_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  other.clear();
}

Quadratic& Quadratic::operator=(Quadratic&& other) noexcept {
  if (this != &other) {
    row_ids_ = std::move(other.row_ids_);
    row_starts_ = std::move(other.row_starts_);
    cols_ = std::move(other.cols_);
    pending_ = std::move(other.pending_);
    dirty_.store(other.dirty_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.clear();
  }
  return *this;
}

Quadratic::Pending& Quadratic::pending() {
  if (!pending_) pending_ = std::make_unique<Pending>();
  return *pending_;
}

double* Quadratic::find_slot(VarId row, VarId col) { return const_cast<double*>(find_stored(row, col)); }

const double* Quadratic::find_stored(VarId row, VarId col) const {
  auto r = std::lower_bound(row_ids_.begin(), row_ids_.end(), row);
  if (r == row_ids_.end() || *r != row) return nullptr;
  const std::size_t i = static_cast<std::size_t>(r - row_ids_.begin());
  auto first = cols_.begin() + row_starts_[i];
  auto last = cols_.begin() + row_starts_[i + 1];
  auto t = std::lower_bound(first, last, col, by_idx);
  return t != last && t->idx == col ? &t->bias : nullptr;
}

// A pair beyond every stored one (in row, then column order) with nothing
// pending: a new last slot, written straight into the rows.
bool Quadratic::try_append(VarId row, VarId col, double c) {
  if (pending_size() != 0) return false;
  if (!row_ids_.empty()) {
    const VarId last_row = row_ids_.back();
    if (row < last_row || (row == last_row && col <= cols_.back().idx)) return false;
  }
  if (cols_.size() >= UINT32_MAX) internal_fault("too many quadratic terms");
  if (row_ids_.empty() || row != row_ids_.back()) {
    if (row_starts_.empty()) row_starts_.push_back(0);
    row_ids_.push_back(row);
    row_starts_.push_back(row_starts_.back());
  }
  cols_.push_back({col, 0.0 + c});
  ++row_starts_.back();
  return true;
}

void Quadratic::add(VarId i, VarId j, double c) {
  const VarId row = std::min(i, j);
  const VarId col = std::max(i, j);
  if (try_append(row, col, c)) return;
  if (pending_size() == 0 || (!pending_->bulk && cols_.size() <= kSearchLimit)) {
    if (double* slot = find_slot(row, col)) {
      *slot += c;
      return;
    }
  }
  Pending& tail = pending();
  tail.pairs.push_back({row, col, c});
  dirty_.store(true, std::memory_order_relaxed);
  if (tail.pairs.size() > std::max(kMinPending, cols_.size())) merge_pending();
}

// Pairs in strictly ascending order beyond every stored one are appended;
// others join the pending tail, merged under the rule of single additions,
// so repeated bulk additions to a large part do not copy it each time.
void Quadratic::add_pairs(std::span<const PairTerm> pairs) {
  std::size_t k = 0;
  while (k < pairs.size() && try_append(std::min(pairs[k].row, pairs[k].col),
                                        std::max(pairs[k].row, pairs[k].col), pairs[k].bias)) {
    ++k;
  }
  if (k == pairs.size()) return;
  Pending& tail = pending();
  tail.bulk = true;
  const std::size_t needed = tail.pairs.size() + (pairs.size() - k);
  if (needed > tail.pairs.capacity()) tail.pairs.reserve(std::max(needed, 2 * tail.pairs.capacity()));
  for (; k < pairs.size(); ++k) {
    const PairTerm& p = pairs[k];
    tail.pairs.push_back({std::min(p.row, p.col), std::max(p.row, p.col), p.bias});
  }
  dirty_.store(true, std::memory_order_relaxed);
  if (tail.pairs.size() > std::max(kMinPending, cols_.size())) merge_pending();
}

void Quadratic::add_row(VarId row, std::span<const OneVarTerm> neighbours) {
  if (neighbours.empty()) return;
  bool in_order = pending_size() == 0 && (row_ids_.empty() || row > row_ids_.back()) && neighbours[0].idx >= row;
  for (std::size_t k = 1; in_order && k < neighbours.size(); ++k) in_order = neighbours[k - 1].idx < neighbours[k].idx;
  if (!in_order) {
    for (const OneVarTerm& n : neighbours) add(row, n.idx, n.bias);
    return;
  }
  if (cols_.size() + neighbours.size() >= UINT32_MAX) internal_fault("too many quadratic terms");
  if (row_starts_.empty()) row_starts_.push_back(0);
  row_ids_.push_back(row);
  // A slot starts at 0.0 and gets its addend, as add() does, which only
  // changes -0.0 (to 0.0); without one the row is copied as it is.
  const bool negative_zero =
      std::any_of(neighbours.begin(), neighbours.end(), [](const OneVarTerm& n) { return n.bias == 0.0 && std::signbit(n.bias); });
  if (!negative_zero) {
    cols_.insert(cols_.end(), neighbours.data(), neighbours.data() + neighbours.size());
  } else {
    cols_.reserve(cols_.size() + neighbours.size());
    for (const OneVarTerm& n : neighbours) cols_.push_back(OneVarTerm{n.idx, 0.0 + n.bias});
  }
  row_starts_.push_back(static_cast<std::uint32_t>(cols_.size()));
}

std::size_t Quadratic::open_row(VarId row, std::size_t max_neighbours) {
  if (pending_size() != 0 || (!row_ids_.empty() && row <= row_ids_.back())) {
    internal_fault("quadratic row appended out of order");
  }
  const std::size_t start = cols_.size();
  cols_.resize_unwritten(start + max_neighbours);
  return start;
}

void Quadratic::close_row(VarId row, std::size_t start, std::size_t max_neighbours, std::size_t count) {
  if (count > max_neighbours) {
    cols_.truncate(start);
    internal_fault("quadratic row written beyond its room");
  }
  cols_.truncate(start + count);
  if (count == 0) return;
  if (cols_.size() >= UINT32_MAX) {
    cols_.truncate(start);
    internal_fault("too many quadratic terms");
  }
  if (row_starts_.empty()) row_starts_.push_back(0);
  row_ids_.push_back(row);
  row_starts_.push_back(static_cast<std::uint32_t>(cols_.size()));
}

void Quadratic::reserve(std::size_t rows, std::size_t pairs) {
  row_ids_.reserve(row_ids_.size() + rows);
  row_starts_.reserve(std::max<std::size_t>(row_starts_.size(), 1) + rows);
  cols_.reserve(cols_.size() + pairs);
}

double& Quadratic::entry(VarId i, VarId j) {
  const VarId row = std::min(i, j);
  const VarId col = std::max(i, j);
  merge_pending();
  if (double* slot = find_slot(row, col)) return *slot;
  pending().pairs.push_back({row, col, 0.0});
  merge_pending();
  double* slot = find_slot(row, col);
  if (slot == nullptr) internal_fault("quadratic slot missing after insertion");
  return *slot;
}

void Quadratic::normalize() const {
  if (!dirty_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(detail::stripe_lock(this));
  if (!dirty_.load(std::memory_order_relaxed)) return;
  merge_pending();
}

// Merges the sorted pending pairs into the compressed rows. A stored slot
// gets each pending addend in order; a new slot starts at 0.0 and then does
// the same, which is exactly what a sequence of slot inserts would give. The
// arrays are rebuilt at their exact size.
void Quadratic::merge_pending() const {
  if (pending_ && !pending_->pairs.empty()) {
    std::vector<PairTerm>& tail = pending_->pairs;
    sort_pairs(tail);
    CompactVector<VarId> ids;
    CompactVector<std::uint32_t> starts;
    CompactVector<OneVarTerm> cols;
    ids.reserve(row_ids_.size() + tail.size());
    starts.reserve(row_ids_.size() + tail.size() + 1);
    cols.reserve(cols_.size() + tail.size());
    auto start_row = [&](VarId id) {
      ids.push_back(id);
      if (cols.size() > UINT32_MAX) internal_fault("too many quadratic terms");
      starts.push_back(static_cast<std::uint32_t>(cols.size()));
    };
    auto copy_row = [&](std::size_t r) {
      start_row(row_ids_[r]);
      cols.insert(cols.end(), cols_.begin() + row_starts_[r], cols_.begin() + row_starts_[r + 1]);
    };
    std::size_t r = 0;
    std::size_t p = 0;
    while (p < tail.size()) {
      const VarId row = tail[p].row;
      while (r < row_ids_.size() && row_ids_[r] < row) copy_row(r++);
      std::size_t s = 0, s_end = 0;
      if (r < row_ids_.size() && row_ids_[r] == row) {
        s = row_starts_[r];
        s_end = row_starts_[r + 1];
        ++r;
      }
      start_row(row);
      while (p < tail.size() && tail[p].row == row) {
        const VarId col = tail[p].col;
        while (s < s_end && cols_[s].idx < col) cols.push_back(cols_[s++]);
        double bias = 0.0;
        if (s < s_end && cols_[s].idx == col) bias = cols_[s++].bias;
        while (p < tail.size() && tail[p].row == row && tail[p].col == col)
          bias += tail[p++].bias;
        cols.push_back({col, bias});
      }
      while (s < s_end) cols.push_back(cols_[s++]);
    }
    while (r < row_ids_.size()) copy_row(r++);
    if (cols.size() > UINT32_MAX) internal_fault("too many quadratic terms");
    starts.push_back(static_cast<std::uint32_t>(cols.size()));
    ids.shrink_to_fit();
    starts.shrink_to_fit();
    cols.shrink_to_fit();
    row_ids_.swap(ids);
    row_starts_.swap(starts);
    cols_.swap(cols);
  }
  pending_.reset();
  dirty_.store(false, std::memory_order_release);
}

// A new slot starts at 0.0 and then takes each addend, as the merge does.
double Quadratic::find_pending(VarId row, VarId col) const {
  const double* slot = find_stored(row, col);
  double value = slot != nullptr ? *slot : 0.0;
  if (!pending_) return value;
  detail::organize_runs(pending_->pairs, pending_->run_ends, pair_key);
  const std::uint64_t key = (std::uint64_t{row} << 32) | col;
  detail::for_each_in_runs(pending_->pairs, pending_->run_ends, key, pair_key,
                           [&](const PairTerm& p) { value += p.bias; });
  return value;
}

double Quadratic::get(VarId i, VarId j) const {
  const VarId row = std::min(i, j);
  const VarId col = std::max(i, j);
  if (dirty_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(detail::stripe_lock(this));
    if (dirty_.load(std::memory_order_relaxed)) return find_pending(row, col);
  }
  const double* slot = find_stored(row, col);
  return slot != nullptr ? *slot : 0.0;
}

QuadraticRows Quadratic::rows() const {
  normalize();
  return QuadraticRows(row_ids_.span(), row_starts_.span(), cols_.span());
}

std::size_t Quadratic::num_rows() const {
  normalize();
  return row_ids_.size();
}

std::size_t Quadratic::num_pairs() const {
  normalize();
  return cols_.size();
}

std::size_t Quadratic::stored_pairs_bound() const noexcept { return cols_.size() + pending_size(); }

void Quadratic::clear() {
  release(row_ids_);
  release(row_starts_);
  release(cols_);
  pending_.reset();
  dirty_.store(false, std::memory_order_relaxed);
}

void Quadratic::scale(double x) {
  merge_pending();
  for (OneVarTerm& t : cols_) t.bias *= x;
}

void Quadratic::negate() {
  merge_pending();
  for (OneVarTerm& t : cols_) t.bias = -t.bias;
}

void Quadratic::shrink_to_fit() {
  merge_pending();
  row_ids_.shrink_to_fit();
  row_starts_.shrink_to_fit();
  cols_.shrink_to_fit();
}

// Under the stripe lock: a reader's merge may replace the arrays and free
// the pending pairs.
std::size_t Quadratic::memory_bytes() const {
  std::lock_guard<std::mutex> guard(detail::stripe_lock(this));
  std::size_t bytes = row_ids_.capacity() * sizeof(VarId) + row_starts_.capacity() * sizeof(std::uint32_t) +
                      cols_.capacity() * sizeof(OneVarTerm);
  if (pending_) {
    bytes += sizeof(Pending) + pending_->pairs.capacity() * sizeof(PairTerm) +
             pending_->run_ends.capacity() * sizeof(std::size_t);
  }
  return bytes;
}

}  // namespace qvm
