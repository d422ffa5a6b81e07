/*
 * Writes an Expression as the layout-0 SerExpression message and reads layout-0 or layout-1
 * messages back into an Expression over an environment the caller supplies. Writing first builds a
 * record with from_expression, which finds the id set for `active`, the variable count and the
 * lengths of the dense lists; write then walks the expression again for each field, and both
 * encode and seal go through that record. Reading goes through parse, which gathers the raw field
 * lists into a StoredExpression, and then decode, which turns the linear lists into terms and
 * passes everything as spans to build_expression.
 */
#include "serializer/expression_codec.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "error/model_error.hpp"
#include "serializer/dense_linear_lists.hpp"
#include "serializer/expression_parts.hpp"
#include "serializer/term_ids.hpp"
#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/reader.hpp"

namespace qvm {
namespace {

using wire::Writer;

constexpr std::string_view kMessage = "SerExpression";

// ---- reading ----

struct StoredExpression {
  // Layout 1 may take `linear_values` as the sparse form's values, whatever
  // the flags: no coefficient is settled by its flag there.
  explicit StoredExpression(int layout)
      : dense(layout == 0 ? CoefficientUse::UnderFlags : CoefficientUse::AlsoWithoutFlags) {}

  DenseLinearLists dense;  // `active` and `linear`
  double offset = 0.0;
  // quad_size and ho_size are stored counts: decode passes them on unchanged, and a zero one
  // leaves that part out of the built expression whatever its lists hold.
  std::uint32_t quad_size = 0;
  std::vector<std::uint32_t> quad_rows, quad_neighbors, quad_lens;
  std::vector<double> quad_values;
  std::uint32_t ho_size = 0;
  std::vector<double> ho_values;
  std::vector<std::uint32_t> ho_indices, ho_lens;
  std::vector<std::uint32_t> linear_indices;  // layout 1
  // Only a layout-1 message with is_new true is read in the sparse form; layout 0 never sets it,
  // because field 19 is skipped there.
  bool is_new = false;                        // layout 1
};

// Checks no field against another; that is left to build_expression. num_variables is read and
// dropped, since the reader decides membership from the ids themselves.
StoredExpression parse(ByteView bytes, int layout) {
  StoredExpression s(layout);
  wire::decode_message(bytes, kMessage, [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          (void)r.read_uint32("num_variables");
          break;
        case 2:
          s.dense.read_active(r);
          break;
        case 3:
          s.offset = r.read_double("offset");
          break;
        case 4:
          s.dense.read_linear(r, layout == 0 ? "linear" : "linear_values");
          break;
        case 5:
          s.quad_size = r.read_uint32("quad_size");
          break;
        case 6:
          r.read_repeated("quad_neighborhood_indices", s.quad_rows);
          break;
        case 7:
          r.read_repeated("quad_neighborhoods", s.quad_neighbors);
          break;
        case 8:
          r.read_repeated("quad_neighborhoods_values", s.quad_values);
          break;
        case 9:
          r.read_repeated("quad_neighborhoods_len", s.quad_lens);
          break;
        case 10:
          s.ho_size = r.read_uint32("ho_size");
          break;
        case 11:
          r.read_repeated("ho_values", s.ho_values);
          break;
        case 12:
          r.read_repeated("ho_indices", s.ho_indices);
          break;
        case 13:
          r.read_repeated("ho_lens", s.ho_lens);
          break;
        case 14:
          // Fields 14 and 19 exist only in layout 1; a layout-0 reader skips them like unknown
          // fields, so is_new stays false and the dense form is used.
          if (layout != 1) {
            r.skip();
            break;
          }
          r.read_repeated("linear_indices", s.linear_indices);
          break;
        case 19:
          if (layout != 1) {
            r.skip();
            break;
          }
          s.is_new = r.read_bool("is_new");
          break;
        default:
          r.skip();
      }
    }
  });
  return s;
}

Expression decode(ByteView bytes, const ArcEnv& env, int layout, EnvMembership& membership) {
  const StoredExpression s = parse(bytes, layout);
  // A layout-1 message with is_new false still uses the dense lists; its field 4 is then reported
  // as "linear_values".
  const bool sparse = layout == 1 && s.is_new;
  ExpressionParts parts;
  // Sparse form (layout 1, is_new): (id, coefficient) pairs, repeats summed;
  // otherwise the dense lists.
  std::vector<OneVarTerm> linear;
  if (sparse) {
    s.dense.append_sparse_terms(s.linear_indices, linear);
  } else {
    // The returned position, if any, is the first dense entry past the 32-bit id range that holds
    // a term; build_expression refuses it only after checking the terms before it.
    parts.linear_past_ids = s.dense.append_terms(linear);
  }
  parts.offset = s.offset;
  parts.linear = linear;
  // This is only the field name that an error for a linear id reports.
  parts.linear_field = sparse ? "linear_indices" : layout == 0 ? "linear" : "linear_values";
  parts.quad_size = s.quad_size;
  parts.quad_rows = s.quad_rows;
  parts.quad_neighbors = s.quad_neighbors;
  parts.quad_values = s.quad_values;
  parts.quad_lens = s.quad_lens;
  parts.ho_size = s.ho_size;
  parts.ho_values = s.ho_values;
  parts.ho_indices = s.ho_indices;
  parts.ho_lens = s.ho_lens;
  // The spans in `parts` point into `s` and `linear`, which are locals here, so the expression
  // must be built before this function returns.
  return build_expression(parts, env, membership);
}

}  // namespace

namespace {

// The stored flag of each term id: true unless the variable is an
// InvertedBinary one without a linear term. Returns the number of distinct
// variables that are not InvertedBinary.
std::uint32_t keep_active_ids(const Expression& e, TermIds& ids) {
  const std::span<const OneVarTerm> linear = e.linear().terms();
  // This is a binary search, so it relies on the linear terms ascending by id.
  const auto has_linear = [&linear](VarId id) {
    const auto it = std::lower_bound(linear.begin(), linear.end(), id,
                                     [](const OneVarTerm& t, VarId v) { return t.idx < v; });
    return it != linear.end() && it->idx == id;
  };
  std::vector<VarId> dropped;  // InvertedBinary ids without a linear term; normally none
  std::uint32_t count = 0;
  {
    // The read lock is held only for the type lookups; the id set is edited after it is released.
    const auto env = e.env().read();
    const auto visit = [&](VarId id) {
      const std::optional<VarData> data = env->find(id);
      if (!data) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
      if (data->vtype != Vtype::InvertedBinary) {
        ++count;
      } else if (!has_linear(id)) {
        dropped.push_back(id);
      }
    };
    // Dense sets scan every mark up to n; sorted sets visit only their ids. Both visit in
    // ascending order, so `dropped` ascends too.
    if (ids.dense()) {
      for (std::uint64_t id = 0; id < ids.n; ++id) {
        if (ids.marks[id] != 0) visit(static_cast<VarId>(id));
      }
    } else {
      for (VarId id : ids.sorted) visit(id);
    }
  }
  // Example: ids {1, 4, 7}, where 4 is InvertedBinary with no linear term and 7 is InvertedBinary
  // with one, gives count 1 and leaves {1, 7}.
  if (dropped.empty()) return count;
  if (ids.dense()) {
    // In the dense form, clearing a mark removes the id; the marks vector keeps its length, and
    // end_of trims the trailing zeros later.
    for (VarId id : dropped) ids.marks[id] = 0;
  } else {
    // Both lists ascend.
    std::vector<VarId> kept;
    kept.reserve(ids.sorted.size() - dropped.size());
    std::set_difference(ids.sorted.begin(), ids.sorted.end(), dropped.begin(), dropped.end(),
                        std::back_inserter(kept));
    ids.sorted = std::move(kept);
  }
  // `distinct` has to follow the set, since each dropped id was one of its members.
  ids.distinct -= dropped.size();
  return count;
}

// The highest id of the set plus one; 0 for an empty set.
std::uint64_t end_of(const TermIds& ids) {
  // Example: the sorted set {2, 9} gives 10.
  if (!ids.dense()) return ids.sorted.empty() ? 0 : static_cast<std::uint64_t>(ids.sorted.back()) + 1;
  std::uint64_t n = ids.marks.size();
  while (n != 0 && ids.marks[n - 1] == 0) --n;
  return n;
}

}  // namespace

SerExpression SerExpression::from_expression(const Expression& e) {
  SerExpression s;
  s.expression = &e;
  s.active = term_ids(e);
  // keep_active_ids must run before end_of: ids {1, 4} with 4 dropped give active_len 2, not 5.
  s.num_variables = keep_active_ids(e, s.active);
  s.active_len = end_of(s.active);
  const std::span<const OneVarTerm> linear = e.linear().terms();
  // The last term has the highest id only because terms ascend by id; with no linear terms
  // linear_len stays 0 and field 4 holds nothing.
  if (!linear.empty()) s.linear_len = static_cast<std::uint64_t>(linear.back().idx) + 1;
  if (e.quadratic()) {
    // This count gives field 8 its size before its values are walked.
    for (const TwoVarTerm row : e.quadratic()->rows()) s.quad_pairs += row.neighborhood.size();
  }
  return s;
}

void SerExpression::write(Writer& w) const {
  const Expression& e = *expression;
  w.uint32(1, num_variables);
  // Dense: the marks are written up to active_len. Sorted: true at each listed id and false
  // between, up to the same length.
  if (active.dense()) {
    w.packed_bool(2, std::span<const std::uint8_t>(active.marks).first(active_len));
  } else {
    w.packed_bool_at(2, active_len, active.sorted);
  }
  w.float64(3, e.offset());
  // Each bias goes at the position of its id and the gaps are 0.0, up to linear_len entries.
  w.packed_double_at(
      4, linear_len, e.linear().terms(), [](const OneVarTerm& t) { return t.idx; },
      [](const OneVarTerm& t) { return t.bias; });
  if (const auto& q = e.quadratic()) {
    // Rows without neighbours are counted in quad_size but not written.
    const QuadraticRows rows = q->rows();
    // Example: row 0 with neighbour 1 at 2.0 and row 3 with no neighbours write quad_size 2, field
    // 6 [0], field 7 [1], field 8 [2.0] and field 9 [1].
    w.uint32(5, static_cast<std::uint32_t>(q->num_rows()));
    // Fields 6 and 9 skip the same empty rows, so they stay parallel; fields 7 and 8 are the
    // neighbours of all rows laid end to end.
    w.packed_varints_of(6, [&rows](auto emit) {
      for (const TwoVarTerm row : rows) {
        if (!row.neighborhood.empty()) emit(row.idx);
      }
    });
    w.packed_varints_of(7, [&rows](auto emit) {
      for (const TwoVarTerm row : rows) {
        for (const OneVarTerm& t : row.neighborhood) emit(t.idx);
      }
    });
    w.packed_doubles_of(8, quad_pairs, [&rows](auto emit) {
      for (const TwoVarTerm row : rows) {
        for (const OneVarTerm& t : row.neighborhood) emit(t.bias);
      }
    });
    w.packed_varints_of(9, [&rows](auto emit) {
      for (const TwoVarTerm row : rows) {
        if (!row.neighborhood.empty()) emit(row.neighborhood.size());
      }
    });
  }
  if (const auto& ho = e.higher_order()) {
    const HigherOrder::Map& entries = ho->entries();  // ascending keys
    // Example: keys {0,2,5} at 1.5 and {1,2,3} at 2.0 write 11 [1.5, 2.0], 12 [0,2,5,1,2,3] and 13
    // [3, 3].
    w.uint32(10, static_cast<std::uint32_t>(ho->size()));
    w.packed_doubles_of(11, entries.size(), [&entries](auto emit) {
      for (const auto& [key, value] : entries) emit(value);
    });
    w.packed_varints_of(12, [&entries](auto emit) {
      for (const auto& [key, value] : entries) {
        for (VarId id : key) emit(id);
      }
    });
    w.packed_varints_of(13, [&entries](auto emit) {
      for (const auto& [key, value] : entries) emit(key.size());
    });
  }
}

Bytes SerExpression::encode() const {
  return wire::encode_message([this](Writer& w) { write(w); });
}

// from_expression runs once here, taking the environment's read lock once, however often the
// writer calls back.
SealedBlob SerExpression::seal(const Expression& e, bool compress, std::optional<std::int32_t> level) {
  const SerExpression record = from_expression(e);
  return seal_message([&record](Writer& w) { record.write(w); }, compress, level, 0);
}

// Any version other than V1 reads layout 0.
Expression SerExpression::decode_versioned(ByteView bytes, PayloadVersion version, const ArcEnv& env) {
  return version == PayloadVersion::V1 ? decode_v1(bytes, env) : decode_v0(bytes, env);
}

// Each one-shot decode gets its own membership check; the three-argument overload lets callers
// share one.
Expression SerExpression::decode_v0(ByteView bytes, const ArcEnv& env) {
  EnvMembership membership(env);
  return decode(bytes, env, 0, membership);
}

Expression SerExpression::decode_v1(ByteView bytes, const ArcEnv& env) {
  EnvMembership membership(env);
  return decode(bytes, env, 1, membership);
}

Expression SerExpression::decode_v0(ByteView bytes, const ArcEnv& env, EnvMembership& membership) {
  return decode(bytes, env, 0, membership);
}

}  // namespace qvm
