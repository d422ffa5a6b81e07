/*
 * Writes and reads the SerConstraintCollection and SerModel messages. Writing first builds a
 * Prepared value, turning each left-hand side and the objective into a SerExpression once, and
 * passes its write method as the message body to encode_message or seal_message_polled, which may
 * run that body more than once (to measure, then to write). Reading parses a message into views of
 * its fields, then builds in a fixed order: sense, environment, objective, constraints. One
 * EnvMembership is shared by the objective and every constraint. The decode_blob methods read
 * through the streaming scanners instead, which keep the same results and failures.
 */
#include "serializer/model_codec.hpp"

#include <string>
#include <vector>

#include "serializer/collection_scan.hpp"
#include "serializer/environment_codec.hpp"
#include "serializer/expression_codec.hpp"
#include "serializer/model_blob_reader.hpp"
#include "serializer/polled_seal.hpp"
#include "serializer/sense_text.hpp"
#include "serializer/stored_constraint.hpp"
#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/list_growth.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/writer.hpp"

namespace qvm {
namespace {

using wire::Presence;
using wire::Writer;

constexpr std::string_view kCollectionMessage = "SerConstraintCollection";
constexpr std::string_view kModelMessage = "SerModel";

// ---- writing ----

// The lists of a collection, left-hand sides prepared once.
struct PreparedCollection {
  std::vector<SerExpression> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string_view> names;

  // Fills the four lists in step, so index k of each belongs to the same constraint; reserving the
  // size first avoids regrowth.
  explicit PreparedCollection(const ConstraintCollection& constraints) {
    lhsides.reserve(constraints.size());
    rhsides.reserve(constraints.size());
    comparators.reserve(constraints.size());
    names.reserve(constraints.size());
    for (const auto& [key, constraint] : constraints) {
      lhsides.push_back(SerExpression::from_expression(constraint.lhs()));
      rhsides.push_back(constraint.rhs());
      comparators.push_back(comparator_stored_code(constraint.comparator()));
      names.push_back(constraint.name());
    }
  }

  // Each left-hand side and each name is its own field entry, so entry k of those repeated fields
  // lines up with position k of the packed rhsides and comparators.
  void write(Writer& w) const {
    for (const SerExpression& lhs : lhsides) {
      w.message(1, Presence::Explicit, [&lhs](Writer& inner) { lhs.write(inner); });
    }
    w.packed_double(2, rhsides);
    w.packed_uint32(3, comparators);
    for (const std::string_view name : names) w.string(4, name, Presence::Explicit);
  }
};

// The parts of a model, prepared once. Holds the environment's reader side
// while the record's name views are written.
struct PreparedModel {
  const Model& model;
  SerExpression objective;
  PreparedCollection constraints;
  ArcEnv::ReadLock env;  // taken after the expressions, which take it for their own lookups
  // Built from *env, so it must be declared after env. Members are initialised in declaration
  // order, which is what makes env follow the expressions; moving env above objective or
  // constraints would take the lock first.
  SerEnvironment environment;

  explicit PreparedModel(const Model& m)
      : model(m),
        objective(SerExpression::from_expression(m.objective())),
        constraints(m.constraints()),
        env(m.env().read()),
        environment(SerEnvironment::from_environment(*env)) {}

  // The name goes out as its own text; the sense goes out as its stored text.
  void write(Writer& w) const {
    w.message(1, Presence::Implicit, [&](Writer& inner) { objective.write(inner); });
    w.message(2, Presence::Implicit, [&](Writer& inner) { constraints.write(inner); });
    w.message(3, Presence::Implicit, [&](Writer& inner) { environment.write(inner); });
    w.string(4, model.name());
    w.string(5, sense_text(model.sense()));
  }
};

// ---- reading ----

struct StoredCollection {
  std::vector<ByteView> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string_view> names;
};

// Fields 1 and 4 add one entry per occurrence, and fields 2 and 3 add their packed values. The
// views point into `bytes` and are valid only while it is.
StoredCollection parse_collection(ByteView bytes) {
  StoredCollection s;
  wire::decode_message(bytes, kCollectionMessage, [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          wire::append(s.lhsides, r.read_bytes("lhsides"));
          break;
        case 2:
          r.read_repeated("rhsides", s.rhsides);
          break;
        case 3:
          r.read_repeated("comparators", s.comparators);
          break;
        case 4:
          wire::append(s.names, r.read_string_view("names"));
          break;
        default:
          r.skip();
      }
    }
  });
  return s;
}

ConstraintCollection decode_collection(ByteView bytes, const ArcEnv& env, EnvMembership& membership) {
  const StoredCollection s = parse_collection(bytes);
  // The lists may differ in length; only the first n, the shortest count, are built, and extra
  // entries are dropped. Example: 3 left-hand sides, 2 right-hand sides, 3 comparators and 3 names
  // give 2 constraints.
  const std::size_t n = std::min({s.lhsides.size(), s.rhsides.size(), s.comparators.size(), s.names.size()});
  ConstraintCollection collection;
  collection.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    // A left-hand side that does not decode throws here; the comparator code and the name are
    // checked by put_stored_constraint.
    put_stored_constraint(collection, SerExpression::decode_v0(s.lhsides[k], env, membership), s.comparators[k],
                          s.names[k], s.rhsides[k]);
  }
  return collection;
}

struct StoredModel {
  ByteView objective;
  ByteView constraints;
  ByteView environment;
  std::string_view name;
  std::optional<std::string_view> sense;
};

// A field that occurs again replaces the earlier view. A missing field stays empty, and a missing
// sense stays absent.
StoredModel parse_model(ByteView bytes) {
  StoredModel s;
  wire::decode_message(bytes, kModelMessage, [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          s.objective = r.read_bytes("objective");
          break;
        case 2:
          s.constraints = r.read_bytes("constraints");
          break;
        case 3:
          s.environment = r.read_bytes("environment");
          break;
        case 4:
          s.name = r.read_string_view("name");
          break;
        case 5:
          s.sense = r.read_string_view("sense");
          break;
        default:
          r.skip();
      }
    }
  });
  return s;
}

}  // namespace

Bytes SerConstraintCollection::encode(const ConstraintCollection& constraints) {
  const PreparedCollection prepared(constraints);
  return wire::encode_message([&](Writer& w) { prepared.write(w); });
}

// Envelope version 0. Compressed messages above kWholeMessageLimit stream through the polled sink.
SealedBlob SerConstraintCollection::seal(const ConstraintCollection& constraints, bool compress,
                                         std::optional<std::int32_t> level) {
  const PreparedCollection prepared(constraints);
  return seal_message_polled([&](Writer& w) { prepared.write(w); }, compress, level, 0);
}

ConstraintCollection SerConstraintCollection::decode_v0(ByteView bytes, const ArcEnv& env) {
  EnvMembership membership(env);
  return decode_collection(bytes, env, membership);
}

// Streams the blob through ScannedCollection rather than opening the envelope into a buffer first.
ConstraintCollection SerConstraintCollection::decode_blob(ByteView blob, const ArcEnv& env) {
  return ScannedCollection::of_blob(blob).build(env);
}

Bytes SerModel::encode_v0(const Model& model) {
  const PreparedModel prepared(model);
  return wire::encode_message([&](Writer& w) { prepared.write(w); });
}

SealedBlob SerModel::seal_v0(const Model& model, bool compress, std::optional<std::int32_t> level) {
  const PreparedModel prepared(model);
  return seal_message_polled([&](Writer& w) { prepared.write(w); }, compress, level, 0);
}

// This order of steps fixes which failure a bad message reports: the sense is checked first, then
// the environment, the objective and the constraints. A missing sense fails in parse_sense_text,
// because its empty text matches none of the accepted words.
Model SerModel::decode_v0(ByteView bytes) {
  const StoredModel s = parse_model(bytes);
  const Sense sense = parse_sense_text(s.sense.value_or(std::string_view()));
  ArcEnv env(SerEnvironment::decode_v0(s.environment));
  Model model(std::string(s.name), sense, env);
  EnvMembership membership(env);
  model.set_objective(SerExpression::decode_v0(s.objective, env, membership));
  model.set_constraints(decode_collection(s.constraints, env, membership));
  return model;
}

Model SerModel::decode_blob(ByteView blob) { return read_model_blob(blob); }

}  // namespace qvm
