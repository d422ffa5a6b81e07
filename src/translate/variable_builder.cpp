#include "translate/variable_builder.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "error/model_error.hpp"

namespace qvm::translate {

ArcEnv create_variables(const std::vector<NewVariable>& variables) {
  if (variables.size() >= UINT32_MAX) throw ModelError(ErrorKind::Translation, "too many variables");
  ArcEnv env;
  {
    ArcEnv::WriteLock locked = env.write();
    locked->reserve_variables(variables.size());
    VarId next = 0;
    for (const NewVariable& v : variables) {
      Environment::check_name(v.name);
      const Bounds bounds = Bounds::resolve(v.bounds, v.vtype);
      std::string name(v.name);
      if (!locked->restore_variable_once(next, VarData{bounds, name, std::nullopt, v.vtype})) {
        throw ModelError(ErrorKind::VariableExists, std::move(name));
      }
      ++next;
    }
    locked->set_next_idx(next);
  }
  return env;
}

std::vector<std::uint32_t> byte_order(const std::vector<std::string_view>& names) {
  std::vector<std::uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  // string_view compares as unsigned bytes through char_traits<char>::compare
  // (memcmp), with the shorter text first on a common prefix.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  return order;
}

}  // namespace qvm::translate
