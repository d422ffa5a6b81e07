/*
 * Backs the analysis cache with one unordered map. insert overwrites an existing entry or adds a
 * new one. find, remove and invalidate look keys up as string views through the transparent hash,
 * so a lookup never builds a std::string.
 */
#include "transform/pass_context.hpp"

#include "transform/transpiler_error.hpp"

namespace qvm {

void PassContext::insert(std::string key, AnalysisValue value) {
  // emplace alone would keep an earlier value under the same key, so an existing entry is
  // overwritten here instead.
  auto found = entries_.find(key);
  if (found != entries_.end()) {
    found->second = std::move(value);
  } else {
    entries_.emplace(std::move(key), std::move(value));
  }
}

const AnalysisValue* PassContext::find(std::string_view key) const {
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

void PassContext::invalidate(std::span<const std::string> keys) {
  for (const auto& key : keys) remove(key);
}

void PassContext::remove(std::string_view key) {
  auto found = entries_.find(key);
  if (found != entries_.end()) entries_.erase(found);
}

// The order follows the map's iteration, so it can change between runs and after inserts.
std::vector<std::string> PassContext::keys() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [key, value] : entries_) out.push_back(key);
  return out;
}

void PassContext::throw_missing_analysis(std::string_view key) {
  throw TranspilerError::missing_analysis_pass(std::string(key)).into_model_error();
}

}  // namespace qvm
