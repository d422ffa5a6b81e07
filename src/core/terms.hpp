// Term containers of an expression.
//
// Linear and Quadratic keep their terms sorted by id. Adding a term that is
// not yet stored appends it to a pending list; the list is sorted and merged
// (duplicates summed in insertion order, so the result equals a sequence of
// sorted inserts) before a read of the whole part, or once it outgrows the
// sorted part. A read of one coefficient does not merge: it keeps the
// pending list as sorted runs (see pending_runs.hpp) and adds up the stored
// term and its pending addends in the same order. Reads are const and may
// run in two readers at once: while anything is pending they work under a
// lock of their own, guarded by a flag.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/compact_vector.hpp"
#include "core/environment.hpp"

namespace qvm {

// One variable with its coefficient: element of Linear and Neighborhood.
struct OneVarTerm {
  VarId idx;
  double bias;
};
static_assert(sizeof(OneVarTerm) == 16);

// A quadratic pair with its coefficient (either order of ids).
struct PairTerm {
  VarId row;
  VarId col;
  double bias;
};
static_assert(sizeof(PairTerm) == 16);

class Linear {
 public:
  Linear() = default;
  Linear(const Linear& other);
  Linear& operator=(const Linear& other);
  Linear(Linear&& other) noexcept;
  Linear& operator=(Linear&& other) noexcept;
  ~Linear() = default;

  // Adds c to the coefficient of id. A c equal to 0.0 (either sign) does
  // nothing; a sum of 0.0 stays stored; NaN is merged.
  void add(VarId id, double c);
  // Bulk form: the same result as add() of each term in order, without a
  // search per term (ascending terms are appended, others sorted in bulk).
  void add_terms(std::span<const OneVarTerm> terms);
  // Room for `terms` stored terms in all, so that adding that many in
  // ascending order allocates once (a hint: other orders stay correct).
  void reserve(std::size_t terms);

  // The coefficient, or 0.0.
  double get(VarId id) const;
  bool contains(VarId id) const;
  // The terms in strictly ascending id order.
  std::span<const OneVarTerm> terms() const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // At least size(), without merging the pending tail: for choosing between
  // adding term by term and adding in bulk on a target that is being built.
  std::size_t stored_size_bound() const noexcept;

  void clear();
  void scale(double x);  // every coefficient times x (no zero rule here)
  void negate();

  void shrink_to_fit();
  std::size_t memory_bytes() const;

 private:
  void normalize() const;
  void merge_pending() const;
  // The coefficient from the sorted part and the pending runs, or nothing;
  // the caller holds the stripe lock.
  std::optional<double> find_pending(VarId id) const;

  // Sorts terms added to an empty part into the sorted part at once.
  void add_to_empty(std::span<const OneVarTerm> terms);

  // Addends waiting to be merged, allocated only while some wait: most
  // expressions never have any, and this keeps a Linear small.
  struct Pending {
    std::vector<OneVarTerm> terms;
    std::vector<std::size_t> run_ends;  // sorted runs at the front of terms
    // The tail may hold addends of stored ids (see Linear::add).
    bool bulk = false;
  };
  std::size_t pending_size() const noexcept { return pending_ ? pending_->terms.size() : 0; }
  // The pending addends, allocated when missing.
  Pending& pending();

  // The sorted part keeps one term inline, without an allocation: most
  // expressions built one operator at a time have one term. Readers that
  // find dirty_ set work under the stripe lock, where a merge may free
  // pending_ and replace sorted_.
  using Sorted = CompactVector<OneVarTerm, 1>;
  mutable Sorted sorted_;
  mutable std::unique_ptr<Pending> pending_;
  mutable std::atomic<bool> dirty_{false};
};

// One row of the quadratic adjacency (a view into the Quadratic): neighbours
// in strictly ascending order, each at least the row id.
class Neighborhood {
 public:
  Neighborhood() = default;
  explicit Neighborhood(std::span<const OneVarTerm> terms) : terms_(terms) {}

  std::span<const OneVarTerm> terms() const { return terms_; }
  auto begin() const { return terms_.begin(); }
  auto end() const { return terms_.end(); }
  std::size_t size() const { return terms_.size(); }
  bool empty() const { return terms_.empty(); }
  // The coefficient of a neighbour, or 0.0.
  double get(VarId idx) const;

 private:
  std::span<const OneVarTerm> terms_;
};

// One row: its id and its neighbourhood (a view, valid while the Quadratic
// is not changed).
struct TwoVarTerm {
  VarId idx;
  Neighborhood neighborhood;
};

class Quadratic;

// The rows of a Quadratic in ascending order, as TwoVarTerm values.
class QuadraticRows {
 public:
  class iterator {
   public:
    using value_type = TwoVarTerm;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const QuadraticRows* rows, std::size_t pos) : rows_(rows), pos_(pos) {}
    TwoVarTerm operator*() const { return (*rows_)[pos_]; }
    iterator& operator++() {
      ++pos_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++pos_;
      return old;
    }
    bool operator==(const iterator& o) const { return pos_ == o.pos_; }

   private:
    const QuadraticRows* rows_ = nullptr;
    std::size_t pos_ = 0;
  };

  QuadraticRows(std::span<const VarId> ids, std::span<const std::uint32_t> starts,
                std::span<const OneVarTerm> cols)
      : ids_(ids), starts_(starts), cols_(cols) {}

  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  TwoVarTerm operator[](std::size_t i) const {
    return TwoVarTerm{ids_[i], Neighborhood(cols_.subspan(starts_[i], starts_[i + 1] - starts_[i]))};
  }
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, ids_.size()); }

 private:
  std::span<const VarId> ids_;
  std::span<const std::uint32_t> starts_;  // size() + 1 entries
  std::span<const OneVarTerm> cols_;
};

// Pairs i, j stored once, in row min(i, j) under neighbour max(i, j); laid
// out as compressed rows (row ids, row starts, one array of neighbours).
class Quadratic {
 public:
  Quadratic() = default;
  Quadratic(const Quadratic& other);
  Quadratic& operator=(const Quadratic& other);
  Quadratic(Quadratic&& other) noexcept;
  Quadratic& operator=(Quadratic&& other) noexcept;
  ~Quadratic() = default;

  // slot(i, j) += c; a missing slot is created with 0.0 first (so this
  // stores the pair even for c == 0.0).
  void add(VarId i, VarId j, double c);
  // Bulk form of add(): the same result, without a search per pair.
  void add_pairs(std::span<const PairTerm> pairs);
  // Adds the pairs (row, n.idx) with the coefficients n.bias, the same as
  // add() of each in order. A row beyond every stored one whose neighbours
  // ascend strictly from the row on (dense translators build rows in this
  // order) is copied in as a whole.
  void add_row(VarId row, std::span<const OneVarTerm> neighbours);
  // Appends a row beyond every stored one, written in place: write(room)
  // stores at most `max_neighbours` neighbours at room[0], room[1], ... and
  // returns how many. The neighbours must ascend strictly from above `row`
  // and no coefficient may be -0.0 (dense translators skip zeros); then the
  // result equals add() of each pair in order, without a copy of the row.
  // Nothing is pending and `row` is beyond every stored row, or this is an
  // internal fault. When write throws, nothing is added.
  template <typename Write>
  void append_row(VarId row, std::size_t max_neighbours, Write&& write) {
    const std::size_t start = open_row(row, max_neighbours);
    std::size_t count = 0;
    try {
      count = write(cols_.data() + start);
    } catch (...) {
      cols_.truncate(start);
      throw;
    }
    close_row(row, start, max_neighbours, count);
  }
  // Room for `pairs` more pairs over at most `rows` more rows, so that pairs
  // added in ascending order (decoders) are written in place without growing
  // the arrays step by step. Changes no content.
  void reserve(std::size_t rows, std::size_t pairs);
  // The coefficient slot, created with 0.0 when missing; valid until the
  // next change. Prefer add().
  double& entry(VarId i, VarId j);

  // The coefficient of the pair in either order, or 0.0.
  double get(VarId i, VarId j) const;
  // Rows in ascending order; every stored row has at least one neighbour.
  QuadraticRows rows() const;
  std::size_t num_rows() const;
  std::size_t num_pairs() const;
  bool empty() const { return num_pairs() == 0; }
  // At least num_pairs(), without merging the pending pairs.
  std::size_t stored_pairs_bound() const noexcept;

  void clear();
  void scale(double x);
  void negate();

  void shrink_to_fit();
  std::size_t memory_bytes() const;

  // Calls f(row, col, bias) for every stored pair, rows then neighbours
  // ascending.
  template <typename F>
  void for_each(F&& f) const {
    normalize();
    for (std::size_t r = 0; r < row_ids_.size(); ++r) {
      for (std::uint32_t k = row_starts_[r]; k < row_starts_[r + 1]; ++k)
        f(row_ids_[r], cols_[k].idx, cols_[k].bias);
    }
  }

 private:
  void normalize() const;
  void merge_pending() const;
  // The stored slot plus the pending addends of the pair; the caller holds
  // the stripe lock.
  double find_pending(VarId row, VarId col) const;
  const double* find_stored(VarId row, VarId col) const;
  double* find_slot(VarId row, VarId col);
  bool try_append(VarId row, VarId col, double c);
  // append_row: room for the row at the end of cols_ (its start returned),
  // then the row kept with its first `count` neighbours.
  std::size_t open_row(VarId row, std::size_t max_neighbours);
  void close_row(VarId row, std::size_t start, std::size_t max_neighbours, std::size_t count);

  mutable CompactVector<VarId> row_ids_;
  mutable CompactVector<std::uint32_t> row_starts_;  // row_ids_.size() + 1 entries once non-empty
  // Rows are appended in place (append_row): its room is left unwritten.
  mutable CompactVector<OneVarTerm> cols_;
  // Pairs waiting to be merged, allocated only while some wait. Readers
  // that find dirty_ set work under the stripe lock, where a merge may
  // free them.
  struct Pending {
    std::vector<PairTerm> pairs;  // row <= col already
    std::vector<std::size_t> run_ends;  // sorted runs at the front of pairs
    // The pairs may hold addends of stored slots (see Quadratic::add).
    bool bulk = false;
  };
  std::size_t pending_size() const noexcept { return pending_ ? pending_->pairs.size() : 0; }
  // The pending pairs, allocated when missing.
  Pending& pending();
  mutable std::unique_ptr<Pending> pending_;
  mutable std::atomic<bool> dirty_{false};
};

// Terms of three or more factors, keyed by their sorted id lists and walked
// in ascending (lexicographic) order of those lists.
class HigherOrder {
 public:
  using Key = std::vector<VarId>;
  using Map = std::map<Key, double>;

  // The coefficient under the key of the ids (any order), or 0.0.
  double get_by_ids(std::span<const VarId> ids) const;
  // The slot under the key of the ids, inserted with 0.0 when missing.
  double& entry_by_ids(std::span<const VarId> ids);
  // entry_by_ids(ids) += c.
  void add(std::span<const VarId> ids, double c);

  const Map& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  void clear() { entries_.clear(); }
  // Multiplies every coefficient; a factor equal to 0.0 empties the part.
  void scale(double x);
  void negate();

  // True when some coefficient compares unequal to 0.0 (NaN counts).
  bool any_nonzero() const;
  // The largest number of ids of any key (0 when empty).
  std::size_t max_order() const;

  // Every key of either part has equal coefficients in both (missing = 0.0).
  static bool values_equal(const HigherOrder& a, const HigherOrder& b);

 private:
  Map entries_;
};

// The ids sorted ascending, repeats kept.
std::vector<VarId> sorted_ids(std::span<const VarId> ids);

}  // namespace qvm
