// Expression texts waiting to be collected. The tokens of many expressions
// (a section of short constraints) gather in one batch, so that their names
// are numbered together; a long expression is handed on in pieces.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "translate/lp/symbols.hpp"
#include "translate/lp/term_parser.hpp"
#include "translate/lp/token.hpp"
#include "translate/lp/tokenizer.hpp"
#include "translate/read_poll.hpp"

namespace qvm::translate::lp {

class LpCollectQueue {
 public:
  // The expression behind a target number; it must stay where it is until
  // the next flush.
  using Targets = std::function<SymbolicExpression&(std::uint32_t target)>;

  LpCollectQueue(LpSymbols& symbols, LpTermStore& store, Targets targets);

  // Tokenizes `text` as the next part of expression `target`: the parts of
  // one expression read as their texts joined by blanks. Throws the
  // tokenizer's errors at once; the terms are collected later, in order.
  void add(std::string_view text, std::uint32_t target);
  // All parts of expression `target` at once, when they are plain text (see
  // lp_tokenize_plain), as add() of each and end_expression() would take
  // them; false, with nothing added, for text that is not plain.
  bool add_plain(std::span<const std::string_view> parts, std::uint32_t target);
  // The current expression has all its parts.
  void end_expression();
  // Numbers the names of every queued token and collects the terms.
  void flush();
  // flush(), when anything is queued: before terms go to the store or names
  // are numbered other than through the queue, so that both keep the order
  // of the text.
  void settle() {
    if (!ranges_.empty()) flush();
  }

 private:
  struct Range {
    std::uint32_t target;
    std::size_t begin;  // first token in the batch
  };

  LpSymbols& symbols_;
  LpTermStore& store_;
  Targets targets_;
  LpTokenBatch batch_;
  std::vector<Range> ranges_;
  std::vector<std::uint32_t> numbers_;
  LpTokenSink sink_;
  ReadPoll poll_;
  bool open_ = false;  // the last range takes more parts
};

}  // namespace qvm::translate::lp
