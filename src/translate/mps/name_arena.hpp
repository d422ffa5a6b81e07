// The reader's own copies of the names it keeps, so that the text they came
// from can go while it reads on. Blocks never move: a kept view stays valid
// as long as the arena (also when the arena itself is moved).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace qvm::translate::mps {

class NameArena {
 public:
  NameArena() = default;
  // A moved-from arena is empty: it keeps no room in the blocks it gave up.
  NameArena(NameArena&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        next_(std::exchange(other.next_, nullptr)),
        end_(std::exchange(other.end_, nullptr)) {}
  NameArena& operator=(NameArena&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    return *this;
  }

  // A copy of the name in the arena.
  std::string_view keep(std::string_view name) {
    if (static_cast<std::size_t>(end_ - next_) < name.size()) add_block(name.size());
    char* const copy = next_;
    if (!name.empty()) std::memcpy(copy, name.data(), name.size());
    next_ += name.size();
    return std::string_view(copy, name.size());
  }

  // Gives back the room of the copy kept last (no longer needed).
  void forget_last(std::string_view kept) noexcept {
    if (kept.data() + kept.size() == next_) next_ -= kept.size();
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  void add_block(std::size_t at_least) {
    const std::size_t size = std::max(kBlock, at_least);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    next_ = blocks_.back().get();
    end_ = next_ + size;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace qvm::translate::mps
