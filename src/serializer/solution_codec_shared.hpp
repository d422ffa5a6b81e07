// What the two stored layouts of solutions (solution_codec_v0.cpp,
// solution_codec_v1.cpp) share: the decode failure, the sample type code of
// a skipped column, and flag columns gathered by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/solution.hpp"
#include "serializer/wire/decode_failure.hpp"

namespace qvm::solution_codec {

constexpr std::string_view kMessage = "SerSolution";
constexpr std::uint8_t kSkippedCode = 4;

[[noreturn]] inline void fail(std::string_view field, const std::string& text) {
  throw wire::decoding_error(kMessage, field, text);
}

// "c0", "c1", ...: the names of flag columns stored without names.
std::string generated_name(std::uint64_t k);

// Flag columns built by name: a name that repeats appends to one column.
class FlagColumns {
 public:
  std::size_t column_of(std::string_view name) {
    const auto [it, inserted] = index_.try_emplace(std::string(name), columns_.size());
    if (inserted) columns_.emplace_back(std::string(name), Solution::FlagVec());
    return it->second;
  }
  void append(std::size_t column, bool flag) { columns_[column].second.push_back(flag); }
  bool empty() const { return columns_.empty(); }
  const std::vector<std::pair<std::string, Solution::FlagVec>>& columns() const { return columns_; }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, Solution::FlagVec>> columns_;
};

// Feasibility: the AND of every flag column over `length` samples; absent
// without flag columns.
std::optional<Solution::FlagVec> feasibility(std::size_t length, const Solution& solution);

// Sets each column as constraint flags, or else as variable-bound flags.
void set_flag_columns(const FlagColumns& flags, Solution& solution, bool constraints);

}  // namespace qvm::solution_codec
