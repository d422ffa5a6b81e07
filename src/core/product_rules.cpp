#include "core/product_rules.hpp"

#include <string>

#include "error/model_error.hpp"

namespace qvm::detail {

FactorInfo factor_info(const Environment& env, VarId id) {
  const std::optional<VarData> data = env.find(id);
  if (!data) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id));
  return FactorInfo{id, data->vtype, data->inverse.has_value(), data->inverse.value_or(0)};
}

ProductTerm reduce_factors(std::span<const FactorInfo> factors, double coefficient) {
  struct Distinct {
    const FactorInfo* info;
    std::size_t count;
  };
  std::vector<Distinct> distinct;
  distinct.reserve(factors.size());
  for (const FactorInfo& f : factors) {
    bool seen = false;
    for (Distinct& d : distinct) {
      if (d.info->id == f.id) {
        ++d.count;
        seen = true;
        break;
      }
    }
    if (f.has_inverse) {
      for (const Distinct& d : distinct) {
        if (d.info->id == f.inverse) return ProductTerm::constant(0.0);
      }
    }
    if (!seen) distinct.push_back({&f, 1});
  }
  std::vector<VarId> remaining;
  remaining.reserve(factors.size());
  for (const Distinct& d : distinct) {
    std::size_t keep = d.count;
    switch (d.info->vtype) {
      case Vtype::Binary:
      case Vtype::InvertedBinary:
        keep = 1;
        break;
      case Vtype::Spin:
        keep = d.count % 2;
        break;
      case Vtype::Integer:
      case Vtype::Real:
        break;
    }
    remaining.insert(remaining.end(), keep, d.info->id);
  }
  switch (remaining.size()) {
    case 0:
      return ProductTerm::constant(coefficient);
    case 1:
      return ProductTerm::linear(remaining[0], coefficient);
    case 2:
      return ProductTerm::quadratic(remaining[0], remaining[1], coefficient);
    default:
      return ProductTerm::higher_order(std::move(remaining), coefficient);
  }
}

}  // namespace qvm::detail
