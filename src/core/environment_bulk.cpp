#include "core/environment_bulk.hpp"

#include <exception>
#include <vector>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

// The first variable that breaks the name rules or has invalid bounds, with
// its error; `index` is the count when there is none.
struct FirstInvalid {
  std::size_t index;
  std::exception_ptr error;
  bool name_error = false;
};

// Names often lie in a text in another order than the specs': passes over
// the specs fetch the names, and the name table's slots, some steps ahead:
// far enough for a miss to memory to land before its use.
constexpr std::size_t kAhead = 32;

void prefetch_name(std::span<const VariableSpec> specs, std::size_t k) {
  if (k + kAhead < specs.size()) __builtin_prefetch(specs[k + kAhead].name.data());
}

FirstInvalid first_invalid(std::span<const VariableSpec> specs) {
  for (std::size_t k = 0; k < specs.size(); ++k) {
    prefetch_name(specs, k);
    try {
      Environment::check_name(specs[k].name);
    } catch (const ModelError&) {
      return FirstInvalid{k, std::current_exception(), true};
    }
    try {
      (void)Bounds::resolve(specs[k].bounds, specs[k].vtype);
    } catch (const ModelError&) {
      return FirstInvalid{k, std::current_exception(), false};
    }
  }
  return FirstInvalid{specs.size(), nullptr};
}

}  // namespace

// Every name is entered before the first record is made, so that a refusal
// takes back names only; ids follow the given order.
VarId insert_variables(Environment& env, std::span<const VariableSpec> specs) {
  const VarId first_id = env.next_idx_;
  if (specs.size() > UINT32_MAX - static_cast<std::size_t>(first_id))
    internal_fault("variable ids exhausted");
  const FirstInvalid invalid = first_invalid(specs);
  // A name taken counts before invalid bounds of the same variable.
  const std::size_t named = invalid.index + (invalid.error && !invalid.name_error ? 1 : 0);
  const std::size_t entered = std::min(named, specs.size());

  std::size_t name_bytes = 0;
  for (std::size_t k = 0; k < entered; ++k) name_bytes += specs[k].name.size();
  env.store_.reserve(entered, name_bytes);
  env.names_.reserve(env.names_.size() + entered);
  // The new ids have no records yet: their names are the specs'.
  const auto name_of = [&](VarId id) {
    return id >= first_id ? specs[id - first_id].name : env.name_of(id);
  };
  // In order: of two equal names the earlier one is entered first, and the
  // first one taken ends the entering.
  // The table is larger than the caches: each name's slot is fetched some
  // names ahead of its lookup.
  std::vector<std::uint32_t> tags(std::min(entered, kAhead));
  const auto tag_at = [&](std::size_t k) { return NameIndex::tag_of(specs[k].name); };
  for (std::size_t k = 0; k < tags.size(); ++k) env.names_.prefetch(tags[k] = tag_at(k));
  std::size_t first_taken = entered;
  for (std::size_t k = 0; k < entered; ++k) {
    const std::uint32_t tag = tags[k % kAhead];
    if (k + kAhead < entered) env.names_.prefetch(tags[k % kAhead] = tag_at(k + kAhead));
    if (env.names_.try_insert(tag, specs[k].name, first_id + static_cast<VarId>(k), name_of)) {
      first_taken = k;
      break;
    }
  }

  if (first_taken < entered || invalid.error) {
    for (std::size_t k = 0; k < entered; ++k) {
      env.names_.erase(NameIndex::tag_of(specs[k].name), first_id + static_cast<VarId>(k));
    }
    if (first_taken < invalid.index || (first_taken == invalid.index && !invalid.name_error)) {
      throw ModelError(ErrorKind::VariableExists, std::string(specs[first_taken].name));
    }
    std::rethrow_exception(invalid.error);
  }

  for (std::size_t k = 0; k < specs.size(); ++k) {
    const VariableSpec& spec = specs[k];
    env.store_.append(first_id + static_cast<VarId>(k), spec.name, spec.vtype,
                      Bounds::resolve(spec.bounds, spec.vtype), std::nullopt);
  }
  env.next_idx_ = first_id + static_cast<VarId>(specs.size());
  env.refresh_dense_end();
  return first_id;
}

}  // namespace qvm
