// The shape of a model, or a requirement on it: its sense, the variable types
// and constraint kinds it uses, its degrees and its number of variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/sense.hpp"
#include "core/vtype.hpp"

namespace qvm {

// The kind of a constraint in a model's shape (ModelSpecs). The numbers are the codes the
// Python enumeration exposes.
enum class Ctype : std::uint8_t {
  Unconstrained = 0,
  Equality = 1,
  Inequality = 2,
  LessEqual = 3,
  GreaterEqual = 4,
};

inline constexpr int kCtypeCount = 5;

// "Unconstrained", "Equality", "Inequality", "LessEqual", "GreaterEqual".
std::string_view ctype_text(Ctype ctype);

// The kind of a code, or nothing for a code outside 0..4.
std::optional<Ctype> ctype_from_code(std::uint64_t code);

constexpr std::uint8_t ctype_code(Ctype ctype) { return static_cast<std::uint8_t>(ctype); }

// A set of variable types in one byte: bit n for the type with code n.
class VtypeSet {
 public:
  constexpr VtypeSet() = default;
  static constexpr VtypeSet from_bits(std::uint8_t bits) { return VtypeSet(bits); }

  constexpr std::uint8_t bits() const { return bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr bool contains(Vtype t) const { return (bits_ >> vtype_code(t)) & 1u; }
  constexpr void insert(Vtype t) { bits_ = static_cast<std::uint8_t>(bits_ | (1u << vtype_code(t))); }
  // Every member of this set is a member of `other`.
  constexpr bool is_subset_of(VtypeSet other) const { return (bits_ | other.bits_) == other.bits_; }

  // The member texts in ascending code order joined by " | "; "" when empty.
  std::string fmt() const;

  friend constexpr bool operator==(VtypeSet, VtypeSet) = default;

 private:
  explicit constexpr VtypeSet(std::uint8_t bits) : bits_(bits) {}
  std::uint8_t bits_ = 0;
};

// A set of constraint kinds in one byte: bit n for the kind with code n.
class CtypeSet {
 public:
  constexpr CtypeSet() = default;
  static constexpr CtypeSet from_bits(std::uint8_t bits) { return CtypeSet(bits); }

  constexpr std::uint8_t bits() const { return bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr bool contains(Ctype c) const { return (bits_ >> ctype_code(c)) & 1u; }
  constexpr void insert(Ctype c) { bits_ = static_cast<std::uint8_t>(bits_ | (1u << ctype_code(c))); }
  // As a requirement, Inequality admits both inequality directions: it sets
  // the bits of Inequality, LessEqual and GreaterEqual. Every other kind sets
  // its own bit.
  constexpr void insert_requirement(Ctype c) {
    insert(c);
    if (c == Ctype::Inequality) {
      insert(Ctype::LessEqual);
      insert(Ctype::GreaterEqual);
    }
  }
  constexpr bool is_subset_of(CtypeSet other) const { return (bits_ | other.bits_) == other.bits_; }

  // The member texts in ascending code order joined by " | "; "" when empty.
  std::string fmt() const;

  friend constexpr bool operator==(CtypeSet, CtypeSet) = default;

 private:
  explicit constexpr CtypeSet(std::uint8_t bits) : bits_(bits) {}
  std::uint8_t bits_ = 0;
};

// Every field is optional; an unset field states nothing. The shape
// computed from a model (Model::specs) has every field set.
struct ModelSpecs {
  std::optional<Sense> sense;
  std::optional<VtypeSet> vtypes;
  std::optional<CtypeSet> constraints;
  std::optional<std::uint64_t> max_degree;
  std::optional<std::uint64_t> max_constraint_degree;
  std::optional<std::uint64_t> max_num_variables;

  // True when every field of `self` stays within `other`: a field `other`
  // leaves unset always passes; a field `other` sets fails when `self`
  // leaves it unset; otherwise senses must be equal, `self`'s sets must be
  // subsets of `other`'s and `self`'s counts at most `other`'s.
  static bool satisfies(const ModelSpecs& self, const ModelSpecs& other);
  bool satisfies(const ModelSpecs& other) const { return satisfies(*this, other); }

  friend bool operator==(const ModelSpecs&, const ModelSpecs&) = default;
};

}  // namespace qvm
