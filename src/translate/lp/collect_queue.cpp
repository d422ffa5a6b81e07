#include "translate/lp/collect_queue.hpp"

#include <span>
#include <utility>

namespace qvm::translate::lp {

LpCollectQueue::LpCollectQueue(LpSymbols& symbols, LpTermStore& store, Targets targets)
    : symbols_(symbols), store_(store), targets_(std::move(targets)), sink_([this] { flush(); }) {}

void LpCollectQueue::add(std::string_view text, std::uint32_t target) {
  if (!open_ || ranges_.empty() || ranges_.back().target != target) {
    ranges_.push_back(Range{target, batch_.tokens.size()});
    open_ = true;
  }
  // Within a long text the sink flushes right before a sign outside any
  // group: the tokens so far end with whole products.
  lp_tokenize(text, batch_, &sink_);
}

bool LpCollectQueue::add_plain(std::span<const std::string_view> parts, std::uint32_t target) {
  if (!open_ || ranges_.empty() || ranges_.back().target != target) {
    ranges_.push_back(Range{target, batch_.tokens.size()});
    open_ = true;
  }
  if (!lp_tokenize_plain(parts, batch_, &sink_)) {
    // Nothing was added: the range opened is the one add() takes.
    return false;
  }
  end_expression();
  return true;
}

void LpCollectQueue::end_expression() {
  open_ = false;
  if (batch_.tokens.size() >= kPieceTokens) flush();
}

void LpCollectQueue::flush() {
  numbers_.resize(batch_.names.size());
  symbols_.intern(batch_.names, numbers_);
  for (LpToken& t : batch_.tokens) {
    if (t.kind == LpTokenKind::Identifier || t.kind == LpTokenKind::Term) t.symbol = numbers_[t.symbol];
  }
  const std::span<const LpToken> tokens(batch_.tokens);
  for (std::size_t r = 0; r < ranges_.size(); ++r) {
    const std::size_t end = r + 1 < ranges_.size() ? ranges_[r + 1].begin : tokens.size();
    lp_collect_terms(tokens.subspan(ranges_[r].begin, end - ranges_[r].begin), targets_(ranges_[r].target), store_);
  }
  batch_.clear();
  // An open expression goes on with its next piece.
  if (open_ && !ranges_.empty()) {
    const std::uint32_t target = ranges_.back().target;
    ranges_.assign(1, Range{target, 0});
  } else {
    ranges_.clear();
  }
}

}  // namespace qvm::translate::lp
