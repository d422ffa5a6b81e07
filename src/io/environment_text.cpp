/*
 * Builds display texts for environments, variables and bounds. Environment and variable texts read
 * the environment under its reader guard, taken here through read(). Variables are looked up by
 * id, and a failed lookup yields the deleted forms. Resolved bounds show a number or "Unbounded"
 * for each side. Requested bounds also show "None" for a side not given.
 */
#include "io/environment_text.hpp"

#include "core/var_ref.hpp"
#include "core/vtype.hpp"
#include "util/number_format.hpp"

namespace qvm {
namespace {

// A resolved value: "0" for either zero, else the plain number format.
void append_bound_value(std::string& out, double value) {
  // -0.0 compares equal to 0.0, so it also prints as an unsigned "0".
  if (value == 0.0) {
    out += '0';
  } else {
    append_float(out, value);
  }
}

void append_bound_suffix(std::string& out, const Bounds& bounds) {
  const Bound& lower = bounds.lower;
  const Bound& upper = bounds.upper;
  // Only sides holding a value are shown, so lower 0 with an unbounded upper gives "(lower=0)",
  // and with neither side the suffix is empty.
  if (lower.is_value() && upper.is_value()) {
    out += "(lower=";
    append_bound_value(out, lower.value);
    out += ", upper=";
    append_bound_value(out, upper.value);
    out += ')';
  } else if (lower.is_value()) {
    out += "(lower=";
    append_bound_value(out, lower.value);
    out += ')';
  } else if (upper.is_value()) {
    out += "(upper=";
    append_bound_value(out, upper.value);
    out += ')';
  }
}

void append_resolved_side(std::string& out, const Bound& side) {
  if (side.is_value()) {
    append_bound_value(out, side.value);
  } else {
    out += "Unbounded";
  }
}

std::string requested_side(const Bound& side) {
  // Not-given is checked before unbounded. Only a plain value reaches float_to_text, which keeps
  // -0.0 signed, unlike append_bound_value.
  if (side.is_not_given()) return "None";
  if (side.is_unbounded()) return "Unbounded";
  return float_to_text(side.value);
}

}  // namespace

void write_environment_text(std::string& out, const Environment& environment) {
  out += "Environment ";
  append_decimal(out, static_cast<std::uint64_t>(environment.id()));
  out += "\n  ";
  // Suppresses the separator before the first name. Names follow the environment's own variable
  // order, and an empty environment leaves the text ending in the newline and indent.
  bool first = true;
  for (const auto& [id, data] : environment.variables()) {
    if (!first) out += ", ";
    first = false;
    out += data.name;
  }
}

std::string environment_text(const ArcEnv& env) {
  std::string text;
  write_environment_text(text, *env.read());
  return text;
}

std::string variable_repr(const VarRef& variable) {
  // The guard lives for the whole function, so the name, vtype and environment id all come from
  // one state of the environment.
  const auto env = variable.env().read();
  std::string text;
  const std::optional<VarData> data = env->find(variable.id());
  // A failed lookup means the variable is gone, but its id and environment are still printed.
  if (!data) {
    text += "DeletedVariable(id=";
    append_decimal(text, static_cast<std::uint64_t>(variable.id()));
  } else {
    text += "Variable(name=\"";
    text += data->name;
    text += "\", vtype=";
    text += vtype_text(data->vtype);
    text += ", id=";
    append_decimal(text, static_cast<std::uint64_t>(variable.id()));
  }
  text += ", env=";
  append_decimal(text, static_cast<std::uint64_t>(env->id()));
  text += ')';
  return text;
}

std::string variable_text(const VarRef& variable) {
  const auto env = variable.env().read();
  const std::optional<VarData> data = env->find(variable.id());
  if (!data) return "<deleted>";
  std::string text(data->name);
  text += ": ";
  text += vtype_text(data->vtype);
  // Only Integer and Real get a bound suffix; every other type prints just its name.
  if (data->vtype == Vtype::Integer || data->vtype == Vtype::Real) append_bound_suffix(text, data->bounds);
  return text;
}

std::string bounds_text(const Bounds& bounds) {
  std::string text = "Bounds(lower=";
  append_resolved_side(text, bounds.lower);
  text += ", upper=";
  append_resolved_side(text, bounds.upper);
  text += ')';
  return text;
}

std::pair<std::string, std::string> requested_bound_texts(const LazyBounds& bounds) {
  return {requested_side(bounds.lower), requested_side(bounds.upper)};
}

std::string requested_bounds_repr(const LazyBounds& bounds) {
  const auto [lower, upper] = requested_bound_texts(bounds);
  return std::string("LazyBounds(lower=").append(lower).append(", upper=").append(upper).append(")");
}

std::string requested_bounds_text(const LazyBounds& bounds) {
  const auto [lower, upper] = requested_bound_texts(bounds);
  return std::string("Bounds(lower=").append(lower).append(", upper=").append(upper).append(")");
}

}  // namespace qvm
