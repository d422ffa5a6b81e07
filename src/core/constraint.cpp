#include "core/constraint.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <atomic>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "error/model_error.hpp"

namespace qvm {

// The left-hand side, the right-hand value, the name and the small fields
// (on 64-bit targets). A collection entry is the constraint alone, and a
// growing collection moves its entries.
static_assert(sizeof(void*) != 8 || sizeof(Constraint) <= 112);
static_assert(std::is_nothrow_move_constructible_v<Constraint> && std::is_nothrow_move_assignable_v<Constraint>);
namespace {

std::atomic<std::uint64_t> g_constraint_counter{0};

[[noreturn]] void fail_name(std::string reason) {
  throw ModelError(ErrorKind::ConstraintNameInvalid, std::move(reason));
}

// The first code point of a non-empty UTF-8 text and its encoded length; a
// negative code point for an ill-formed sequence.
std::pair<UChar32, std::size_t> first_code_point(std::string_view text) {
  std::int32_t pos = 0;
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 4));
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), pos, length, c);
  return {c, static_cast<std::size_t>(pos)};
}

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_reserved_prefix(std::string_view lowered) {
  return lowered.size() >= 3 && (lowered.starts_with("inf") || lowered.starts_with("nan"));
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The full Unicode lower-case form of a UTF-8 text (root locale). Nothing
// when the mapping fails (for example on ill-formed input).
std::optional<std::string> unicode_lower(std::string_view text) {
  // One map for the process; ICU allows concurrent use of a const map.
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode open_status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &open_status);
    return std::unique_ptr<UCaseMap, CaseMapCloser>(U_SUCCESS(open_status) ? opened : nullptr);
  }();
  if (!map) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::string out(text.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const std::int32_t n =
        ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                             static_cast<std::int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::nullopt;
}

// Whether the lower-case form begins with "inf" or "nan". Lower-casing is
// per code point apart from the final sigma, which never yields ASCII, so
// three leading ASCII characters decide on their own.
bool lower_form_is_reserved(std::string_view name) {
  if (name.size() >= 3 && is_ascii(name[0]) && is_ascii(name[1]) && is_ascii(name[2])) {
    const char head[3] = {ascii_lower(name[0]), ascii_lower(name[1]), ascii_lower(name[2])};
    return has_reserved_prefix(std::string_view(head, 3));
  }
  if (name.size() < 3) {
    // Fewer than three bytes can only grow through non-ASCII characters.
    bool all_ascii = true;
    for (char c : name) all_ascii = all_ascii && is_ascii(c);
    if (all_ascii) return false;
  }
  const std::optional<std::string> lowered = unicode_lower(name);
  return lowered && has_reserved_prefix(*lowered);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a name surely passes the rules below without asking ICU: it
// starts with an ASCII letter (the only Alphabetic ASCII characters) and
// its first three bytes (or all of a shorter one) are ASCII that do not
// spell "inf" or "nan" in any case. Any other name takes the full checks.
bool plain_ascii_name(std::string_view name) {
  if (name.empty() || !is_ascii_letter(name[0])) return false;
  if (name.size() < 3) return name.size() == 1 || is_ascii(name[1]);
  if (!is_ascii(name[1]) || !is_ascii(name[2])) return false;
  // Setting bit 5 lower-cases a letter and turns no other ASCII byte into
  // one of "inf" or "nan": the three bytes in one word, each so lowered.
  const std::uint32_t head = (static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 8 |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 16) |
                             0x202020u;
  constexpr std::uint32_t kInf = 'i' | 'n' << 8 | 'f' << 16;
  constexpr std::uint32_t kNan = 'n' | 'a' << 8 | 'n' << 16;
  return head != kInf && head != kNan;
}

}  // namespace

std::uint64_t next_constraint_number() { return g_constraint_counter.fetch_add(1, std::memory_order_relaxed); }

void Constraint::validate_name(std::optional<std::string_view> name) {
  if (!name) return;
  const std::string_view text = *name;
  if (plain_ascii_name(text)) return;
  if (text.empty()) fail_name("constraint names cannot be empty strings");
  const auto [first, length] = first_code_point(text);
  if (first < 0 || !u_hasBinaryProperty(first, UCHAR_ALPHABETIC)) {
    // An ill-formed first sequence is shown as the replacement character.
    const std::string shown = first < 0 ? std::string("\xEF\xBF\xBD") : std::string(text.substr(0, length));
    fail_name("constraint names must start with an alphabetical character, is " + shown);
  }
  if (lower_form_is_reserved(text)) {
    fail_name("constraint names cannot start with one of 'inf, nan', is " + std::string(text));
  }
}

Constraint Constraint::create(Expression lhs, Comparator comparator, std::optional<std::string> name, double rhs) {
  if (name) validate_name(*name);
  const double constant = lhs.offset();
  lhs.set_offset(constant - constant);
  // A constraint keeps its terms as they are for the rest of its life:
  // without pending addends or room to grow.
  lhs.shrink_to_fit();
  const double stored_rhs = rhs - constant;
  if (name) return Constraint(std::move(lhs), comparator, std::move(*name), stored_rhs, false);
  std::string generated = std::to_string(next_constraint_number());
  generated.insert(0, 1, 'c');
  return Constraint(std::move(lhs), comparator, std::move(generated), stored_rhs, true);
}

Constraint Constraint::from_parts(Expression lhs, Comparator comparator, std::string name, double rhs,
                                  bool auto_name) {
  return Constraint(std::move(lhs), comparator, std::move(name), rhs, auto_name);
}

void Constraint::set_name(std::string name) {
  validate_name(name);
  names_ = std::move(name);
  key_apart_ = false;
  auto_name_ = false;
}

void Constraint::take_key(std::string_view key) {
  names_.assign(key);
  key_apart_ = false;
  auto_name_ = false;
}

void Constraint::set_key(std::string_view key) {
  const std::string_view own = name();
  if (key == own) {
    drop_key();
    return;
  }
  // The size field holds 32 bits; such a key could never be made, but it
  // must not be cut.
  if (key.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  std::string joined;
  joined.reserve(key.size() + own.size());
  joined.append(key).append(own);
  names_ = std::move(joined);
  key_size_ = static_cast<std::uint32_t>(key.size());
  key_apart_ = true;
}

void Constraint::drop_key() {
  if (!key_apart_) return;
  names_.erase(0, key_size_);
  key_size_ = 0;
  key_apart_ = false;
}

}  // namespace qvm
