#include "hashing/model_hash.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "error/internal_fault.hpp"
#include "hashing/expression_hash.hpp"
#include "hashing/hash_stream.hpp"
#include "serializer/environment_codec.hpp"
#include "serializer/model_codec.hpp"
#include "serializer/wire/writer.hpp"

namespace qvm {
namespace {

using hashing::delimited_size;
using hashing::ExpressionHashPlan;
using hashing::HashStream;
using hashing::key_size;
using wire::varint_size;
using wire::WireType;

// Each group's lists at their final size, so that filling them copies
// nothing again.
void reserve_groups(SerEnvironment& s, const std::vector<std::pair<VarId, VarData>>& variables) {
  std::size_t counts[5] = {0, 0, 0, 0, 0};
  for (const auto& entry : variables) ++counts[static_cast<std::size_t>(entry.second.vtype) % 5];
  const auto reserve = [](auto& ids, auto& names, std::size_t n) {
    ids.reserve(n);
    names.reserve(n);
  };
  reserve(s.binary, s.binary_names, counts[static_cast<std::size_t>(Vtype::Binary)]);
  reserve(s.spin, s.spin_names, counts[static_cast<std::size_t>(Vtype::Spin)]);
  reserve(s.integer, s.integer_names, counts[static_cast<std::size_t>(Vtype::Integer)]);
  reserve(s.real, s.real_names, counts[static_cast<std::size_t>(Vtype::Real)]);
}

// Appends one variable at its position to its type's lists.
void add_variable(SerEnvironment& s, std::uint32_t position, const VarData& data) {
  switch (data.vtype) {
    case Vtype::Binary:
      s.binary.push_back(position);
      s.binary_names.push_back(data.name);
      break;
    case Vtype::Spin:
      s.spin.push_back(position);
      s.spin_names.push_back(data.name);
      break;
    case Vtype::Integer:
      s.integer.push_back(position);
      s.integer_names.push_back(data.name);
      s.integer_bounds.append(data.bounds);
      break;
    case Vtype::Real:
      s.real.push_back(position);
      s.real_names.push_back(data.name);
      s.real_bounds.append(data.bounds);
      break;
    case Vtype::InvertedBinary:
      break;
  }
}

// The environment part of the encoding, and the InvertedBinary ids of the
// environment (ascending), found in the same walk.
struct EnvironmentPart {
  Bytes bytes;
  std::vector<VarId> inverted;
};

// The environment part: positions instead of ids, no InvertedBinary
// variables, no fields after 18. Small (one entry per variable), so it is
// built with the message writer. Ids normally come in ascending order: then
// one walk over the variables does everything (the walk is what costs, its
// entries are large); otherwise they are sorted first.
EnvironmentPart environment_part(const ArcEnv& arc) {
  EnvironmentPart part;
  const auto env = arc.read();
  SerEnvironment s;
  std::uint32_t position = 0;
  bool in_order = true;
  VarId previous = 0;
  // Binary is by far the common type; the others grow as needed.
  s.binary.reserve(env->num_variables());
  s.binary_names.reserve(env->num_variables());
  for (const auto& [id, data] : env->variables()) {
    if (position != 0 && !(previous < id)) {
      in_order = false;
      break;
    }
    previous = id;
    add_variable(s, position++, data);
    if (data.vtype == Vtype::InvertedBinary) part.inverted.push_back(id);
  }
  if (!in_order) {
    std::vector<std::pair<VarId, VarData>> sorted(env->variables().begin(), env->variables().end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    s = SerEnvironment();
    part.inverted.clear();
    reserve_groups(s, sorted);
    for (position = 0; position < sorted.size(); ++position) {
      add_variable(s, position, sorted[position].second);
      if (sorted[position].second.vtype == Vtype::InvertedBinary)
        part.inverted.push_back(sorted[position].first);
    }
  }
  s.varcount = position;
  // A message is its fields one after another, so the three runs are
  // encoded apart; the names (one field each, the bulk of the part) are
  // written directly rather than through the message writer.
  const Bytes head = wire::encode_message([&](wire::Writer& w) {
    w.uint32(2, s.varcount);
    w.packed_uint32(3, s.binary);
    w.packed_uint32(4, s.spin);
    w.packed_uint32(5, s.integer);
    w.packed_uint32(6, s.real);
  });
  const Bytes tail = wire::encode_message([&](wire::Writer& w) {
    w.packed_bool(11, s.integer_bounds.has_lower);
    w.packed_bool(12, s.integer_bounds.has_upper);
    w.packed_double(13, s.integer_bounds.lower);
    w.packed_double(14, s.integer_bounds.upper);
    w.packed_bool(15, s.real_bounds.has_lower);
    w.packed_bool(16, s.real_bounds.has_upper);
    w.packed_double(17, s.real_bounds.lower);
    w.packed_double(18, s.real_bounds.upper);
  });
  const std::vector<std::string_view>* names[4] = {&s.binary_names, &s.spin_names, &s.integer_names,
                                                   &s.real_names};
  std::size_t names_size = 0;
  for (const std::vector<std::string_view>* list : names) {
    for (std::string_view name : *list) names_size += delimited_size(7, name.size());
  }
  part.bytes.resize(head.size() + names_size + tail.size());
  std::uint8_t* p = part.bytes.data();
  if (!head.empty()) std::memcpy(p, head.data(), head.size());
  p += head.size();
  for (std::uint32_t k = 0; k < 4; ++k) {
    // Fields 7 to 10: one-byte keys.
    const auto key = static_cast<std::uint8_t>(wire::field_key(7 + k, WireType::LengthDelimited));
    for (std::string_view name : *names[k]) {
      *p++ = key;
      p = wire::put_varint(p, name.size());
      std::memcpy(p, name.data(), name.size());
      p += name.size();
    }
  }
  if (static_cast<std::size_t>(p - part.bytes.data()) != head.size() + names_size)
    internal_fault("environment names differ from their planned size");
  if (!tail.empty()) std::memcpy(p, tail.data(), tail.size());
  return part;
}

// The inverted binary ids of each environment the model's expressions use
// (normally just the model's own), gathered once per environment.
class InvertedIds {
 public:
  void seed(const ArcEnv& env, std::vector<VarId> ids) { by_env_.emplace(env.id(), std::move(ids)); }
  const std::vector<VarId>& of(const ArcEnv& env) {
    auto it = by_env_.find(env.id());
    if (it == by_env_.end()) it = by_env_.emplace(env.id(), hashing::inverted_binary_ids(env)).first;
    return it->second;
  }

 private:
  std::map<EnvId, std::vector<VarId>> by_env_;
};

Bytes seeded_environment(const ArcEnv& env, InvertedIds& inverted) {
  EnvironmentPart part = environment_part(env);
  inverted.seed(env, std::move(part.inverted));
  return std::move(part.bytes);
}

// Everything of the encoding found before it is written.
struct ModelHashPlan {
  const Model& model;
  Bytes environment;  // first: its walk also finds the model environment's inverted ids
  ExpressionHashPlan objective;
  std::vector<ExpressionHashPlan> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string_view> names;
  std::size_t collection_size = 0;
  std::size_t size = 0;

  explicit ModelHashPlan(const Model& m, InvertedIds& inverted)
      : model(m),
        environment(seeded_environment(m.env(), inverted)),
        objective(m.objective(), inverted.of(m.objective().env())) {
    const ConstraintCollection& constraints = m.constraints();
    lhsides.reserve(constraints.size());
    for (const auto& [key, constraint] : constraints) {
      lhsides.emplace_back(constraint.lhs(), inverted.of(constraint.lhs().env()));
      rhsides.push_back(constraint.rhs());
      comparators.push_back(comparator_stored_code(constraint.comparator()));
      names.push_back(constraint.name());
    }
    for (const ExpressionHashPlan& lhs : lhsides) collection_size += delimited_size(1, lhs.size());
    if (!rhsides.empty()) {
      collection_size += delimited_size(2, 8 * rhsides.size());
      std::size_t code_bytes = 0;
      for (std::uint32_t code : comparators) code_bytes += varint_size(code);
      collection_size += delimited_size(3, code_bytes);
    }
    for (const std::string_view name : names) collection_size += delimited_size(4, name.size());

    if (objective.size() != 0) size += delimited_size(1, objective.size());
    if (collection_size != 0) size += delimited_size(2, collection_size);
    if (!environment.empty()) size += delimited_size(3, environment.size());
    if (!m.name().empty()) size += delimited_size(4, m.name().size());
    size += delimited_size(5, sense_text(m.sense()).size());
  }

  template <typename Output>
  void write(HashStream<Output>& out) const {
    const std::uint64_t start = out.written();
    if (objective.size() != 0) {
      out.delimited(1, objective.size());
      objective.write(out);
    }
    if (collection_size != 0) {
      out.delimited(2, collection_size);
      for (const ExpressionHashPlan& lhs : lhsides) {
        out.delimited(1, lhs.size());
        lhs.write(out);
      }
      if (!rhsides.empty()) {
        out.delimited(2, 8 * rhsides.size());
        for (double rhs : rhsides) out.f64(rhs);
        std::size_t code_bytes = 0;
        for (std::uint32_t code : comparators) code_bytes += varint_size(code);
        out.delimited(3, code_bytes);
        for (std::uint32_t code : comparators) out.varint(code);
      }
      for (const std::string_view name : names) {
        out.delimited(4, name.size());
        out.raw(name.data(), name.size());
      }
    }
    if (!environment.empty()) {
      out.delimited(3, environment.size());
      out.raw(environment.data(), environment.size());
    }
    if (!model.name().empty()) {
      out.delimited(4, model.name().size());
      out.raw(model.name().data(), model.name().size());
    }
    const std::string_view sense = sense_text(model.sense());
    out.delimited(5, sense.size());
    out.raw(sense.data(), sense.size());
    if (out.written() - start != size) internal_fault("model hash encoding differs from its planned size");
  }
};

}  // namespace

Bytes encode_model_for_hash(const Model& model) {
  InvertedIds inverted;
  const ModelHashPlan plan(model, inverted);
  Bytes out;
  out.reserve(plan.size);
  {
    HashStream<hashing::BytesOutput> stream(hashing::BytesOutput{out});
    plan.write(stream);
  }
  return out;
}

std::uint64_t model_hash_digest(const Model& model) {
  InvertedIds inverted;
  const ModelHashPlan plan(model, inverted);
  SipHasher13 hasher(0, 0);
  hasher.write_u64_le(plan.size);
  {
    HashStream<hashing::HasherOutput> stream(hashing::HasherOutput{hasher});
    plan.write(stream);
  }
  return hasher.finish();
}

}  // namespace qvm
