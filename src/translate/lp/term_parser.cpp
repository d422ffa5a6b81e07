#include "translate/lp/term_parser.hpp"

#include <cmath>
#include <string>

#include "translate/lp/product_expansion.hpp"
#include "translate/lp/tokenizer.hpp"
#include "translate/read_poll.hpp"
#include "translate/term_buffers.hpp"
#include "util/number_format.hpp"

namespace qvm::translate::lp {
namespace {

ModelError translation_error(std::string text) { return ModelError(ErrorKind::Translation, std::move(text)); }

ModelError missing_exponent() { return translation_error("expected a number after the caret (^) symbol"); }

ModelError unsupported_power(double exponent) {
  return translation_error("LP files do not support powering a variable with a power != 2.0, is '" +
                           float_to_text(exponent) + "' a number after the caret (^) symbol");
}

bool is(std::span<const LpToken> tokens, std::size_t i, LpTokenKind kind) {
  return i < tokens.size() && tokens[i].kind == kind;
}

// One factor read at tokens[i]: a number (with an optional power) or a name
// (with an optional square). Returns the number of tokens it took; sets the
// error instead of throwing so that both walks can decide when to raise.
struct Factor {
  std::size_t taken = 1;
  double number = 1.0;
  std::uint32_t symbol = 0;
  int name_count = 0;  // 0 for a number, 1 for a name, 2 for a squared name
  std::optional<ModelError> error;
};

Factor read_factor(std::span<const LpToken> tokens, std::size_t i) {
  Factor f;
  const LpToken& t = tokens[i];
  const bool power = is(tokens, i + 1, LpTokenKind::Caret);
  if (power && !is(tokens, i + 2, LpTokenKind::Number)) {
    f.error = missing_exponent();
    return f;
  }
  const double exponent = power ? tokens[i + 2].number : 0.0;
  f.taken = power ? 3 : 1;
  if (t.kind == LpTokenKind::Number) {
    f.number = power ? std::pow(t.number, exponent) : t.number;
    return f;
  }
  f.symbol = t.symbol;
  if (power && exponent != 2.0) {
    f.error = unsupported_power(exponent);
    return f;
  }
  f.name_count = power ? 2 : 1;
  return f;
}

// The position of the first CloseParen after `open`, or the end.
std::size_t group_end(std::span<const LpToken> tokens, std::size_t open) {
  std::size_t j = open + 1;
  while (j < tokens.size() && tokens[j].kind != LpTokenKind::CloseParen) ++j;
  return j;
}

// ---- Collecting by symbol --------------------------------------------------

class Collector {
 public:
  Collector(std::span<const LpToken> tokens, SymbolicExpression& out, LpTermStore& store)
      : tokens_(tokens), out_(out), store_(store) {}

  void run() {
    std::size_t i = 0;
    while (i < tokens_.size()) {
      const LpToken& t = tokens_[i];
      switch (t.kind) {
        case LpTokenKind::Number:
        case LpTokenKind::Identifier: {
          Factor f = read_factor(tokens_, i);
          if (f.error) {
            out_.error = static_cast<std::uint32_t>(store_.errors.size());
            store_.errors.push_back(std::move(*f.error));
            return;
          }
          coefficient_ *= f.number;
          // A factor 0.0, or a name while the coefficient is 0.0, leaves no
          // term; numbers other than 0 that come to 0.0 leave it stored.
          emptied_ = emptied_ || (f.name_count == 0 ? f.number == 0.0 : coefficient_ == 0.0);
          for (int k = 0; k < f.name_count; ++k) {
            if (num_names_ < 2) names_[num_names_] = f.symbol;
            ++num_names_;
          }
          fresh_ = false;
          i += f.taken;
          break;
        }
        case LpTokenKind::Plus:
        case LpTokenKind::Minus:
          finish(i);
          start_ = i;
          coefficient_ = t.kind == LpTokenKind::Plus ? 1.0 : -1.0;
          fresh_ = true;
          complex_ = false;
          emptied_ = false;
          num_names_ = 0;
          ++i;
          break;
        case LpTokenKind::OpenParen:
          complex_ = true;
          fresh_ = false;
          i = group_end(tokens_, i) + 1;
          break;
        case LpTokenKind::Term:
        case LpTokenKind::Constant:
          // A whole product: what finish() keeps of its sign, numbers and name.
          finish(i);
          if (t.kind == LpTokenKind::Constant) {
            lp_add_constant(out_, store_, t.number);
          } else if (t.number != 0.0) {
            add_linear(t.symbol, t.number);
          }
          fresh_ = true;
          ++i;
          break;
        default:
          ++i;
          break;
      }
    }
    finish(tokens_.size());
  }

 private:
  // The ranges of the pairs and products of the expression, opened before
  // its first one is stored.
  LpOtherTerms& open_others() {
    if (out_.others == SymbolicExpression::kNone) {
      out_.others = static_cast<std::uint32_t>(store_.others.size());
      const std::size_t pairs = store_.quadratic.size();
      const std::size_t products = store_.complex_starts.size();
      const std::size_t steps = store_.steps.size();
      store_.others.push_back(LpOtherTerms{{pairs, pairs}, {products, products}, {steps, steps}});
    }
    return store_.others[out_.others];
  }

  void add_linear(std::uint32_t symbol, double coefficient) {
    store_.linear.push_back(symbol, coefficient);
    ++out_.linear_count;
  }

  void finish(std::size_t end) {
    if (fresh_) return;
    // With a coefficient that is not finite, the steps of a product of
    // names may form more than its one term (0.0 times infinity is NaN);
    // a term whose coefficient came to 0.0 stays stored: such a product is
    // parsed in full.
    if (complex_ || num_names_ > 2 ||
        (num_names_ > 0 && (!std::isfinite(coefficient_) || (coefficient_ == 0.0 && !emptied_)))) {
      LpOtherTerms& others = open_others();
      store_.complex_starts.push_back(store_.complex_tokens.size());
      // A product at the very start has no sign token of its own.
      if (start_ == end ||
          (tokens_[start_].kind != LpTokenKind::Plus && tokens_[start_].kind != LpTokenKind::Minus)) {
        store_.complex_tokens.push_back(LpToken::of(LpTokenKind::Plus));
      }
      store_.complex_tokens.insert(store_.complex_tokens.end(),
                                   tokens_.begin() + static_cast<std::ptrdiff_t>(start_),
                                   tokens_.begin() + static_cast<std::ptrdiff_t>(end));
      others.complex.end = store_.complex_starts.size();
      lp_add_step(store_, others, LpStep::Kind::Product);
      return;
    }
    if (num_names_ == 0) {
      lp_add_constant(out_, store_, coefficient_);
    } else if (coefficient_ == 0.0) {
      // A product with the factor 0 leaves no term.
    } else if (num_names_ == 1) {
      add_linear(names_[0], coefficient_);
    } else {
      LpOtherTerms& others = open_others();
      store_.quadratic.push_back(SymbolPair{names_[0], names_[1], coefficient_});
      others.quadratic.end = store_.quadratic.size();
      if (names_[0] == names_[1]) lp_add_step(store_, others, LpStep::Kind::Square);
    }
  }

  std::span<const LpToken> tokens_;
  SymbolicExpression& out_;
  LpTermStore& store_;
  std::size_t start_ = 0;
  double coefficient_ = 1.0;
  std::uint32_t names_[2] = {0, 0};
  int num_names_ = 0;
  bool fresh_ = true;
  bool complex_ = false;
  bool emptied_ = false;  // see finish()
};

// ---- Building expressions ---------------------------------------------------

class FullParser {
 public:
  explicit FullParser(const TermContext& context) : context_(context) {}

  Expression parse(std::span<const LpToken> tokens, int depth) {
    if (depth > kMaxNesting)
      throw translation_error("nesting deeper than " + std::to_string(kMaxNesting) + " levels");
    Expression total(context_.env);
    TermBuffers buffers;
    std::optional<LpProduct> product;
    product.emplace(context_, 1.0);
    bool fresh = true;  // no factor since the last sign
    std::size_t i = 0;
    while (i < tokens.size()) {
      const LpToken& t = tokens[i];
      switch (t.kind) {
        case LpTokenKind::Number:
        case LpTokenKind::Identifier: {
          Factor f = read_factor(tokens, i);
          if (f.error) throw std::move(*f.error);
          if (f.name_count == 0) {
            product->multiply_number(f.number);
          } else if (f.name_count == 1) {
            product->multiply_symbol(f.symbol);
          } else {
            product->multiply_square(f.symbol);
          }
          fresh = false;
          i += f.taken;
          break;
        }
        case LpTokenKind::Plus:
        case LpTokenKind::Minus:
          if (!fresh) product->add_to(buffers, total);
          product.emplace(context_, t.kind == LpTokenKind::Plus ? 1.0 : -1.0);
          fresh = true;
          ++i;
          break;
        case LpTokenKind::OpenParen: {
          // The product so far is multiplied by the group's sum.
          const std::size_t end = group_end(tokens, i);
          product->multiply_group(parse(tokens.subspan(i + 1, end - i - 1), depth + 1));
          fresh = false;
          i = end + 1;
          break;
        }
        default:
          ++i;
          break;
      }
    }
    if (!fresh) product->add_to(buffers, total);
    buffers.flush(total);
    return total;
  }

 private:
  const TermContext& context_;
};

}  // namespace

void lp_collect_terms(std::span<const LpToken> tokens, SymbolicExpression& out, LpTermStore& store) {
  if (!out.started) {
    out.started = true;
    out.linear = TermRange{store.linear.size(), store.linear.size()};
  }
  // Collecting stops at a malformed power: later pieces add nothing.
  if (out.error == SymbolicExpression::kNone) Collector(tokens, out, store).run();
  out.linear.end = store.linear.size();
}

Expression lp_parse_terms(std::span<const LpToken> tokens, const TermContext& context) {
  return FullParser(context).parse(tokens, 0);
}

namespace {

// Calls f(span) for the linear terms of an expression, freeing them as they
// are read when asked to.
template <typename F>
void read_linear(const TermRange& range, TermBlocks& blocks, const TermContext& context, bool release,
                 F&& f) {
  const auto read = [&](const auto& id_of) {
    if (release) {
      blocks.consume_spans(range.begin, range.end, id_of, f);
    } else {
      blocks.for_each_span(range.begin, range.end, id_of, f);
    }
  };
  if (context.ids_are_symbols()) {
    read([](std::uint32_t symbol) { return static_cast<VarId>(symbol); });
  } else {
    read([&](std::uint32_t symbol) { return context.symbol_ids[symbol]; });
  }
}

}  // namespace

Expression lp_build_expression(const SymbolicExpression& terms, LpTermStore& store, const TermContext& context,
                               bool release_terms) {
  Expression total(context.env);
  if (terms.others == SymbolicExpression::kNone) {
    if (terms.error != SymbolicExpression::kNone) throw store.errors[terms.error];
    // Added block by block: the same as adding them all at once. Room for
    // all of them first, so terms in ascending order are copied only once.
    total.reserve_linear(terms.linear_count);
    ReadPoll poll;  // a long expression is polled as its blocks are added
    read_linear(terms.linear, store.linear, context, release_terms, [&](std::span<const OneVarTerm> piece) {
      poll.add(static_cast<std::int64_t>(piece.size()) * kTermUnits);
      total.add_linear_terms(piece);
    });
    total.add_offset(terms.offset);
    return total;
  }
  // Every term joins the total in the order of the text: the plain linear
  // terms and the pairs up to each step, then the step. Products of two
  // names may reduce to one (a binary square): with pairs, the linear terms
  // gather in the buffers in order, which go to the total before each
  // product parsed in full.
  const LpOtherTerms& others = store.others[terms.others];
  const bool buffered = others.quadratic.size() != 0;
  TermBuffers buffers;
  if (buffered) buffers.linear.reserve(terms.linear_count);
  ReadPoll poll;
  bool reserved = buffered;
  std::size_t linear_at = terms.linear.begin;
  std::size_t pair_at = others.quadratic.begin;
  std::size_t product_at = others.complex.begin;
  const auto add_linear_until = [&](std::size_t end) {
    if (end == linear_at) return;
    if (!reserved) {
      total.reserve_linear(terms.linear_count);
      reserved = true;
    }
    read_linear(TermRange{linear_at, end}, store.linear, context, release_terms,
                [&](std::span<const OneVarTerm> piece) {
                  poll.add(static_cast<std::int64_t>(piece.size()) * kTermUnits);
                  if (buffered) {
                    buffers.linear.insert(buffers.linear.end(), piece.begin(), piece.end());
                  } else {
                    total.add_linear_terms(piece);
                  }
                });
    linear_at = end;
  };
  const auto add_pairs_until = [&](std::size_t end) {
    for (; pair_at < end; ++pair_at) {
      poll.add(kTermUnits);
      const SymbolPair& p = store.quadratic[pair_at];
      const detail::FactorInfo pair[2] = {context.symbol_factor(p.first), context.symbol_factor(p.second)};
      buffers.add_product(pair, p.coefficient, total);
    }
  };
  // The constants before the first product parsed in full.
  total.add_offset(terms.offset);
  const std::span<const LpToken> tokens(store.complex_tokens);
  for (std::size_t s = others.steps.begin; s < others.steps.end; ++s) {
    const LpStep& step = store.steps[s];
    if (step.kind == LpStep::Kind::Constant) {
      total.add_offset(step.constant);
      continue;
    }
    add_linear_until(step.linear_end);
    add_pairs_until(step.pairs_end);
    if (step.kind == LpStep::Kind::Square) continue;
    if (buffered) buffers.flush(total);
    const std::size_t k = product_at++;
    const std::size_t begin = store.complex_starts[k];
    const std::size_t end = k + 1 < store.complex_starts.size() ? store.complex_starts[k + 1] : tokens.size();
    poll_interrupt(static_cast<std::int64_t>(end - begin) * kTermUnits);
    total.add_assign_owned(lp_parse_terms(tokens.subspan(begin, end - begin), context));
  }
  if (terms.error != SymbolicExpression::kNone) throw store.errors[terms.error];
  add_linear_until(terms.linear.end);
  add_pairs_until(others.quadratic.end);
  if (buffered) buffers.flush(total);
  return total;
}

}  // namespace qvm::translate::lp
