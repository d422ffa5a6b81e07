/*
 * Builds an Expression from the read lists of one stored expression, checking each id it adds
 * against the environment's membership and throwing a decoding error named after the SerExpression
 * field at fault. build_expression sets the offset and then adds the linear, quadratic and
 * higher-order terms in that order, so the first part that fails decides the error. The quadratic
 * and higher-order lists are walked with a cursor through their flat lists, and each entry of a
 * length list says how many entries the next row or term takes.
 */
#include "serializer/expression_parts.hpp"

#include <algorithm>
#include <string>

#include "serializer/wire/decode_failure.hpp"

namespace qvm {
namespace {

constexpr std::string_view kMessage = "SerExpression";

[[noreturn]] void fail(std::string_view field, const std::string& text) {
  throw wire::decoding_error(kMessage, field, text);
}

[[noreturn]] void fail_missing(std::uint64_t id, std::string_view field) {
  fail(field, "variable " + std::to_string(id) + " is not in the environment");
}

void check_member(EnvMembership& membership, VarId id, std::string_view field) {
  if (!membership.contains(id)) fail_missing(id, field);
}

void add_linear(const ExpressionParts& p, Expression& e, EnvMembership& membership) {
  for (const OneVarTerm& term : p.linear) check_member(membership, term.idx, p.linear_field);
  // The past-range position fails only after every listed term has passed, so a missing id among
  // those terms is reported first.
  if (p.linear_past_ids) fail_missing(*p.linear_past_ids, p.linear_field);
  e.add_linear_terms(p.linear);
}

// Pairs go straight into the quadratic part: stored rows and neighbours
// ascend, so each is appended in place (others are merged as add() does).
void add_quadratic(const ExpressionParts& p, Expression& e, EnvMembership& membership) {
  // Any nonzero quad_size makes the part present, even with no rows. Rows pair entries only up to
  // the shorter of the row and length lists.
  if (p.quad_size == 0) return;
  e.make_quadratic_present();
  const std::size_t rows = std::min(p.quad_rows.size(), p.quad_lens.size());
  const std::size_t available = std::min(p.quad_neighbors.size(), p.quad_values.size());
  e.reserve_quadratic(rows, available);
  std::size_t cursor = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t count = p.quad_lens[r];
    // cursor never exceeds available, so this subtraction cannot wrap. Example: lengths [2, 1]
    // with 2 pairs available fail at the second row.
    if (count > available - cursor) {
      fail("quad_neighborhoods_len", "row length runs past the end of quad_neighborhoods");
    }
    const VarId row = p.quad_rows[r];
    bool row_checked = false;
    for (std::size_t k = cursor; k < cursor + count; ++k) {
      // Zero-valued pairs are dropped, and a row's own id is checked only once it has a nonzero
      // pair.
      if (p.quad_values[k] == 0.0) continue;
      if (!row_checked) {
        check_member(membership, row, "quad_neighborhood_indices");
        row_checked = true;
      }
      check_member(membership, p.quad_neighbors[k], "quad_neighborhoods");
      e.add_quadratic(row, p.quad_neighbors[k], p.quad_values[k]);
    }
    cursor += count;
  }
}

void add_higher_order(const ExpressionParts& p, Expression& e, EnvMembership& membership) {
  if (p.ho_size == 0) return;
  e.make_higher_order_present();
  // Unlike quadratic pairs, zero-valued terms are added, and every id of a term is checked.
  const std::size_t terms = std::min(p.ho_values.size(), p.ho_lens.size());
  std::size_t cursor = 0;
  for (std::size_t t = 0; t < terms; ++t) {
    const std::size_t count = p.ho_lens[t];
    if (count > p.ho_indices.size() - cursor) fail("ho_lens", "term length runs past the end of ho_indices");
    // Shorter products belong to the linear and quadratic parts; kept here
    // they would print and compare as no other term does.
    if (count < 3) fail("ho_lens", "a higher-order term has at least three ids");
    const std::span<const VarId> ids = p.ho_indices.subspan(cursor, count);
    for (VarId id : ids) check_member(membership, id, "ho_indices");
    e.add_higher_order(ids, p.ho_values[t]);
    cursor += count;
  }
}

}  // namespace

Expression build_expression(const ExpressionParts& parts, const ArcEnv& env, EnvMembership& membership) {
  Expression e(env);
  e.set_offset(parts.offset);
  add_linear(parts, e, membership);
  add_quadratic(parts, e, membership);
  add_higher_order(parts, e, membership);
  return e;
}

}  // namespace qvm
