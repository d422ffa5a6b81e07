#include <algorithm>
#include <charconv>

#include "core/terms.hpp"
#include "error/internal_fault.hpp"

namespace qvm {
namespace {

// Reads the ids of a key text; false for malformed text.
bool try_parse_key(std::string_view key, std::vector<VarId>& out) {
  out.clear();
  std::size_t pos = 0;
  while (true) {
    std::size_t dash = key.find('-', pos);
    std::string_view piece = key.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return false;
    VarId value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size()) return false;
    out.push_back(value);
    if (dash == std::string_view::npos) return true;
    pos = dash + 1;
  }
}

}  // namespace

std::vector<VarId> sorted_ids(std::span<const VarId> ids) {
  std::vector<VarId> out(ids.begin(), ids.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::string higher_order_key(std::span<const VarId> ids) {
  std::string key;
  bool first = true;
  for (VarId id : sorted_ids(ids)) {
    if (!first) key += '-';
    key += std::to_string(id);
    first = false;
  }
  return key;
}

std::vector<VarId> parse_higher_order_key(std::string_view key) {
  std::vector<VarId> ids;
  if (!try_parse_key(key, ids)) internal_fault("invalid higher-order key: " + std::string(key));
  return ids;
}

double HigherOrder::get_by_ids(std::span<const VarId> ids) const {
  auto it = entries_.find(sorted_ids(ids));
  return it == entries_.end() ? 0.0 : it->second;
}

double HigherOrder::get(std::string_view key) const {
  std::vector<VarId> ids;
  if (!try_parse_key(key, ids)) return 0.0;
  // Only the canonical text names a term.
  if (higher_order_key(ids) != key) return 0.0;
  return get_by_ids(ids);
}

double& HigherOrder::entry_by_ids(std::span<const VarId> ids) { return entries_[sorted_ids(ids)]; }

void HigherOrder::add(std::span<const VarId> ids, double c) { entry_by_ids(ids) += c; }

void HigherOrder::scale(double x) {
  if (x == 0.0) {
    entries_.clear();
    return;
  }
  for (auto& [key, value] : entries_) value *= x;
}

void HigherOrder::negate() {
  for (auto& [key, value] : entries_) value = -value;
}

bool HigherOrder::any_nonzero() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e.second != 0.0; });
}

std::size_t HigherOrder::max_order() const {
  std::size_t n = 0;
  for (const auto& [key, value] : entries_) n = std::max(n, key.size());
  return n;
}

bool HigherOrder::values_equal(const HigherOrder& a, const HigherOrder& b) {
  for (const auto& [key, value] : a.entries_) {
    auto it = b.entries_.find(key);
    if (!(value == (it == b.entries_.end() ? 0.0 : it->second))) return false;
  }
  for (const auto& [key, value] : b.entries_) {
    auto it = a.entries_.find(key);
    if (!(value == (it == a.entries_.end() ? 0.0 : it->second))) return false;
  }
  return true;
}

}  // namespace qvm
