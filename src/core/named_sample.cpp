#include "core/named_sample.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/expression_iter.hpp"
#include "core/id_table.hpp"
#include "error/model_error.hpp"

namespace qvm {

IdValues values_from_named_sample(const Environment& env, std::span<const NamedValue> entries) {
  IdValues values;
  values.cover(env.next_idx(), env.num_variables());
  IdTable<std::uint8_t> given(env.next_idx(), env.num_variables());
  // Samples usually list the variables in the environment's order: the
  // variable after the last one matched is tried first, by its name, before
  // the name map is searched.
  const Environment::VariableMap& vars = env.variables();
  std::size_t next = 0;
  for (const NamedValue& entry : entries) {
    std::optional<VarId> id;
    if (next < vars.size()) {
      const auto guess = vars.nth(next);
      if (guess->second.name == entry.name) {
        id = guess->first;
        ++next;
      }
    }
    if (!id) {
      id = env.find_by_name(entry.name);
      if (!id) continue;
      next = static_cast<std::size_t>(vars.find(*id) - vars.begin()) + 1;
    }
    values.set(*id, entry.value);
    given.at(*id) = 1;
  }
  const auto require = [&](VarId id, std::string_view name) {
    if (!given.get(id)) throw ModelError(ErrorKind::VariableNotExisting, std::string(name));
    return values[id];
  };
  for (const auto& [id, data] : env.variables()) {
    if (data.vtype == Vtype::InvertedBinary && data.inverse) {
      const VarData partner = env.var_data(*data.inverse);
      values.set(id, 1.0 - require(*data.inverse, partner.name));
    } else {
      values.set(id, require(id, data.name));
    }
  }
  return values;
}

double evaluate_named_sample(const Expression& e, const Environment& env, std::span<const NamedValue> entries) {
  const IdValues values = values_from_named_sample(env, entries);
  // Ids below dense_end are all held; only the rest are looked up.
  const VarId dense_end = env.dense_end();
  for_each_stored_id(e, [&](VarId id) {
    if (id >= dense_end && !env.contains(id)) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
  });
  return e.evaluate(values);
}

}  // namespace qvm
