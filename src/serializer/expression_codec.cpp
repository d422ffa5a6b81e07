#include "serializer/expression_codec.hpp"

#include <algorithm>
#include <string>

#include "error/model_error.hpp"
#include "serializer/term_ids.hpp"
#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/reader.hpp"

namespace qvm {
namespace {

using wire::Writer;

constexpr std::string_view kMessage = "SerExpression";

[[noreturn]] void fail(std::string_view field, const std::string& text) {
  throw wire::decoding_error(kMessage, field, text);
}

// ---- reading ----

struct StoredExpression {
  std::vector<bool> active;
  double offset = 0.0;
  std::vector<double> linear;
  std::uint32_t quad_size = 0;
  std::vector<std::uint32_t> quad_rows, quad_neighbors, quad_lens;
  std::vector<double> quad_values;
  std::uint32_t ho_size = 0;
  std::vector<double> ho_values;
  std::vector<std::uint32_t> ho_indices, ho_lens;
  std::vector<std::uint32_t> linear_indices;  // layout 1
  bool is_new = false;                        // layout 1
};

StoredExpression parse(ByteView bytes, int layout) {
  StoredExpression s;
  wire::decode_message(bytes, kMessage, [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          (void)r.read_uint32("num_variables");
          break;
        case 2:
          r.read_repeated("active", s.active);
          break;
        case 3:
          s.offset = r.read_double("offset");
          break;
        case 4:
          r.read_repeated(layout == 0 ? "linear" : "linear_values", s.linear);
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

void check_member(EnvMembership& membership, VarId id, std::string_view field) {
  if (!membership.contains(id)) fail(field, "variable " + std::to_string(id) + " is not in the environment");
}

// Dense form: the entries under a true active flag (a 0.0 adds nothing).
void read_dense_linear(const StoredExpression& s, Expression& e, EnvMembership& membership,
                       std::string_view field) {
  const std::size_t n = std::min(s.active.size(), s.linear.size());
  std::vector<OneVarTerm> terms;
  for (std::size_t i = 0; i < n; ++i) {
    if (!s.active[i] || s.linear[i] == 0.0) continue;
    const auto id = static_cast<VarId>(i);
    check_member(membership, id, field);
    terms.push_back({id, s.linear[i]});
  }
  e.add_linear_terms(terms);
}

// Sparse form (layout 1, is_new): (id, coefficient) pairs, repeats summed.
void read_sparse_linear(const StoredExpression& s, Expression& e, EnvMembership& membership) {
  const std::size_t n = std::min(s.linear_indices.size(), s.linear.size());
  std::vector<OneVarTerm> terms;
  terms.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (s.linear[i] == 0.0) continue;
    check_member(membership, s.linear_indices[i], "linear_indices");
    terms.push_back({s.linear_indices[i], s.linear[i]});
  }
  e.add_linear_terms(terms);
}

// Pairs go straight into the quadratic part: stored rows and neighbours
// ascend, so each is appended in place (others are merged as add() does).
void read_quadratic(const StoredExpression& s, Expression& e, EnvMembership& membership) {
  if (s.quad_size == 0) return;
  e.make_quadratic_present();
  const std::size_t rows = std::min(s.quad_rows.size(), s.quad_lens.size());
  const std::size_t available = std::min(s.quad_neighbors.size(), s.quad_values.size());
  e.reserve_quadratic(rows, available);
  std::size_t cursor = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t count = s.quad_lens[r];
    if (count > available - cursor) {
      fail("quad_neighborhoods_len", "row length runs past the end of quad_neighborhoods");
    }
    const VarId row = s.quad_rows[r];
    bool row_checked = false;
    for (std::size_t k = cursor; k < cursor + count; ++k) {
      if (s.quad_values[k] == 0.0) continue;
      if (!row_checked) {
        check_member(membership, row, "quad_neighborhood_indices");
        row_checked = true;
      }
      check_member(membership, s.quad_neighbors[k], "quad_neighborhoods");
      e.add_quadratic(row, s.quad_neighbors[k], s.quad_values[k]);
    }
    cursor += count;
  }
}

void read_higher_order(const StoredExpression& s, Expression& e, EnvMembership& membership) {
  if (s.ho_size == 0) return;
  e.make_higher_order_present();
  const std::size_t terms = std::min(s.ho_values.size(), s.ho_lens.size());
  std::size_t cursor = 0;
  for (std::size_t t = 0; t < terms; ++t) {
    const std::size_t count = s.ho_lens[t];
    if (count > s.ho_indices.size() - cursor) fail("ho_lens", "term length runs past the end of ho_indices");
    // Shorter products belong to the linear and quadratic parts; kept here
    // they would print and compare as no other term does.
    if (count < 3) fail("ho_lens", "a higher-order term has at least three ids");
    const std::span<const VarId> ids(s.ho_indices.data() + cursor, count);
    for (VarId id : ids) check_member(membership, id, "ho_indices");
    e.add_higher_order(ids, s.ho_values[t]);
    cursor += count;
  }
}

Expression decode(ByteView bytes, const ArcEnv& env, int layout, EnvMembership& membership) {
  const StoredExpression s = parse(bytes, layout);
  Expression e(env);
  e.set_offset(s.offset);
  if (layout == 1 && s.is_new) {
    read_sparse_linear(s, e, membership);
  } else {
    read_dense_linear(s, e, membership, layout == 0 ? "linear" : "linear_values");
  }
  read_quadratic(s, e, membership);
  read_higher_order(s, e, membership);
  return e;
}

}  // namespace

SerExpression SerExpression::from_expression(const Expression& e) {
  SerExpression s;
  s.offset = e.offset();
  const std::vector<VarId> ids = distinct_term_ids(e);
  const std::span<const OneVarTerm> linear = e.linear().terms();

  // Types: every variable but an InvertedBinary one is active.
  std::vector<VarId> active_ids;
  active_ids.reserve(ids.size());
  {
    const auto env = e.env().read();
    for (VarId id : ids) {
      const std::optional<VarData> data = env->find(id);
      if (!data) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
      if (data->vtype != Vtype::InvertedBinary) active_ids.push_back(id);
    }
  }
  s.num_variables = static_cast<std::uint32_t>(active_ids.size());
  std::uint64_t active_len = active_ids.empty() ? 0 : static_cast<std::uint64_t>(active_ids.back()) + 1;
  if (!linear.empty()) {
    active_len = std::max<std::uint64_t>(active_len, static_cast<std::uint64_t>(linear.back().idx) + 1);
    s.linear.assign(static_cast<std::size_t>(linear.back().idx) + 1, 0.0);
  }
  s.active.assign(active_len, 0);
  for (VarId id : active_ids) s.active[id] = 1;
  for (const OneVarTerm& t : linear) {
    s.active[t.idx] = 1;
    s.linear[t.idx] = t.bias;
  }

  if (const auto& q = e.quadratic()) {
    s.quad_size = static_cast<std::uint32_t>(q->num_rows());
    s.quad_rows.reserve(q->num_rows());
    s.quad_lens.reserve(q->num_rows());
    s.quad_neighbors.reserve(q->num_pairs());
    s.quad_values.reserve(q->num_pairs());
    for (const TwoVarTerm row : q->rows()) {
      if (row.neighborhood.empty()) continue;
      s.quad_rows.push_back(row.idx);
      s.quad_lens.push_back(static_cast<std::uint32_t>(row.neighborhood.size()));
      for (const OneVarTerm& t : row.neighborhood) {
        s.quad_neighbors.push_back(t.idx);
        s.quad_values.push_back(t.bias);
      }
    }
  }

  if (const auto& ho = e.higher_order()) {
    s.ho_size = static_cast<std::uint32_t>(ho->size());
    for (const auto& [key, value] : ho->entries()) {  // ascending keys
      s.ho_values.push_back(value);
      s.ho_lens.push_back(static_cast<std::uint32_t>(key.size()));
      s.ho_indices.insert(s.ho_indices.end(), key.begin(), key.end());
    }
  }
  return s;
}

void SerExpression::write(Writer& w) const {
  w.uint32(1, num_variables);
  w.packed_bool(2, active);
  w.float64(3, offset);
  w.packed_double(4, linear);
  w.uint32(5, quad_size);
  w.packed_uint32(6, quad_rows);
  w.packed_uint32(7, quad_neighbors);
  w.packed_double(8, quad_values);
  w.packed_uint32(9, quad_lens);
  w.uint32(10, ho_size);
  w.packed_double(11, ho_values);
  w.packed_uint32(12, ho_indices);
  w.packed_uint32(13, ho_lens);
}

Bytes SerExpression::encode() const {
  return wire::encode_message([this](Writer& w) { write(w); });
}

Expression SerExpression::decode_versioned(ByteView bytes, PayloadVersion version, const ArcEnv& env) {
  return version == PayloadVersion::V1 ? decode_v1(bytes, env) : decode_v0(bytes, env);
}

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
