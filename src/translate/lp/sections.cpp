#include "translate/lp/sections.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "error/model_error.hpp"
#include "translate/lp/tokenizer.hpp"
#include "translate/text_scan.hpp"

namespace qvm::translate::lp {
namespace {

[[noreturn]] void fail(std::string text) { throw ModelError(ErrorKind::Translation, std::move(text)); }

enum class State : std::uint8_t {
  Start,
  Objective,
  Constraints,
  Bounds,
  Generals,
  Binaries,
  End,
  Unsupported
};

struct Header {
  std::string_view word;
  State state;
  Sense sense;
};

constexpr std::array<Header, 32> kHeaders = {{
    {"MINIMIZE", State::Objective, Sense::Min},
    {"MINIMUM", State::Objective, Sense::Min},
    {"MIN", State::Objective, Sense::Min},
    {"MAXIMIZE", State::Objective, Sense::Max},
    {"MAXIMUM", State::Objective, Sense::Max},
    {"MAX", State::Objective, Sense::Max},
    {"SUBJECT TO", State::Constraints, Sense::Min},
    {"SUCH THAT", State::Constraints, Sense::Min},
    {"ST", State::Constraints, Sense::Min},
    {"S.T.", State::Constraints, Sense::Min},
    {"BOUNDS", State::Bounds, Sense::Min},
    {"BOUND", State::Bounds, Sense::Min},
    {"GENERALS", State::Generals, Sense::Min},
    {"GENERAL", State::Generals, Sense::Min},
    {"GEN", State::Generals, Sense::Min},
    {"INTEGERS", State::Generals, Sense::Min},
    {"BINARIES", State::Binaries, Sense::Min},
    {"BINARY", State::Binaries, Sense::Min},
    {"BIN", State::Binaries, Sense::Min},
    {"END", State::End, Sense::Min},
    {"SOS", State::Unsupported, Sense::Min},
    {"G.C.", State::Unsupported, Sense::Min},
    {"SCENARIO", State::Unsupported, Sense::Min},
    {"USER CUTS", State::Unsupported, Sense::Min},
    {"LAZY CONSTRAINTS", State::Unsupported, Sense::Min},
    {"MULTI-OBJECTIVES", State::Unsupported, Sense::Min},
    {"GENERAL CONSTRAINT", State::Unsupported, Sense::Min},
    {"GENERAL CONSTRAINTS", State::Unsupported, Sense::Min},
    {"SEMI-CONTINUOUS", State::Unsupported, Sense::Min},
    {"SEMIS", State::Unsupported, Sense::Min},
    {"SEMI", State::Unsupported, Sense::Min},
    {"SEMI CONTINUOUS", State::Unsupported, Sense::Min},
}};

const Header* find_header(std::string_view line) {
  // Upper-casing shrinks a character at most to half its bytes; no keyword
  // is longer than 19 bytes.
  if (line.size() > 40) return nullptr;
  // Every section word starts with a letter.
  const auto first = static_cast<unsigned char>(line.front());
  if (first < 0x80 && !((first | 0x20) >= 'a' && (first | 0x20) <= 'z')) return nullptr;
  // An ASCII line can only equal a word of its own length.
  const bool ascii =
      std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  for (const Header& h : kHeaders) {
    if (ascii && h.word.size() != line.size()) continue;
    if (upper_equals(line, h.word)) return &h;
  }
  return nullptr;
}

// The comparison operators in the order they are tried.
constexpr std::array<std::string_view, 6> kOperators = {"==", "<=", ">=", "=", "<", ">"};

Comparator comparator_of(std::size_t op) {
  switch (op) {
    case 0:
    case 3:
      return Comparator::Eq;
    case 1:
    case 4:
      return Comparator::Le;
    default:
      return Comparator::Ge;
  }
}

// Non-overlapping occurrences of each operator in a text.
using OperatorCounts = std::array<std::size_t, 6>;

void count_operators(std::string_view text, OperatorCounts& counts) {
  for (std::size_t op = 0; op < kOperators.size(); ++op) {
    const std::string_view pattern = kOperators[op];
    std::size_t pos = text.find(pattern);
    while (pos != std::string_view::npos) {
      ++counts[op];
      pos = text.find(pattern, pos + pattern.size());
    }
  }
}

// The first operator the text holds at all, or kOperators.size().
std::size_t first_operator(const OperatorCounts& counts) {
  for (std::size_t op = 0; op < counts.size(); ++op) {
    if (counts[op] > 0) return op;
  }
  return counts.size();
}

// A bound value; -inf below and +inf above mean an unbounded side.
Bound lower_value(std::string_view text) {
  const std::optional<double> v = parse_number(trim(text));
  if (!v) return Bound::not_given();
  return std::isinf(*v) && *v < 0 ? Bound::unbounded() : Bound::of(*v);
}

Bound upper_value(std::string_view text) {
  const std::optional<double> v = parse_number(trim(text));
  if (!v) return Bound::not_given();
  return std::isinf(*v) && *v > 0 ? Bound::unbounded() : Bound::of(*v);
}

// Splits at every one of the given characters, empty pieces dropped.
void split_at_any(std::string_view text, std::string_view separators, std::vector<std::string_view>& pieces) {
  pieces.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
}

class SectionReader {
 public:
  explicit SectionReader(LpDocument& document) : doc_(document) {}

  void run(std::string_view text) {
    LineCursor lines(text);
    while (const std::optional<std::string_view> raw = lines.next()) {
      std::string_view line = trim(*raw);
      if (line.empty()) continue;
      if (line.front() == '\\') {
        comment(line);
        continue;
      }
      const std::size_t cut = line.find('\\');
      if (cut != std::string_view::npos) line = trim(line.substr(0, cut));
      if (line.empty()) continue;
      if (const Header* header = find_header(line)) {
        end_section();
        if (header->state == State::End) return finish(true);
        state_ = header->state;
        if (state_ == State::Objective) {
          objective_sense_ = header->sense;
          last_objective_sense_ = header->sense;
        }
        continue;
      }
      data_line(line);
    }
    finish(false);
  }

 private:
  void comment(std::string_view line) {
    if (!upper_contains(line, "PROBLEM NAME")) return;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view second = line.substr(colon + 1);
    second = second.substr(0, second.find(':'));
    doc_.problem_name = std::string(trim(second));
  }

  void data_line(std::string_view line) {
    switch (state_) {
      case State::Start:
        fail("Unexpected content before first section: " + std::string(line));
      case State::Objective: {
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
          if (labelled_objective_)
            fail("Multiple objectives found in LP file. Only a single objective is supported.");
          labelled_objective_ = true;
          line = line.substr(colon + 1);
        }
        parts_.push_back(line);
        break;
      }
      case State::Constraints:
        constraint_line(line);
        break;
      case State::Bounds:
      case State::Generals:
      case State::Binaries:
        parts_.push_back(line);
        break;
      case State::Unsupported:
        fail("Unsupported section '" + std::string(line) + "'");
      case State::End:
        break;
    }
  }

  // A constraint may span lines until its operator and right-hand side
  // have appeared: the pending text is complete when the first operator it
  // holds occurs exactly once.
  void constraint_line(std::string_view line) {
    if (pending_lines_.empty()) pending_counts_.fill(0);
    pending_lines_.push_back(line);
    count_operators(line, pending_counts_);
    const std::size_t op = first_operator(pending_counts_);
    if (op == kOperators.size() || pending_counts_[op] != 1) return;
    parts_.push_back(joined_pending());
    pending_lines_.clear();
  }

  // The pending lines joined by blanks: a view of the line itself when
  // there is one.
  std::string_view joined_pending() {
    if (pending_lines_.size() == 1) return pending_lines_.front();
    std::string& joined = doc_.buffers.emplace_back();
    for (std::size_t k = 0; k < pending_lines_.size(); ++k) {
      if (k > 0) joined += ' ';
      joined.append(pending_lines_[k]);
    }
    return joined;
  }

  // The section text as collected, for the message of a text left over.
  std::string section_text() const {
    std::string text;
    const bool constraints = state_ == State::Constraints;
    const char* separator = (state_ == State::Bounds) ? "\n" : constraints ? "\n " : " ";
    for (std::string_view part : parts_) {
      text += separator;
      text.append(part);
    }
    return text;
  }

  bool section_blank() const {
    for (std::string_view part : parts_) {
      if (!trim(part).empty()) return false;
    }
    return true;
  }

  void end_section() {
    if (!pending_lines_.empty()) {
      // An unfinished constraint continues the last completed one.
      const std::string_view unfinished = joined_pending();
      pending_lines_.clear();
      std::string& joined = doc_.buffers.emplace_back();
      if (!parts_.empty()) {
        joined.append(parts_.back());
        joined += "  ";
        joined.append(unfinished);
        parts_.back() = joined;
      } else {
        joined.append(unfinished);
        parts_.push_back(joined);
      }
    }
    if (!section_blank()) {
      switch (state_) {
        case State::Objective:
          objective();
          break;
        case State::Constraints:
          for (std::string_view part : parts_) constraint(part);
          break;
        case State::Bounds:
          for (std::string_view part : parts_) bound(trim(part));
          break;
        case State::Generals:
        case State::Binaries:
          for (std::string_view part : parts_) type_list(part, state_ == State::Binaries);
          break;
        default:
          break;
      }
    }
    parts_.clear();
  }

  void finish(bool closed) {
    if (!closed && !section_blank()) fail("unexpected rest in LP file: " + section_text());
    doc_.sense = objective_set_ ? objective_sense_text_ : last_objective_sense_;
  }

  void objective() {
    if (objective_set_) fail("Multiple objectives found in LP file. Only a single objective is supported.");
    if (parts_hold_groups()) {
      std::string& text = doc_.buffers.emplace_back();
      for (std::string_view part : parts_) {
        text += ' ';
        text.append(part);
      }
      collect(text, doc_.objective);
    } else {
      // Without groups the lines give the same tokens one by one as joined.
      collect_parts(doc_.objective);
    }
    objective_sense_text_ = objective_sense_;
    objective_set_ = true;
  }

  // Tokens and terms of an expression text, in pieces for long texts.
  void collect(std::string_view text, SymbolicExpression& terms) {
    tokens_.clear();
    const LpTokenSink sink = [&](std::span<const LpToken> piece) { lp_collect_terms(piece, terms); };
    lp_tokenize(text, doc_.symbols, tokens_, &sink);
    lp_collect_terms(tokens_, terms);
  }

  // Whether a group may span the section's lines.
  bool parts_hold_groups() const {
    for (std::string_view part : parts_) {
      if (part.find_first_of("([") != std::string_view::npos) return true;
    }
    return false;
  }

  void collect_parts(SymbolicExpression& terms) {
    tokens_.clear();
    const LpTokenSink sink = [&](std::span<const LpToken> piece) { lp_collect_terms(piece, terms); };
    for (std::string_view part : parts_) lp_tokenize(part, doc_.symbols, tokens_, &sink);
    lp_collect_terms(tokens_, terms);
  }

  void constraint(std::string_view part) {
    const std::string_view piece = trim(part);
    if (piece.empty()) return;
    std::optional<std::string_view> name;
    std::string_view rest = piece;
    const std::size_t colon = piece.find(':');
    if (colon != std::string_view::npos) {
      name = trim(piece.substr(0, colon));
      rest = trim(piece.substr(colon + 1));
    }
    std::size_t op = 0;
    std::size_t at = std::string_view::npos;
    for (; op < kOperators.size(); ++op) {
      at = rest.find(kOperators[op]);
      if (at != std::string_view::npos) break;
    }
    if (at == std::string_view::npos)
      fail("No comparison operator found in constraint: " + std::string(piece));
    LpConstraintEntry& entry = doc_.constraints.emplace_back();
    entry.name = name;
    entry.comparator = comparator_of(op);
    collect(rest.substr(0, at), entry.lhs);
    const std::string_view right = rest.substr(at + kOperators[op].size());
    const std::optional<double> rhs = parse_number(trim(right));
    if (!rhs)
      fail("Invalid RHS value '" + std::string(right) + "' for constraint '" + std::string(piece) + "'");
    entry.rhs = *rhs;
  }

  LpSymbolFacts& facts(std::string_view name) {
    const std::uint32_t symbol = doc_.symbols.intern(name);
    if (symbol >= doc_.facts.size()) doc_.facts.resize(symbol + 1);
    return doc_.facts[symbol];
  }

  void bound(std::string_view line) {
    if (line.empty()) return;
    split_fields(line, pieces_);
    if (pieces_.size() == 2 && upper_equals(pieces_[1], "FREE")) {
      facts(pieces_[0]).bounds = LpBoundEntry{Bound::unbounded(), Bound::unbounded()};
      return;
    }
    if (line.find("<=") != std::string_view::npos) {
      split_at_any(line, "<=", pieces_);
      if (pieces_.size() == 2 && number_then_name()) {
        // "2 <= x", as other writers put a lower bound alone.
        LpSymbolFacts& f = facts(trim(pieces_[1]));
        if (!f.bounds) f.bounds = LpBoundEntry{};
        f.bounds->lower = lower_value(pieces_[0]);
      } else if (pieces_.size() == 2) {
        LpSymbolFacts& f = facts(trim(pieces_[0]));
        if (!f.bounds) f.bounds = LpBoundEntry{};
        f.bounds->upper = upper_value(pieces_[1]);
      } else if (pieces_.size() == 3) {
        facts(trim(pieces_[1])).bounds = LpBoundEntry{lower_value(pieces_[0]), upper_value(pieces_[2])};
      } else {
        fail("invalid bounds with '" + std::to_string(pieces_.size()) +
             "' parts, expected '2' or '3': " + std::string(line));
      }
      return;
    }
    if (line.find(">=") != std::string_view::npos) {
      split_at_any(line, ">=", pieces_);
      if (pieces_.size() != 2) {
        fail("invalid bounds with '" + std::to_string(pieces_.size()) +
             "' parts, expected '2': " + std::string(line));
      }
      if (number_then_name()) {
        // "10 >= x": an upper bound written first.
        LpSymbolFacts& f = facts(trim(pieces_[1]));
        if (!f.bounds) f.bounds = LpBoundEntry{};
        f.bounds->upper = upper_value(pieces_[0]);
        return;
      }
      LpSymbolFacts& f = facts(trim(pieces_[0]));
      if (!f.bounds) f.bounds = LpBoundEntry{};
      f.bounds->lower = lower_value(pieces_[1]);
      return;
    }
    if (line.find('=') != std::string_view::npos) {
      split_at_any(line, "=", pieces_);
      if (pieces_.size() != 2) {
        fail("invalid bounds with '" + std::to_string(pieces_.size()) +
             "' parts, expected '2': " + std::string(line));
      }
      const std::optional<double> v = parse_number(trim(pieces_[1]));
      const Bound side = v ? Bound::of(*v) : Bound::not_given();
      facts(trim(pieces_[0])).bounds = LpBoundEntry{side, side};
      return;
    }
    fail("unexpected bounds entry: " + std::string(line));
  }

  // A two-piece bounds line whose first piece is the number and whose
  // second is the name.
  bool number_then_name() const {
    return parse_number(trim(pieces_[0])).has_value() && !parse_number(trim(pieces_[1])).has_value();
  }

  void type_list(std::string_view line, bool binary) {
    split_fields(line, pieces_);
    for (std::string_view word : pieces_) {
      LpSymbolFacts& f = facts(word);
      (binary ? f.binary : f.general) = true;
    }
  }

  LpDocument& doc_;
  State state_ = State::Start;
  std::vector<std::string_view> parts_;
  std::vector<std::string_view> pending_lines_;
  OperatorCounts pending_counts_{};
  std::vector<LpToken> tokens_;
  std::vector<std::string_view> pieces_;
  Sense objective_sense_ = Sense::Min;
  Sense objective_sense_text_ = Sense::Min;
  Sense last_objective_sense_ = Sense::Min;
  bool labelled_objective_ = false;
  bool objective_set_ = false;
};

}  // namespace

void lp_parse_sections(std::string_view text, LpDocument& document) {
  SectionReader(document).run(text);
  document.facts.resize(document.symbols.size());
}

}  // namespace qvm::translate::lp
