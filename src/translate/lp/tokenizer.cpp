#include "translate/lp/tokenizer.hpp"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "error/model_error.hpp"
#include "translate/decimal_number.hpp"
#include "translate/text_scan.hpp"
#include "util/unicode.hpp"

namespace qvm::translate::lp {
namespace {

[[noreturn]] void fail(std::string text) { throw ModelError(ErrorKind::Translation, std::move(text)); }

// What an ASCII byte may be in an expression.
enum : std::uint8_t {
  kLetter = 1,          // starts and continues a name
  kNameDigit = 2,       // continues a name ('0'-'9', '_')
  kNumber = 4,          // continues a number ('0'-'9', '.')
  kNameContinue = kLetter | kNameDigit,
};

constexpr std::array<std::uint8_t, 256> kClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<std::size_t>(c)] = kLetter;
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<std::size_t>(c)] = kLetter;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] = kNameDigit | kNumber;
  classes['_'] = kNameDigit;
  classes['.'] = kNumber;
  return classes;
}();

std::uint8_t class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_alphabetic(char32_t c) {
  return c != unicode::kInvalidCodePoint && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c == unicode::kInvalidCodePoint) return false;
  const std::int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Where a number that starts at `start` ends: digits and points, then an
// exponent when one follows ("2.5E3", "1e-05").
std::size_t number_end(std::string_view text, std::size_t start) {
  std::size_t pos = start + 1;
  while (pos < text.size() && (class_of(text[pos]) & kNumber)) ++pos;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t digits = pos + 1;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    if (digits < text.size() && is_digit(text[digits])) {
      pos = digits;
      while (pos < text.size() && is_digit(text[pos])) ++pos;
    }
  }
  return pos;
}

double number_value(std::string_view run) {
  const std::optional<double> value = parse_number(run);
  if (!value) fail("Invalid number: " + std::string(run));
  return *value;
}

std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  std::size_t length = 1;
  while (pos < text.size() && white_space_at(text, pos, length)) pos += length;
  return pos;
}

class Tokenizer {
 public:
  Tokenizer(LpTokenBatch& out, const LpTokenSink* sink) : out_(out), sink_(sink) {}

  void run(std::string_view text, int depth) {
    if (depth > kMaxNesting) fail("nesting deeper than " + std::to_string(kMaxNesting) + " levels");
    std::size_t pos = 0;
    while (pos < text.size()) {
      const char c = text[pos];
      switch (c) {
        case ' ':
          ++pos;
          continue;
        case '+':
          sign(LpTokenKind::Plus, depth);
          ++pos;
          continue;
        case '-':
          sign(LpTokenKind::Minus, depth);
          ++pos;
          continue;
        case '*':
          push(LpTokenKind::Star);
          ++pos;
          continue;
        case '^':
          push(LpTokenKind::Caret);
          ++pos;
          continue;
        case '(':
          push(LpTokenKind::OpenParen);
          ++pos;
          continue;
        case ')':
        case ']':
          push(LpTokenKind::CloseParen);
          ++pos;
          continue;
        case '[':
          pos = bracket_group(text, pos, depth);
          continue;
        default:
          break;
      }
      const std::uint8_t cls = class_of(c);
      if (cls & kNumber) {
        pos = number(text, pos);
        continue;
      }
      if (cls & kLetter) {
        pos = identifier(text, pos, pos + 1);
        continue;
      }
      std::size_t length = 1;
      if (static_cast<unsigned char>(c) >= 0x80) {
        const unicode::Decoded d = unicode::decode_at(text, pos);
        length = d.length;
        if (is_alphabetic(d.code_point)) {
          pos = identifier(text, pos, pos + length);
          continue;
        }
      }
      fail("Unexpected character: " + std::string(text.substr(pos, length)));
    }
  }

 private:
  void push(LpTokenKind kind) {
    if (kind == LpTokenKind::OpenParen) open_group_ = true;
    if (kind == LpTokenKind::CloseParen) open_group_ = false;
    out_.tokens.push_back(LpToken::of(kind));
  }

  // A sign outside any group ends the products before it: a place to hand
  // the tokens so far to the sink.
  void sign(LpTokenKind kind, int depth) {
    if (sink_ != nullptr && depth == 0 && !open_group_ && out_.tokens.size() >= kPieceTokens) (*sink_)();
    push(kind);
  }

  std::size_t number(std::string_view text, std::size_t start) {
    const std::size_t end = number_end(text, start);
    out_.tokens.push_back(LpToken::value(number_value(text.substr(start, end - start))));
    return end;
  }

  // The name that starts at `begin`; `pos` is past its first character.
  std::size_t identifier(std::string_view text, std::size_t begin, std::size_t pos) {
    while (pos < text.size()) {
      const char c = text[pos];
      if (class_of(c) & kNameContinue) {
        ++pos;
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x80) break;
      const unicode::Decoded d = unicode::decode_at(text, pos);
      if (!is_alphabetic(d.code_point) && !is_numeric(d.code_point)) break;
      pos += d.length;
    }
    out_.add_identifier(text.substr(begin, pos - begin));
    return pos;
  }

  std::size_t bracket_group(std::string_view text, std::size_t open, int depth) {
    const std::size_t close = text.find(']', open + 1);
    const std::string_view inner =
        text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    std::size_t pos = close == std::string_view::npos ? text.size() : close + 1;
    bool halved = false;
    std::size_t look = skip_white_space(text, pos);
    if (look < text.size() && text[look] == '/') {
      look = skip_white_space(text, look + 1);
      if (look < text.size() && text[look] == '2') {
        halved = true;
        pos = look + 1;
      }
    }
    if (halved) {
      push(LpTokenKind::OpenParen);
      out_.tokens.push_back(LpToken::value(0.5));
      push(LpTokenKind::Star);
    }
    push(LpTokenKind::OpenParen);
    run(inner, depth + 1);
    push(LpTokenKind::CloseParen);
    if (halved) push(LpTokenKind::CloseParen);
    return pos;
  }

  LpTokenBatch& out_;
  const LpTokenSink* sink_;
  bool open_group_ = false;  // a '(' came after the last ')'
};

bool is_plain_byte(unsigned char c) {
  const bool digit = static_cast<unsigned char>(c - '0') < 10;
  const bool letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
  return digit || letter || c == ' ' || c == '+' || c == '-' || c == '*' || c == '.' || c == '_';
}

// Whether every byte of the text is plain (see lp_tokenize_plain), sixteen
// bytes at a time where the processor offers it.
bool is_plain(std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero_digit = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const __m128i case_bit = _mm_set1_epi8(0x20), small_a = _mm_set1_epi8('a'), last_letter = _mm_set1_epi8(25);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i d = _mm_sub_epi8(v, zero_digit);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(v, case_bit), small_a);
    __m128i ok = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d),
                              _mm_cmpeq_epi8(_mm_min_epu8(l, last_letter), l));
    for (const char mark : {' ', '+', '-', '*', '.', '_'}) {
      ok = _mm_or_si128(ok, _mm_cmpeq_epi8(v, _mm_set1_epi8(mark)));
    }
    if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
  }
#endif
  for (; i < text.size(); ++i) {
    if (!is_plain_byte(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

namespace {

// Plain text read product by product, with the tokenizer's rules for names
// and numbers. A product keeps its factors until it ends (at the next sign
// or the end), then goes out as a Term or Constant token, or as its own
// tokens when it holds more than one name.
class PlainScanner {
 public:
  PlainScanner(LpTokenBatch& out, const LpTokenSink* sink) : out_(out), sink_(sink) {}

  void run(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const char c = text[pos];
      switch (c) {
        case ' ':
        case '*':
          ++pos;
          continue;
        case '+':
        case '-':
          end_product();
          sign_ = c == '+' ? LpTokenKind::Plus : LpTokenKind::Minus;
          signed_ = true;
          coefficient_ = c == '+' ? 1.0 : -1.0;
          ++pos;
          continue;
        default:
          break;
      }
      const std::uint8_t cls = class_of(c);
      if (cls & kNumber) {
        const std::size_t end = number_end(text, pos);
        const double value = number_value(text.substr(pos, end - pos));
        coefficient_ *= value;
        factors_.push(Factor{{}, value});
        pos = end;
        continue;
      }
      if (!(cls & kLetter)) fail("Unexpected character: " + std::string(text.substr(pos, 1)));
      const std::size_t begin = pos;
      pos = lp_plain_name_end(text, pos + 1);
      const std::string_view name = text.substr(begin, pos - begin);
      ++names_;
      name_ = name;
      factors_.push(Factor{name, 0.0});
    }
  }

  // Sends out the last product.
  void end_product() {
    if (factors_.empty()) return;
    // Where the tokenizer would call the sink: right before the sign of the
    // next product.
    if (sink_ != nullptr && out_.tokens.size() >= kPieceTokens) (*sink_)();
    if (names_ == 0) {
      out_.tokens.push_back(LpToken{LpTokenKind::Constant, 0, coefficient_});
    } else if (names_ == 1 && std::isfinite(coefficient_)) {
      out_.add_term(name_, coefficient_);
    } else {
      // Several names, or a coefficient that is not finite (the steps of
      // the product may then form more than its one term): the product is
      // parsed in full.
      if (signed_) out_.tokens.push_back(LpToken::of(sign_));
      for (std::size_t k = 0; k < factors_.size(); ++k) {
        const Factor& f = factors_[k];
        if (f.name.empty()) {
          out_.tokens.push_back(LpToken::value(f.number));
        } else {
          out_.add_identifier(f.name);
        }
      }
    }
    factors_.clear();
    names_ = 0;
  }

 private:
  struct Factor {
    std::string_view name;  // empty for a number
    double number;
  };

  // The factors of a product: the first few in place (a scanner is made
  // per expression, and most products have one or two factors).
  class Factors {
   public:
    void push(const Factor& f) {
      if (count_ < kInPlace) {
        in_place_[count_] = f;
      } else {
        more_.push_back(f);
      }
      ++count_;
    }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    const Factor& operator[](std::size_t k) const {
      return k < kInPlace ? in_place_[k] : more_[k - kInPlace];
    }
    void clear() {
      count_ = 0;
      more_.clear();
    }

   private:
    static constexpr std::size_t kInPlace = 4;
    Factor in_place_[kInPlace];
    std::vector<Factor> more_;
    std::size_t count_ = 0;
  };

  LpTokenBatch& out_;
  const LpTokenSink* sink_;
  LpTokenKind sign_ = LpTokenKind::Plus;
  bool signed_ = false;        // the product started with a sign
  double coefficient_ = 1.0;   // the sign times the numbers so far
  std::size_t names_ = 0;
  std::string_view name_;      // the last name
  Factors factors_;
};

}  // namespace

bool lp_tokenize_plain(std::span<const std::string_view> parts, LpTokenBatch& out, const LpTokenSink* sink) {
  for (std::string_view part : parts) {
    if (!is_plain(part)) return false;
  }
  PlainScanner scanner(out, sink);
  for (std::string_view part : parts) scanner.run(part);
  scanner.end_product();
  return true;
}

void lp_tokenize(std::string_view text, LpTokenBatch& out, const LpTokenSink* sink) {
  Tokenizer(out, sink).run(text, 0);
}

}  // namespace qvm::translate::lp
