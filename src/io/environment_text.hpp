// Texts of environments, variables and bounds (the same in every mode).
#pragma once

#include <string>
#include <utility>

#include "core/bounds.hpp"
#include "core/environment.hpp"

namespace qvm {

class VarRef;

// "Environment {id}\n  {names joined by ", "}". The first form reads an
// environment whose lock the caller holds; the second takes the reader lock.
void write_environment_text(std::string& out, const Environment& environment);
std::string environment_text(const ArcEnv& env);

// `Variable(name="x", vtype=Binary, id=0, env=0)`, or `DeletedVariable(id=0,
// env=0)` once the variable is gone. Takes the environment's reader lock.
std::string variable_repr(const VarRef& variable);
// "x: Binary", "n: Integer(lower=0, upper=10)", "<deleted>".
std::string variable_text(const VarRef& variable);

// Resolved bounds: "Bounds(lower=0, upper=Unbounded)" (a zero side, -0.0
// included, reads "0").
std::string bounds_text(const Bounds& bounds);

// Requested bounds: the texts of the two sides ("None" when not given,
// "Unbounded", or the number, -0.0 as "-0").
std::pair<std::string, std::string> requested_bound_texts(const LazyBounds& bounds);
// "LazyBounds(lower=2, upper=None)" (repr) and "Bounds(lower=2, upper=None)" (str).
std::string requested_bounds_repr(const LazyBounds& bounds);
std::string requested_bounds_text(const LazyBounds& bounds);

}  // namespace qvm
