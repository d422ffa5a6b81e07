/*
 * Implements the VarRef accessors and arithmetic. Each accessor looks the variable up through a
 * read guard of the environment, and each arithmetic method checks that the id exists (and, for
 * two operands, that both share one environment) before building a new Expression term by term.
 * invert reads under a read guard and takes the write guard only to create a missing Binary
 * partner.
 */
#include "core/var_ref.hpp"

#include <cstdint>
#include <string>

#include "core/expression.hpp"
#include "core/power.hpp"
#include "core/product_rules.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"

namespace qvm {

void require_directly_creatable(Vtype vtype) {
  if (vtype == Vtype::InvertedBinary) {
    throw ModelError(ErrorKind::UnsupportedOperation,
                     "cannot create an inverted binary variable directly. Use the '.inv` method or the '~' "
                     "operator.");
  }
}

void VarRef::check_exists() const {
  // On the slow path var_data is called only for its check: a gone id throws VariableNotExisting.
  if (env_.surely_contains(id_)) return;
  (void)env_.read()->var_data(id_);
}

Vtype VarRef::vtype() const { return env_.read()->var_data(id_).vtype; }

std::string VarRef::name() const { return std::string(env_.read()->var_data(id_).name); }

Bounds VarRef::bounds() const { return env_.read()->var_data(id_).bounds; }

std::optional<VarId> VarRef::inverse() const { return env_.read()->var_data(id_).inverse; }

VarRef VarRef::invert() const {
  {
    auto env = env_.read();
    const VarData data = env->var_data(id_);
    switch (data.vtype) {
      case Vtype::Binary:
        // A Binary with no partner breaks out, and the read guard's scope closes before the write
        // guard below is taken.
        if (data.inverse) return VarRef(env_, *data.inverse);
        break;
      case Vtype::InvertedBinary:
        // The partner may be gone (substituted away, or never linked by a decoder).
        if (!data.inverse) throw ModelError(ErrorKind::VariableNotExisting, std::to_string(id_));
        if (!env->contains(*data.inverse))
          throw ModelError(ErrorKind::VariableNotExisting, std::to_string(*data.inverse));
        return VarRef(env_, *data.inverse);
      case Vtype::Spin:
      case Vtype::Integer:
      case Vtype::Real:
        throw ModelError(ErrorKind::UnsupportedOperation, "not");
    }
  }
  // Creates the partner ("~name") on first inversion of a Binary.
  VarId partner = env_.write()->invert_binary(id_);
  return VarRef(env_, partner);
}

Expression VarRef::to_expression() const {
  check_exists();
  Expression e(env_);
  e.add_linear(id_, 1.0);
  return e;
}

Expression VarRef::neg() const {
  check_exists();
  Expression e(env_);
  e.add_linear(id_, -1.0);
  return e;
}

Expression VarRef::add_f64(double c) const {
  Expression e = to_expression();
  // 0.0 + c turns c = -0.0 into an offset of +0.0.
  e.set_offset(0.0 + c);
  return e;
}

Expression VarRef::sub_f64(double c) const {
  Expression e = to_expression();
  // With c = 0.0 this gives +0.0, where -c would give -0.0.
  e.set_offset(0.0 - c);
  return e;
}

Expression VarRef::add_var(const VarRef& other) const {
  check_same_env(env_, other.env_);
  check_exists();
  other.check_exists();
  Expression e(env_);
  e.add_linear(id_, 1.0);
  e.add_linear(other.id_, 1.0);
  return e;
}

Expression VarRef::sub_var(const VarRef& other) const {
  check_same_env(env_, other.env_);
  check_exists();
  other.check_exists();
  Expression e(env_);
  e.add_linear(id_, 1.0);
  e.add_linear(other.id_, -1.0);
  return e;
}

Expression VarRef::sub_expression(const Expression& e) const {
  check_same_env(env_, e.env());
  check_exists();
  Expression out = e.negated();
  out.add_linear(id_, 1.0);
  return out;
}

// (v, 1.0) scaled by x, built directly: the offset is 0.0 * x and a zero
// factor (either sign) leaves no term.
Expression VarRef::mul_f64(double x) const {
  check_exists();
  Expression e(env_);
  // The offset follows the sign of x: x = -3.0 gives -0.0, and an infinite or NaN x gives NaN.
  e.set_offset(0.0 * x);
  // A NaN factor compares unequal to 0.0, so its term is stored.
  if (x != 0.0) e.add_linear(id_, x);
  return e;
}

Expression VarRef::mul_var(const VarRef& other) const {
  check_same_env(env_, other.env_);
  // to_expression checks this variable; the product itself follows Expression::mul_assign_var.
  Expression e = to_expression();
  e.mul_assign_var(other);
  return e;
}

// Repeated multiplication by the variable itself, in closed form: Binary and
// InvertedBinary stay the variable, Spin alternates between the variable and
// 1.0, Integer and Real keep every power (up to kMaxVariablePower). The
// result is the one of n - 1 steps of Expression::mul_assign_var, without a
// loop over n.
Expression VarRef::pow(std::uint64_t n) const {
  // The type is read first, so a gone id throws even for n == 0.
  const Vtype type = vtype();
  if (n == 0) return Expression::constant(env_, 1.0);
  Expression e(env_);
  switch (type) {
    case Vtype::Binary:
    case Vtype::InvertedBinary:
      e.add_linear(id_, 1.0);
      break;
    case Vtype::Spin:
      // s * s = 1 for a spin: n = 3 gives s, n = 4 gives 1.0.
      if (n % 2 == 1) {
        e.add_linear(id_, 1.0);
      } else {
        e.set_offset(1.0);
      }
      break;
    case Vtype::Integer:
    case Vtype::Real:
      if (n == 1) {
        e.add_linear(id_, 1.0);
      } else if (n == 2) {
        // The square is stored as the pair (id, id) in the quadratic part.
        e.add_quadratic(id_, id_, 1.0);
      } else {
        // The limit applies only from n = 3 on, where the key holds n copies of the id.
        if (n > kMaxVariablePower) throw PowerTooLarge(n);
        std::vector<VarId> ids(n, id_);
        e.add_higher_order(ids, 1.0);
      }
      break;
  }
  return e;
}

ProductTerm VarRef::mul_term(std::span<const VarId> factors, double coefficient) const {
  std::vector<detail::FactorInfo> infos;
  infos.reserve(factors.size() + 1);
  {
    // One read guard serves every lookup and is released before the reduction; this variable's
    // info goes last.
    auto env = env_.read();
    for (VarId f : factors) infos.push_back(detail::factor_info(*env, f));
    infos.push_back(detail::factor_info(*env, id_));
  }
  return detail::reduce_factors(infos, coefficient);
}

}  // namespace qvm
