#include "translate/variable_names.hpp"

#include "error/model_error.hpp"

namespace qvm::translate {

VariableNames::VariableNames(const Environment& env) : env_(env) {
  const std::size_t n = env.next_idx();
  std::vector<const VarData*> by_id(n, nullptr);
  std::size_t bytes = 0;
  for (const auto& [id, data] : env.variables()) {
    if (id < n) by_id[id] = &data;
    bytes += data.name.size();
  }
  text_.reserve(bytes);
  starts_.assign(n + 1, 0);
  present_.assign(n, 0);
  for (std::size_t id = 0; id < n; ++id) {
    starts_[id] = text_.size();
    if (by_id[id] != nullptr) {
      text_ += by_id[id]->name;
      present_[id] = 1;
    }
  }
  starts_[n] = text_.size();
}

std::string_view VariableNames::missing(VarId id) const { return env_.var_data(id).name; }

}  // namespace qvm::translate
