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

namespace {

// lp_collect_terms for tokens that are all whole products (Term and
// Constant, as the plain scan makes them), whose names are numbered through
// `numbers` on the way; false, with nothing done, for any other list.
bool collect_whole_products(std::span<const LpToken> tokens, std::span<const std::uint32_t> numbers,
                            SymbolicExpression& out, LpTermStore& store) {
  for (const LpToken& t : tokens) {
    if (t.kind != LpTokenKind::Term && t.kind != LpTokenKind::Constant) return false;
  }
  if (!out.started) {
    out.started = true;
    out.linear = TermRange{store.linear.size(), store.linear.size()};
  }
  // Collecting stops at a malformed power: later pieces add nothing.
  if (out.error == SymbolicExpression::kNone) {
    for (const LpToken& t : tokens) {
      if (t.kind == LpTokenKind::Constant) {
        lp_add_constant(out, store, t.number);
      } else if (t.number != 0.0) {
        store.linear.push_back(numbers[t.symbol], t.number);
        ++out.linear_count;
      }
    }
  }
  out.linear.end = store.linear.size();
  return true;
}

}  // namespace

void LpCollectQueue::flush() {
  poll_.add(static_cast<std::int64_t>(batch_.tokens.size()) * kTermUnits);
  numbers_.resize(batch_.names.size());
  symbols_.intern(batch_.names, numbers_);
  const std::span<LpToken> tokens(batch_.tokens);
  for (std::size_t r = 0; r < ranges_.size(); ++r) {
    const std::size_t end = r + 1 < ranges_.size() ? ranges_[r + 1].begin : tokens.size();
    const std::span<LpToken> range = tokens.subspan(ranges_[r].begin, end - ranges_[r].begin);
    SymbolicExpression& out = targets_(ranges_[r].target);
    // Most expressions of plain text are whole products only.
    if (collect_whole_products(range, numbers_, out, store_)) continue;
    for (LpToken& t : range) {
      if (t.kind == LpTokenKind::Identifier || t.kind == LpTokenKind::Term) t.symbol = numbers_[t.symbol];
    }
    lp_collect_terms(range, out, store_);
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
