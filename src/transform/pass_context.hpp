// The analysis cache of one run: results keyed by analysis id (or by a
// composite's provides key). Values are shared, immutable and type-erased;
// a reader names the type it expects and gets nothing for another type.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qvm {

// One cached result: the value and the identity of its concrete type.
class AnalysisValue {
 public:
  template <typename T>
  static AnalysisValue of(std::shared_ptr<const T> value) {
    return AnalysisValue(std::type_index(typeid(T)), std::move(value));
  }

  std::type_index type() const noexcept { return type_; }
  template <typename T>
  bool holds() const noexcept {
    return type_ == std::type_index(typeid(T));
  }
  // The value when it is a T, else null.
  template <typename T>
  std::shared_ptr<const T> get() const {
    if (!holds<T>()) return nullptr;
    return std::static_pointer_cast<const T>(value_);
  }

 private:
  AnalysisValue(std::type_index type, std::shared_ptr<const void> value)
      : type_(type), value_(std::move(value)) {}
  std::type_index type_;
  std::shared_ptr<const void> value_;
};

class PassContext {
 public:
  PassContext() = default;
  PassContext(PassContext&&) noexcept = default;
  PassContext& operator=(PassContext&&) noexcept = default;

  // Stores the value under the key, replacing (and releasing) an earlier one.
  void insert(std::string key, AnalysisValue value);
  template <typename T>
  void insert(std::string key, T value) {
    insert(std::move(key), AnalysisValue::of<T>(std::make_shared<const T>(std::move(value))));
  }
  template <typename T>
  void insert_shared(std::string key, std::shared_ptr<const T> value) {
    insert(std::move(key), AnalysisValue::of<T>(std::move(value)));
  }

  // The entry under the key, whatever its type; null when absent.
  const AnalysisValue* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // The value under the key if it is a T; null when absent or of another type.
  template <typename T>
  std::shared_ptr<const T> get(std::string_view key) const {
    const AnalysisValue* entry = find(key);
    return entry ? entry->get<T>() : nullptr;
  }

  // As get, but a missing value (absent or of another type) throws the
  // MissingAnalysisPass error naming the key, as ModelError::Compilation.
  template <typename T>
  std::shared_ptr<const T> require(std::string_view key) const {
    auto value = get<T>(key);
    if (!value) throw_missing_analysis(key);
    return value;
  }

  // Removes the entry of each key; absent keys are ignored.
  void invalidate(std::span<const std::string> keys);
  void remove(std::string_view key);

  // A copy of the map: keys copied, values shared with this context.
  PassContext snapshot() const { return PassContext(*this); }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  // The keys in no particular order.
  std::vector<std::string> keys() const;

  [[noreturn]] static void throw_missing_analysis(std::string_view key);

 private:
  PassContext(const PassContext&) = default;
  PassContext& operator=(const PassContext&) = default;

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, AnalysisValue, KeyHash, std::equal_to<>> entries_;
};

}  // namespace qvm
