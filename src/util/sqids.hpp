// Short identifiers: encodes a list of non-negative integers into a short
// code over an alphabet, avoiding a list of words.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvm {

class Sqids {
 public:
  static constexpr std::string_view kDefaultAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

  // The default configuration: default alphabet, minimum length 0, default
  // blocklist.
  Sqids();
  Sqids(std::string_view alphabet, std::size_t min_length, const std::vector<std::string>& blocklist);

  // The code of the numbers ("" for none). Throws std::runtime_error when
  // every variant is blocked.
  std::string encode(std::span<const std::uint64_t> numbers) const;

  static const std::vector<std::string>& default_blocklist();

 private:
  std::string encode_numbers(std::span<const std::uint64_t> numbers, std::size_t increment) const;
  bool is_blocked(std::string_view id) const;

  std::string alphabet_;
  std::size_t min_length_;
  std::vector<std::string> blocklist_;
};

// The default encoder's code of one number.
std::string sqids_encode_one(std::uint64_t number);

}  // namespace qvm
