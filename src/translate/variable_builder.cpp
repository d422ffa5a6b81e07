/*
 * Builds environments from a reader's variable list through the core's bulk insert, and gives
 * names' byte-wise order.
 */
#include "translate/variable_builder.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "error/model_error.hpp"
#include "translate/name_order.hpp"

namespace qvm::translate {

void throw_too_many_variables() { throw ModelError(ErrorKind::Translation, "too many variables"); }

ArcEnv create_variables(const std::vector<NewVariable>& variables) {
  // Counts of UINT32_MAX or more are refused before any environment is made, as in the templated
  // overload.
  if (variables.size() >= UINT32_MAX) throw_too_many_variables();
  ArcEnv env;
  insert_variables(*env.write(), variables);
  return env;
}

std::vector<std::uint32_t> byte_order(const std::vector<std::string_view>& names) {
  return byte_order_of(names.size(), [&](std::size_t i) { return names[i]; });
}

}  // namespace qvm::translate
