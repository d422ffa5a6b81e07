#include "translate/lp/reader.hpp"

#include <cmath>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/constraint.hpp"
#include "error/model_error.hpp"
#include "translate/lp/file_text.hpp"
#include "util/page_memory.hpp"
#include "translate/lp/sections.hpp"
#include "translate/read_poll.hpp"
#include "translate/variable_builder.hpp"
#include "util/number_format.hpp"

namespace qvm::translate::lp {
namespace {

[[noreturn]] void fail(std::string text) { throw ModelError(ErrorKind::Translation, std::move(text)); }

constexpr double kEpsilon = 2.220446049250313e-16;

// The type of one name, after the checks of binary and integer bounds.
Vtype checked_vtype(std::string_view name, const LpSymbolFacts& facts, std::uint32_t symbol) {
  if (facts.binary(symbol)) {
    const LpBoundEntry entry = facts.bounds_or_none(symbol);
    if (entry.lower.is_value() && !(entry.lower.value == 0.0)) {
      fail("Invalid lower bound for binary variable '" + std::string(name) + "'. Is " +
           float_to_text(entry.lower.value) + ", expected 0");
    }
    if (entry.upper.is_value() && !(entry.upper.value == 1.0)) {
      fail("Invalid upper bound for binary variable '" + std::string(name) + "'. Is " +
           float_to_text(entry.upper.value) + ", expected 1");
    }
    return Vtype::Binary;
  }
  if (facts.general(symbol)) {
    const LpBoundEntry entry = facts.bounds_or_none(symbol);
    for (const Bound& side : {entry.lower, entry.upper}) {
      if (side.is_value() && std::fabs(side.value - std::trunc(side.value)) >= kEpsilon) {
        fail("Invalid bound for variable '" + std::string(name) + "'. Is " + float_to_text(side.value) +
             ", expected integer");
      }
    }
    return Vtype::Integer;
  }
  return Vtype::Real;
}

// The variable of one name whose type is checked: binaries take their
// type's bounds, the others the sides given (lower 0.0 and upper unbounded
// when not given).
NewVariable variable_of(std::string_view name, const LpSymbolFacts& facts, std::uint32_t symbol, Vtype vtype) {
  if (vtype == Vtype::Binary) return NewVariable{name, Vtype::Binary, LazyBounds::absent()};
  const LpBoundEntry entry = facts.bounds_or_none(symbol);
  const Bound lower = entry.lower.is_not_given() ? Bound::of(0.0) : entry.lower;
  const Bound upper = entry.upper.is_not_given() ? Bound::unbounded() : entry.upper;
  return NewVariable{name, vtype, LazyBounds::of(lower, upper)};
}

bool is_identity(const std::vector<std::uint32_t>& order) {
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k] != k) return false;
  }
  return true;
}

// Hands the pages of freed blocks back to the system. The allocator's
// threshold for mapping blocks of their own grows with each large block
// freed (the file's text, the tables of names), so the reader's later
// temporaries lie among the heap's blocks, and the pages they leave free
// would stay with the process while the model takes its own. Costs a pass
// over the free blocks (about a millisecond for a file of 10^6 names).
void return_freed_pages() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

// The model of a document whose sections are read.
Model build_model(LpDocument& doc) {
  // Variables in byte order of their names, so their ids follow it. Each
  // name's type and bounds are checked right before it is entered, so the
  // first name in that order that fails gives the error; the environment
  // is made a part at a time, never holding the specs of all of them.
  std::vector<VarId> symbol_ids;
  std::vector<Vtype> id_vtypes;
  ArcEnv env;
  {
    const std::vector<std::uint32_t> order = doc.symbols.byte_order();
    doc.symbols.release_index();
    // Names met in their byte order (a file whose objective lists every
    // variable in order) number their variables already: no list of ids.
    const bool ids_are_symbols = is_identity(order);
    // The lists are written whole: their pages are made present at once.
    if (!ids_are_symbols) {
      symbol_ids.reserve(order.size());
      make_present_within(symbol_ids.data(), order.size() * sizeof(VarId));
      symbol_ids.resize(order.size());
    }
    id_vtypes.reserve(order.size());
    make_present_within(id_vtypes.data(), order.size() * sizeof(Vtype));
    if (!ids_are_symbols) {
      for (std::size_t k = 0; k < order.size(); ++k) symbol_ids[order[k]] = static_cast<VarId>(k);
    }
    ReadPoll poll;
    env = create_variables(
        order.size(),
        [&](std::size_t k) {
          poll.add(kVariableUnits);
          constexpr std::size_t kAhead = 16;
          if (k + kAhead < order.size()) doc.facts.fetch_bounds(order[k + kAhead]);
          const std::string_view name = doc.symbols.name(order[k]);
          id_vtypes.push_back(checked_vtype(name, doc.facts, order[k]));
          return variable_of(name, doc.facts, order[k], id_vtypes.back());
        },
        doc.symbols.name_bytes());
  }
  // What the sections said is in the environment now, and so are the names.
  doc.facts = LpSymbolFacts();
  doc.symbols.release_names();
  return_freed_pages();

  // The terms of the expressions built are freed while each is built: the
  // objective's, when they come before every constraint's, then each
  // constraint's (the constraints' terms follow their order).
  const TermContext context{env, symbol_ids, id_vtypes};
  Model model(std::move(doc.problem_name), doc.sense, env);
  const bool objective_first =
      doc.constraints.empty() || doc.constraints.front().lhs.linear.begin >= doc.objective.linear.end;
  model.set_objective(lp_build_expression(doc.objective, doc.terms, context, objective_first));

  // Every left-hand side is built over the model's own environment, so the
  // constraints go straight into the model, without a pass that checks it.
  ConstraintCollection& constraints = model.constraints_mut();
  constraints.reserve(doc.constraints.size());
  // Each entry is dropped once its constraint is made, so that the blocks
  // of the entries are free for the constraints that follow.
  ReadPoll poll;
  while (!doc.constraints.empty()) {
    const LpConstraintEntry& entry = doc.constraints.front();
    poll.add(static_cast<std::int64_t>(entry.lhs.linear_count + 1) * kTermUnits);
    Expression lhs = lp_build_expression(entry.lhs, doc.terms, context, true);
    constraints.append_created(std::move(lhs), entry.comparator, doc.name_of(entry), entry.rhs);
    doc.constraints.pop_front();
  }
  return model;
}

}  // namespace

Model lp_read_model(std::string_view text) {
  LpDocument doc;
  lp_parse_sections(text, doc);
  return build_model(doc);
}

Model lp_read_model_releasing_text(std::string&& text) {
  LpDocument doc;
  lp_parse_sections(text, doc);
  // The document holds copies of what it needs of the text.
  std::string().swap(text);
  doc.buffers.clear();
  return build_model(doc);
}

Model lp_read_file(const std::string& path) {
  LpFileText text(path);
  LpDocument doc;
  lp_parse_sections(text.view(), doc);
  // The document holds copies of what it needs of the text.
  text.release();
  doc.buffers.clear();
  return build_model(doc);
}

}  // namespace qvm::translate::lp
