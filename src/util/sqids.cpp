// Short identifiers.
//
// The alphabet is shuffled once by a fixed, deterministic swap walk. Each
// code starts with a prefix character chosen from the numbers; every number
// is then written in a base of the (reversed, offset) alphabet minus its
// first character, which serves as the separator between numbers; the
// alphabet is re-shuffled after each number. A code that hits the word list
// is made again with the next offset.
#include "util/sqids.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace qvm {
namespace {

// Deterministic shuffle: walk i upwards and j downwards, swapping position i
// with a position derived from both characters.
std::string shuffle(std::string chars) {
  const std::size_t n = chars.size();
  if (n < 2) return chars;
  for (std::size_t i = 0, j = n - 1; j > 0; ++i, --j) {
    const std::size_t r = (i * j + static_cast<unsigned char>(chars[i]) + static_cast<unsigned char>(chars[j])) % n;
    std::swap(chars[i], chars[r]);
  }
  return chars;
}

// The number in the base of the alphabet, most significant digit first.
std::string to_id(std::uint64_t number, std::string_view alphabet) {
  std::string digits;
  const std::uint64_t base = alphabet.size();
  do {
    digits.push_back(alphabet[number % base]);
    number /= base;
  } while (number > 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool has_digit(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Sqids::Sqids() : Sqids(kDefaultAlphabet, 0, default_blocklist()) {}

Sqids::Sqids(std::string_view alphabet, std::size_t min_length, const std::vector<std::string>& blocklist)
    : alphabet_(shuffle(std::string(alphabet))), min_length_(min_length) {
  if (alphabet.size() < 3) throw std::invalid_argument("alphabet length must be at least 3");
  // Keep only words of three or more characters that the alphabet can spell
  // (case-insensitively).
  const std::string alphabet_lower = lower(alphabet);
  for (const std::string& word : blocklist) {
    std::string w = lower(word);
    if (w.size() < 3) continue;
    const bool spellable =
        std::all_of(w.begin(), w.end(), [&](char c) { return alphabet_lower.find(c) != std::string::npos; });
    if (spellable && std::find(blocklist_.begin(), blocklist_.end(), w) == blocklist_.end()) {
      blocklist_.push_back(std::move(w));
    }
  }
}

bool Sqids::is_blocked(std::string_view id) const {
  const std::string text = lower(id);
  for (const std::string& word : blocklist_) {
    if (word.size() > text.size()) continue;
    if (text.size() <= 3 || word.size() <= 3) {
      if (text == word) return true;
    } else if (has_digit(word)) {
      if (text.starts_with(word) || text.ends_with(word)) return true;
    } else if (text.find(word) != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::string Sqids::encode(std::span<const std::uint64_t> numbers) const {
  if (numbers.empty()) return std::string();
  return encode_numbers(numbers, 0);
}

std::string Sqids::encode_numbers(std::span<const std::uint64_t> numbers, std::size_t increment) const {
  const std::size_t n = alphabet_.size();
  if (increment > n) throw std::runtime_error("reached max attempts to re-generate the ID");
  std::size_t offset = numbers.size();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    offset += static_cast<unsigned char>(alphabet_[numbers[i] % n]) + i;
  }
  offset = (offset % n + increment) % n;
  std::string alphabet = alphabet_.substr(offset) + alphabet_.substr(0, offset);
  const char prefix = alphabet[0];
  std::reverse(alphabet.begin(), alphabet.end());
  std::string id(1, prefix);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    id += to_id(numbers[i], std::string_view(alphabet).substr(1));
    if (i + 1 < numbers.size()) {
      id += alphabet[0];
      alphabet = shuffle(alphabet);
    }
  }
  if (min_length_ > id.size()) {
    id += alphabet[0];
    while (min_length_ > id.size()) {
      alphabet = shuffle(alphabet);
      id += alphabet.substr(0, std::min(min_length_ - id.size(), alphabet.size()));
    }
  }
  if (is_blocked(id)) return encode_numbers(numbers, increment + 1);
  return id;
}

std::string sqids_encode_one(std::uint64_t number) {
  static const Sqids encoder;
  const std::uint64_t numbers[1] = {number};
  return encoder.encode(numbers);
}

}  // namespace qvm
