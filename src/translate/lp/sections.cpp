#include "translate/lp/sections.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "error/model_error.hpp"
#include "translate/lp/collect_queue.hpp"
#include "translate/lp/operators.hpp"
#include "translate/lp/plain_constraint.hpp"
#include "translate/lp/plain_number.hpp"
#include "translate/lp/sixteen_bytes.hpp"
#include "translate/lp/tokenizer.hpp"
#include "translate/decimal_number.hpp"
#include "translate/read_poll.hpp"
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

// The first bytes a section word can start with once upper-cased: ASCII
// letters of the words in either case, and any byte of a longer character
// (whose upper case may still be one of them).
constexpr std::array<bool, 256> kHeaderStarts = [] {
  std::array<bool, 256> starts{};
  for (const Header& h : kHeaders) {
    const auto upper = static_cast<unsigned char>(h.word.front());
    starts[upper] = true;
    starts[upper | 0x20] = true;
  }
  for (std::size_t c = 0x80; c < 256; ++c) starts[c] = true;
  return starts;
}();

const Header* find_header(std::string_view line) {
  // Upper-casing shrinks a character at most to half its bytes; no keyword
  // is longer than 19 bytes.
  if (line.size() > 40 || !kHeaderStarts[static_cast<unsigned char>(line.front())]) return nullptr;
  // An ASCII line can only equal a word of its own length.
  const bool ascii =
      std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  for (const Header& h : kHeaders) {
    if (ascii && h.word.size() != line.size()) continue;
    if (upper_equals(line, h.word)) return &h;
  }
  return nullptr;
}

// The bytes [begin, end) of a text (begin <= end <= its size), without the
// bounds check of substr() on the lines' hot paths.
std::string_view piece_of(std::string_view text, std::size_t begin, std::size_t end) {
  return std::string_view(text.data() + begin, end - begin);
}

// A bound value; -inf below and +inf above mean an unbounded side.
Bound lower_value(std::string_view text) {
  double value = 0.0;
  if (lp_short_number(text, value)) return Bound::of(value);
  const std::optional<double> v = lp_number_in_full(text);
  if (!v) return Bound::not_given();
  return std::isinf(*v) && *v < 0 ? Bound::unbounded() : Bound::of(*v);
}

Bound upper_value(std::string_view text) {
  double value = 0.0;
  if (lp_short_number(text, value)) return Bound::of(value);
  const std::optional<double> v = lp_number_in_full(text);
  if (!v) return Bound::not_given();
  return std::isinf(*v) && *v > 0 ? Bound::unbounded() : Bound::of(*v);
}

// Splits at every one of the given characters, empty pieces dropped.
template <char... kSeparators>
void split_at_any(std::string_view text, std::vector<std::string_view>& pieces) {
  pieces.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || ((text[i] == kSeparators) || ...)) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
}

// Expressions are queued under these numbers: a constraint's position, or
// the objective.
constexpr std::uint32_t kObjectiveTarget = UINT32_MAX;

// Names gathered before they are numbered together.
constexpr std::size_t kNameBatch = 4096;

// Names of constraints of the common form gathered before they are numbered
// together: enough for the lookups to overlap, few enough to stay cached.
constexpr std::size_t kPlainNames = 1024;

// A bounds line as read, applied once its name is numbered. The sides are
// kept as their kinds and values apart, so that an action is a few words
// written one by one rather than a block copied.
struct BoundAction {
  enum class Kind : std::uint8_t { Replace, Lower, Upper };
  std::string_view name;
  double lower_value = 0.0;
  double upper_value = 0.0;
  Kind kind = Kind::Replace;
  BoundKind lower_kind = BoundKind::NotGiven;
  BoundKind upper_kind = BoundKind::NotGiven;

  Bound lower() const { return Bound{lower_kind, lower_value}; }
  Bound upper() const { return Bound{upper_kind, upper_value}; }
};

// A complete constraint of a section: its text, or (data null) the lines
// of the constraint over several lines numbered `size`, which read as
// joined by blanks. Two words each: a section holds one per constraint.
struct ConstraintPart {
  const char* data = nullptr;
  std::size_t size = 0;

  static ConstraintPart of_text(std::string_view text) {
    return ConstraintPart{text.empty() ? "" : text.data(), text.size()};
  }
  static ConstraintPart of_lines(std::size_t number) { return ConstraintPart{nullptr, number}; }
  bool over_lines() const { return data == nullptr; }
  std::string_view text() const { return std::string_view(data, size); }
};

// Where the lines of a constraint over several lines are kept.
struct LineRange {
  std::size_t first = 0;
  std::size_t count = 0;
};

// A word of a type list.
struct TypeWord {
  std::string_view name;
  bool binary = false;
};

// The bytes of a bounds line that decide its form: the first two '<', the
// last '>', the counts of '<', '>' and '=', and whether it holds a byte of
// 0x80 or more, an 'e', an 'E' or a backslash (then none of the rest is
// needed).
struct BoundMarks {
  std::size_t less[2] = {0, 0};
  std::size_t num_less = 0;
  std::size_t greater = 0;
  std::size_t num_greater = 0;
  std::size_t num_equal = 0;
  bool odd = false;
};

#if defined(__SSE2__)
// The set bits of a 16-bit mask (without a call where the processor has no
// instruction for it).
std::size_t bits_set(unsigned mask) {
  mask = mask - ((mask >> 1) & 0x5555u);
  mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
  mask = (mask + (mask >> 4)) & 0x0f0fu;
  return (mask + (mask >> 8)) & 0x1fu;
}
#endif

BoundMarks bound_marks(std::string_view line) {
  BoundMarks m;
#if defined(__SSE2__)
  // Sixteen bytes at a time (see SixteenBytes for the last few).
  for (std::size_t base = 0; base < line.size(); base += 16) {
    const SixteenBytes v(line, base);
    const unsigned odd = v.mask(v.bytes) | v.equal('\\') |
                         v.mask(_mm_cmpeq_epi8(_mm_or_si128(v.bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('e')));
    if (odd != 0) {
      m.odd = true;
      return m;
    }
    unsigned less = v.equal('<');
    while (less != 0 && m.num_less < 2) {
      m.less[m.num_less++] = base + static_cast<std::size_t>(std::countr_zero(less));
      less &= less - 1;
    }
    m.num_less += bits_set(less);
    if (const unsigned greater = v.equal('>'); greater != 0) {
      m.greater = base + 31 - static_cast<std::size_t>(std::countl_zero(greater));
      m.num_greater += bits_set(greater);
    }
    m.num_equal += bits_set(v.equal('='));
  }
#else
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c >= 0x80 || c == 'e' || c == 'E' || c == '\\') {
      m.odd = true;
      return m;
    }
    if (c == '<') {
      if (m.num_less < 2) m.less[m.num_less] = i;
      ++m.num_less;
    } else if (c == '>') {
      m.greater = i;
      ++m.num_greater;
    } else if (c == '=') {
      ++m.num_equal;
    }
  }
#endif
  return m;
}

// The lines of a text, as LineCursor gives them (split at '\n', one '\r'
// at the end of a line dropped), and a shortcut for the lines of a type
// list: a short line of one plain word is found with its line break in one
// load of sixteen bytes.
class SectionLines : public LineCursor {
 public:
  explicit SectionLines(std::string_view text) : LineCursor(text) {}

  // The next line, taken, when it is a nonempty run of printable ASCII
  // other than a blank and a backslash whose line break lies within the
  // next sixteen bytes; nothing, and nothing taken, otherwise.
  std::optional<std::string_view> next_plain_word() {
#if defined(__SSE2__)
    if (done_ || text_.size() - pos_ < 16) return std::nullopt;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + pos_));
    const auto breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    if (breaks == 0) return std::nullopt;
    const auto length = static_cast<std::size_t>(std::countr_zero(breaks));
    // Printable: above the blank and below DEL (signed compares; bytes of
    // 0x80 and more are negative).
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x20)),
                                            _mm_cmplt_epi8(v, _mm_set1_epi8(0x7f)));
    const __m128i plain = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), printable);
    std::size_t word = length;
    if (word > 0 && text_[pos_ + word - 1] == '\r') --word;
    const unsigned wanted = (1u << word) - 1;
    if (word == 0 || (static_cast<unsigned>(_mm_movemask_epi8(plain)) & wanted) != wanted) return std::nullopt;
    const std::string_view line = text_.substr(pos_, word);
    pos_ += length + 1;
    return line;
#else
    return std::nullopt;
#endif
  }
};

class SectionReader {
 public:
  explicit SectionReader(LpDocument& document)
      : doc_(document), queue_(document.symbols, document.terms, [this](std::uint32_t target) -> SymbolicExpression& {
          return target == kObjectiveTarget ? doc_.objective : doc_.constraints[target].lhs;
        }) {}

  void run(std::string_view text) {
    text_ = text;
    SectionLines lines(text);
    for (;;) {
      if (state_ == State::Generals || state_ == State::Binaries) {
        // Most lines of a type list are one short word: taken as below.
        if (const std::optional<std::string_view> word = lines.next_plain_word()) {
          poll_.add(static_cast<std::int64_t>(word->size() + 1) * kTextByteUnits);
          if (!kHeaderStarts[static_cast<unsigned char>(word->front())]) {
            streamed_lines_ = true;
            add_type_word(*word, state_ == State::Binaries);
            continue;
          }
          if (line(lines, *word)) return;
          continue;
        }
      }
      const std::optional<std::string_view> raw = lines.next();
      if (!raw) break;
      poll_.add(static_cast<std::int64_t>(raw->size() + 1) * kTextByteUnits);
      if (line(lines, *raw)) return;
    }
    finish(false);
  }

 private:
  // One line of the text; true when it ends the reading (the end header).
  bool line(const SectionLines& lines, std::string_view raw) {
    if ((state_ == State::Generals || state_ == State::Binaries) && single_word(raw)) {
      // What the steps below make of it: the one word of a type list.
      streamed_lines_ = true;
      add_type_word(raw, state_ == State::Binaries);
      return false;
    }
    if (state_ == State::Bounds && common_bound_line(raw)) return false;
    std::string_view line = trim(raw);
    if (line.empty()) return false;
    if (line.front() == '\\') {
      comment(line);
      return false;
    }
    const std::size_t cut = line.find('\\');
    if (cut != std::string_view::npos) line = trim(line.substr(0, cut));
    if (line.empty()) return false;
    if (const Header* header = find_header(line)) {
      end_section();
      if (header->state == State::End) {
        finish(true);
        return true;
      }
      state_ = header->state;
      section_start_ = lines.position();
      if (state_ == State::Objective) {
        objective_sense_ = header->sense;
        last_objective_sense_ = header->sense;
      }
      return false;
    }
    data_line(line);
    return false;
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
        streamed_lines_ = true;
        stream_bound(line);
        break;
      case State::Generals:
      case State::Binaries:
        streamed_lines_ = true;
        type_list(line, state_ == State::Binaries);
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
    if (pending_lines_.empty() && read_parts_ == constraint_parts_.size() && line_at_once(line)) {
      constraint_parts_.push_back(ConstraintPart::of_text(line));
      ++read_parts_;
      return;
    }
    if (pending_lines_.empty()) pending_counts_.fill(0);
    pending_lines_.push_back(line);
    count_operators(line, pending_counts_);
    const std::size_t op = first_operator(pending_counts_);
    if (op == kOperators.size() || pending_counts_[op] != 1) return;
    if (pending_lines_.size() == 1) {
      constraint_parts_.push_back(ConstraintPart::of_text(pending_lines_.front()));
    } else {
      // Kept as its lines: joined only where needed.
      constraint_parts_.push_back(ConstraintPart::of_lines(line_ranges_.size()));
      line_ranges_.push_back(LineRange{constraint_lines_.size(), pending_lines_.size()});
      constraint_lines_.insert(constraint_lines_.end(), pending_lines_.begin(), pending_lines_.end());
    }
    pending_lines_.clear();
  }

  // A line that is a whole constraint of the common form (a name without
  // operator characters, see lp_read_plain_constraint): kept read as
  // constraint() would read it at the end of the section, unless a line
  // without an operator continues it. Only while every constraint of the
  // section so far was read so, so that they are added in order before any
  // other. False, with nothing done, for any other line.
  bool line_at_once(std::string_view line) {
    // Most lines start with a plain name right before the colon ("r12:"):
    // the name as the steps below take it, its rest left untrimmed (the
    // reading skips leading blanks and declines other ones).
    const std::size_t name_end = lp_plain_name_end(line, 0);
    if (name_end > 0 && name_end < line.size() && line[name_end] == ':' &&
        plain_constraint(piece_of(line, 0, name_end), piece_of(line, name_end + 1, line.size()))) {
      return true;
    }
    std::optional<std::string_view> name;
    std::string_view rest = line;
    const void* colon = std::memchr(line.data(), ':', line.size());
    if (colon != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(colon) - line.data());
      name = trim(line.substr(0, at));
      if (std::any_of(name->begin(), name->end(), is_operator_char)) return false;
      rest = trim(line.substr(at + 1));
    }
    return plain_constraint(name, rest);
  }

  // Lines joined by blanks, kept in the document's buffers.
  std::string_view joined(std::span<const std::string_view> lines) {
    if (lines.size() == 1) return lines.front();
    std::string& text = doc_.buffers.emplace_back();
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (k > 0) text += ' ';
      text.append(lines[k]);
    }
    return text;
  }

  std::span<const std::string_view> lines_of(const ConstraintPart& part) const {
    const LineRange& range = line_ranges_[part.size];
    return std::span<const std::string_view>(constraint_lines_).subspan(range.first, range.count);
  }

  // The text of a constraint, its lines joined when it has several.
  std::string_view text_of(const ConstraintPart& part) {
    return part.over_lines() ? joined(lines_of(part)) : part.text();
  }

  // The section text as collected, for the message of a text left over.
  std::string section_text() {
    if (streamed_lines_) return streamed_section_text();
    std::string text;
    if (state_ == State::Constraints) {
      for (const ConstraintPart& part : constraint_parts_) {
        text += "\n ";
        text.append(text_of(part));
      }
      return text;
    }
    for (std::string_view part : parts_) {
      text += ' ';
      text.append(part);
    }
    return text;
  }

  // The data lines of a bounds or type-list section (which is processed as
  // it is read and not kept), read again from its start: each trimmed and
  // cut at its comment, as the section saw them. No header follows, as the
  // section runs to the end of the text.
  std::string streamed_section_text() const {
    const char* separator = state_ == State::Bounds ? "\n" : " ";
    std::string text;
    LineCursor lines(text_.substr(section_start_));
    while (const std::optional<std::string_view> raw = lines.next()) {
      std::string_view line = trim(*raw);
      if (line.empty() || line.front() == '\\') continue;
      const std::size_t cut = line.find('\\');
      if (cut != std::string_view::npos) line = trim(line.substr(0, cut));
      if (line.empty()) continue;
      text += separator;
      text.append(line);
    }
    return text;
  }

  // A constraint part always holds an operator (or, the unfinished rest of
  // a section, some line): never blank.
  bool section_blank() const {
    if (streamed_lines_ || !constraint_parts_.empty()) return false;
    for (std::string_view part : parts_) {
      if (!trim(part).empty()) return false;
    }
    return true;
  }

  void end_section() {
    if (!pending_lines_.empty()) {
      // An unfinished constraint continues the last completed one.
      const std::string_view unfinished = joined(pending_lines_);
      pending_lines_.clear();
      if (!constraint_parts_.empty()) {
        if (read_parts_ == constraint_parts_.size()) {
          // The last line read at once is read again with its continuation.
          drop_last_plain_constraint();
          --read_parts_;
        }
        const std::string_view last = text_of(constraint_parts_.back());
        std::string& text = doc_.buffers.emplace_back();
        text.append(last);
        text += "  ";
        text.append(unfinished);
        constraint_parts_.back() = ConstraintPart::of_text(text);
      } else {
        constraint_parts_.push_back(ConstraintPart::of_text(unfinished));
      }
    }
    if (!section_blank()) {
      switch (state_) {
        case State::Objective:
          objective();
          break;
        case State::Constraints:
          add_plain_constraints();  // the lines read at once come first
          for (std::size_t k = read_parts_; k < constraint_parts_.size(); ++k) {
            const ConstraintPart& part = constraint_parts_[k];
            if (!part.over_lines() || !constraint_over_lines(lines_of(part))) constraint(text_of(part));
          }
          add_plain_constraints();
          break;
        case State::Bounds:
          apply_bounds();
          if (bound_error_) throw *bound_error_;
          break;
        case State::Generals:
        case State::Binaries:
          apply_types();
          break;
        default:
          break;
      }
    }
    parts_.clear();
    constraint_parts_.clear();
    read_parts_ = 0;
    line_ranges_.clear();
    constraint_lines_.clear();
    streamed_lines_ = false;
  }

  void finish(bool closed) {
    if (!closed && !section_blank()) fail("unexpected rest in LP file: " + section_text());
    doc_.sense = objective_set_ ? objective_sense_text_ : last_objective_sense_;
    queue_.flush();
  }

  void objective() {
    if (objective_set_) fail("Multiple objectives found in LP file. Only a single objective is supported.");
    if (!queue_.add_plain(parts_, kObjectiveTarget)) {
      if (parts_hold_groups()) {
        std::string& text = doc_.buffers.emplace_back();
        for (std::string_view part : parts_) {
          text += ' ';
          text.append(part);
        }
        queue_.add(text, kObjectiveTarget);
      } else {
        // Without groups the lines give the same tokens one by one as joined.
        for (std::string_view part : parts_) queue_.add(part, kObjectiveTarget);
      }
      queue_.end_expression();
    }
    objective_sense_text_ = objective_sense_;
    objective_set_ = true;
  }

  // Whether a group may span the section's lines.
  bool parts_hold_groups() const {
    for (std::string_view part : parts_) {
      if (std::any_of(part.begin(), part.end(), [](char c) { return c == '(' || c == '['; })) return true;
    }
    return false;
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
    if (plain_constraint(name, rest)) return;
    const OperatorPositions positions = operator_positions(rest);
    std::size_t op = 0;
    while (op < kOperators.size() && positions[op] == std::string_view::npos) ++op;
    if (op == kOperators.size()) fail("No comparison operator found in constraint: " + std::string(piece));
    const std::size_t at = positions[op];
    const std::string_view left[] = {rest.substr(0, at)};
    add_constraint(name, op, left, rest.substr(at + kOperators[op].size()), [&] { return piece; });
  }

  // A constraint over several lines, read as their text joined by blanks
  // would be but without joining them, in the common case: a name (if any)
  // on the first line, the operator on the last, and no bracket group that
  // might span lines. False for any other case, which reads the joined text.
  bool constraint_over_lines(std::span<const std::string_view> lines) {
    for (std::string_view line : lines) {
      if (std::find(line.begin(), line.end(), '[') != line.end()) return false;
    }
    std::optional<std::string_view> name;
    std::string_view first = lines.front();
    const std::size_t colon = first.find(':');
    if (colon != std::string_view::npos) {
      name = trim(first.substr(0, colon));
      first = trim_start(first.substr(colon + 1));
    } else {
      for (std::string_view line : lines) {
        if (line.find(':') != std::string_view::npos) return false;
      }
    }
    // Lines before the last are wholly on the left (and, the text being
    // complete, hold no operator).
    const auto holds_operator = [](std::string_view text) {
      return std::any_of(text.begin(), text.end(), is_operator_char);
    };
    if (holds_operator(first)) return false;
    for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
      if (holds_operator(lines[k])) return false;
    }
    const std::string_view last = lines.back();
    const OperatorPositions positions = operator_positions(last);
    std::size_t op = 0;
    while (op < kOperators.size() && positions[op] == std::string_view::npos) ++op;
    if (op == kOperators.size()) return false;
    const std::size_t at = positions[op];
    left_parts_.assign(lines.begin(), lines.end());
    left_parts_.front() = first;
    left_parts_.back() = last.substr(0, at);
    add_constraint(name, op, left_parts_, last.substr(at + kOperators[op].size()), [&] { return joined(lines); });
    return true;
  }

  // A constraint of the common form (see lp_read_plain_constraint): kept
  // read until its names are numbered together with those of the next ones
  // of that form (the last one kept back stays, see add_plain_constraints);
  // false, with nothing done, for any other text.
  bool plain_constraint(std::optional<std::string_view> name, std::string_view rest) {
    const std::size_t first = plain_terms_.size();
    LpPlainSides sides;
    if (!lp_read_plain_constraint(rest, plain_terms_, sides)) {
      plain_terms_.resize(first);
      return false;
    }
    for (std::size_t k = first; k < plain_terms_.size(); ++k) {
      if (!plain_terms_[k].name.empty()) plain_names_.push_back(plain_terms_[k].name);
    }
    plain_pending_.push_back(PlainConstraint{name.value_or(std::string_view()), name.has_value(), sides,
                                             plain_terms_.size(), plain_names_.size()});
    if (plain_names_.size() >= kPlainNames) add_plain_constraints(true);
    return true;
  }

  // The entries of the constraints kept read, their names numbered and their
  // terms collected as add_constraint() would have them. Before any other
  // constraint is added or the section ends; the last one may be kept back
  // (a line read at once may still be continued).
  void add_plain_constraints(bool keep_last = false) {
    const std::size_t count = plain_pending_.size() - (keep_last && !plain_pending_.empty() ? 1 : 0);
    if (count == 0) return;
    const std::size_t terms_end = plain_pending_[count - 1].terms_end;
    const std::size_t names_end = plain_pending_[count - 1].names_end;
    // What is queued comes before.
    queue_.settle();
    plain_numbers_.resize(names_end);
    doc_.symbols.intern(std::span<const std::string_view>(plain_names_).first(names_end), plain_numbers_);
    LpTermStore& store = doc_.terms;
    std::size_t term = 0;
    std::size_t named = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const PlainConstraint& read = plain_pending_[k];
      LpConstraintEntry& entry =
          new_constraint(read.named ? std::optional<std::string_view>(read.name) : std::nullopt);
      entry.comparator = comparator_of(read.sides.op);
      entry.rhs = read.sides.rhs;
      SymbolicExpression& lhs = entry.lhs;
      lhs.started = true;
      lhs.linear.begin = store.linear.size();
      for (; term < read.terms_end; ++term) {
        const LpPlainTerm& t = plain_terms_[term];
        if (t.name.empty()) {
          lhs.offset += t.coefficient;
          continue;
        }
        // A product with the factor 0 leaves no term, but its name is met.
        const std::uint32_t symbol = plain_numbers_[named++];
        if (t.coefficient != 0.0) {
          store.linear.push_back(symbol, t.coefficient);
          ++lhs.linear_count;
        }
      }
      lhs.linear.end = store.linear.size();
    }
    plain_pending_.erase(plain_pending_.begin(), plain_pending_.begin() + static_cast<std::ptrdiff_t>(count));
    plain_terms_.erase(plain_terms_.begin(), plain_terms_.begin() + static_cast<std::ptrdiff_t>(terms_end));
    plain_names_.erase(plain_names_.begin(), plain_names_.begin() + static_cast<std::ptrdiff_t>(names_end));
    for (PlainConstraint& kept : plain_pending_) {
      kept.terms_end -= terms_end;
      kept.names_end -= names_end;
    }
  }

  // Forgets the last constraint kept read.
  void drop_last_plain_constraint() {
    plain_pending_.pop_back();
    plain_terms_.resize(plain_pending_.empty() ? 0 : plain_pending_.back().terms_end);
    plain_names_.resize(plain_pending_.empty() ? 0 : plain_pending_.back().names_end);
  }

  LpConstraintEntry& new_constraint(std::optional<std::string_view> name) {
    const auto index = static_cast<std::uint32_t>(doc_.constraints.size());
    if (index == kObjectiveTarget) throw std::length_error("too many constraints");
    if (name && name->size() > UINT32_MAX) throw std::length_error("constraint name too long");
    LpConstraintEntry& entry = doc_.constraints.emplace_back();
    if (name) {
      entry.named = true;
      entry.name_begin = doc_.constraint_names.size();
      entry.name_length = static_cast<std::uint32_t>(name->size());
      doc_.constraint_names.append(*name);
    }
    return entry;
  }

  // The entry of a constraint: its left-hand side given as parts that read
  // as their text joined by blanks, its right-hand side as text. `piece`
  // gives the whole constraint for the message of a right-hand side that is
  // not a number.
  template <typename Piece>
  void add_constraint(std::optional<std::string_view> name, std::size_t op, std::span<const std::string_view> left,
                      std::string_view right, Piece&& piece) {
    // Constraints that are not read as their lines come are read here, at
    // the end of their section.
    std::size_t bytes = right.size();
    for (std::string_view part : left) bytes += part.size();
    poll_.add(static_cast<std::int64_t>(bytes) * kTextByteUnits);
    add_plain_constraints();
    const auto index = static_cast<std::uint32_t>(doc_.constraints.size());
    LpConstraintEntry& entry = new_constraint(name);
    entry.comparator = comparator_of(op);
    if (!queue_.add_plain(left, index)) {
      for (std::string_view part : left) queue_.add(part, index);
      queue_.end_expression();
    }
    const std::optional<double> rhs = lp_number(right);
    if (!rhs) fail("Invalid RHS value '" + std::string(right) + "' for constraint '" + std::string(piece()) + "'");
    doc_.constraints[index].rhs = *rhs;
  }

  // A data line of the bounds section in one of the common forms (see
  // plain_bound), taken as the steps of run() would take it, with fewer
  // passes over it: such a line holds no comment and, holding '<' or '>',
  // is no section word. False, with nothing done, for any other line.
  bool common_bound_line(std::string_view raw) {
    if (bound_error_) return false;
    try {
      if (!ranged_bound_line(raw)) {
        const std::string_view line = trim(raw);
        if (line.empty() || !plain_bound(line)) return false;
      }
    } catch (ModelError& error) {
      bound_error_ = std::move(error);
    }
    streamed_lines_ = true;
    return true;
  }

  // The bounds line most writers make for a variable bounded on both sides,
  // " lo <= name <= up", read in one pass: numbers of lp_short_number's form,
  // a name of plain characters other than 'e' and 'E', blanks (spaces only)
  // anywhere between. Taken as plain_bound takes it (the pieces between the
  // operators, trimmed and read the same way); false, with nothing done, for
  // any other line.
  bool ranged_bound_line(std::string_view raw) {
    const char* p = raw.data();
    const char* const end = p + raw.size();
    const auto skip_blanks = [&] {
      while (p != end && *p == ' ') ++p;
    };
    const auto less_equal = [&] {
      if (end - p < 2 || p[0] != '<' || p[1] != '=') return false;
      p += 2;
      skip_blanks();
      return true;
    };
    skip_blanks();
    double lower = 0.0;
    p = read_common_decimal(p, end, lower);
    if (p == nullptr) return false;
    skip_blanks();
    if (!less_equal()) return false;
    const char* const name = p;
    p = raw.data() + lp_plain_name_end(raw, static_cast<std::size_t>(p - raw.data()));
    const std::string_view name_text(name, static_cast<std::size_t>(p - name));
    // ("free" and exponents hold an 'e': such lines take the steps below.)
    if (name_text.empty() || std::any_of(name_text.begin(), name_text.end(), [](char c) { return (c | 0x20) == 'e'; })) {
      return false;
    }
    skip_blanks();
    if (!less_equal()) return false;
    double upper = 0.0;
    p = read_common_decimal(p, end, upper);
    if (p == nullptr) return false;
    skip_blanks();
    if (p != end) return false;
    add_bound(name_text, BoundAction::Kind::Replace, Bound::of(lower), Bound::of(upper));
    return true;
  }

  // A bounds line as it is read. Its failure is raised when the section
  // ends (a header), as if the section were read then; a text that ends
  // without a header fails for that instead.
  void stream_bound(std::string_view line) {
    if (bound_error_) return;
    try {
      bound(line);
    } catch (ModelError& error) {
      bound_error_ = std::move(error);
    }
  }

  void bound(std::string_view line) {
    if (line.empty()) return;
    if (plain_bound(line)) return;
    if (may_hold_free(line)) {
      split_fields(line, pieces_);
      if (pieces_.size() == 2 && upper_equals(pieces_[1], "FREE")) {
        add_bound(pieces_[0], BoundAction::Kind::Replace, Bound::unbounded(), Bound::unbounded());
        return;
      }
    }
    const OperatorPositions positions = operator_positions(line);
    if (positions[1] != std::string_view::npos) {
      split_at_any<'<', '='>(line, pieces_);
      less_equal_pieces(line, pieces_);
      return;
    }
    if (positions[2] != std::string_view::npos) {
      split_at_any<'>', '='>(line, pieces_);
      greater_equal_pieces(line, pieces_);
      return;
    }
    if (positions[3] != std::string_view::npos) {
      split_at_any<'='>(line, pieces_);
      if (pieces_.size() != 2) {
        fail("invalid bounds with '" + std::to_string(pieces_.size()) +
             "' parts, expected '2': " + std::string(line));
      }
      const std::optional<double> v = parse_number(trim(pieces_[1]));
      const Bound side = v ? Bound::of(*v) : Bound::not_given();
      add_bound(trim(pieces_[0]), BoundAction::Kind::Replace, side, side);
      return;
    }
    fail("unexpected bounds entry: " + std::string(line));
  }

  // A bounds line with "<=", split at every '<' and '='.
  void less_equal_pieces(std::string_view line, std::span<const std::string_view> pieces) {
    if (pieces.size() == 2 && number_then_name(pieces)) {
      // "2 <= x", as other writers put a lower bound alone.
      add_bound(trim(pieces[1]), BoundAction::Kind::Lower, lower_value(pieces[0]), Bound::not_given());
    } else if (pieces.size() == 2) {
      add_bound(trim(pieces[0]), BoundAction::Kind::Upper, Bound::not_given(), upper_value(pieces[1]));
    } else if (pieces.size() == 3) {
      add_bound(trim(pieces[1]), BoundAction::Kind::Replace, lower_value(pieces[0]), upper_value(pieces[2]));
    } else {
      fail("invalid bounds with '" + std::to_string(pieces.size()) +
           "' parts, expected '2' or '3': " + std::string(line));
    }
  }

  // A bounds line with ">=" and without "<=", split at every '>' and '='.
  void greater_equal_pieces(std::string_view line, std::span<const std::string_view> pieces) {
    if (pieces.size() != 2) {
      fail("invalid bounds with '" + std::to_string(pieces.size()) + "' parts, expected '2': " + std::string(line));
    }
    if (number_then_name(pieces)) {
      // "10 >= x": an upper bound written first.
      add_bound(trim(pieces[1]), BoundAction::Kind::Upper, Bound::not_given(), upper_value(pieces[0]));
      return;
    }
    add_bound(trim(pieces[0]), BoundAction::Kind::Lower, lower_value(pieces[1]), Bound::not_given());
  }

  // The bounds lines writers make most ("lo <= x <= up", "x <= up",
  // "x >= lo"), found in one pass: ASCII without 'e' or 'E' (so neither
  // "free" nor an exponent), the operators "<=" or ">=" and no other '<',
  // '>' or '=', and no empty piece between them. They are split as bound()
  // splits them and read the same way; false for every other line.
  bool plain_bound(std::string_view line) {
    const BoundMarks marks = bound_marks(line);
    if (marks.odd) return false;
    const std::size_t* less = marks.less;
    const std::size_t num_less = marks.num_less;
    const std::size_t greater = marks.greater;
    const std::size_t num_greater = marks.num_greater;
    const std::size_t num_equal = marks.num_equal;
    // Every operator a '<' or '>' right before an '=', with text on both sides.
    const auto operator_at = [&](std::size_t at) { return at + 1 < line.size() && line[at + 1] == '='; };
    if (num_greater == 0 && num_less == 2 && num_equal == 2 && operator_at(less[0]) && operator_at(less[1]) &&
        less[0] > 0 && less[1] > less[0] + 2 && less[1] + 2 < line.size()) {
      const std::string_view pieces[] = {piece_of(line, 0, less[0]), piece_of(line, less[0] + 2, less[1]),
                                         piece_of(line, less[1] + 2, line.size())};
      less_equal_pieces(line, pieces);
      return true;
    }
    const bool single_less = num_greater == 0 && num_less == 1;
    const bool single_greater = num_less == 0 && num_greater == 1;
    if (!(single_less || single_greater) || num_equal != 1) return false;
    const std::size_t at = single_less ? less[0] : greater;
    if (!operator_at(at) || at == 0 || at + 2 >= line.size()) return false;
    const std::string_view pieces[] = {piece_of(line, 0, at), piece_of(line, at + 2, line.size())};
    if (single_less) {
      less_equal_pieces(line, pieces);
    } else {
      greater_equal_pieces(line, pieces);
    }
    return true;
  }

  // Whether a bounds line may be "name FREE": an ASCII line needs an 'e'
  // of either case for it; other lines are split to see.
  static bool may_hold_free(std::string_view line) {
    for (char c : line) {
      if (c == 'e' || c == 'E' || static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
  }

  // A two-piece bounds line whose first piece is the number and whose
  // second is the name.
  static bool number_then_name(std::span<const std::string_view> pieces) {
    return parse_number(trim(pieces[0])).has_value() && !parse_number(trim(pieces[1])).has_value();
  }

  void add_bound(std::string_view name, BoundAction::Kind kind, Bound lower, Bound upper) {
    BoundAction& a = bound_actions_.emplace_back();
    a.name = name;
    a.lower_value = lower.value;
    a.upper_value = upper.value;
    a.kind = kind;
    a.lower_kind = lower.kind;
    a.upper_kind = upper.kind;
    if (bound_actions_.size() >= kNameBatch) apply_bounds();
  }

  // The bounds lines read so far, in order, their names numbered together.
  void apply_bounds() {
    numbered_names(bound_actions_, [](const BoundAction& a) { return a.name; });
    doc_.facts.reserve(doc_.symbols.size());
    for (std::size_t k = 0; k < bound_actions_.size(); ++k) {
      const BoundAction& a = bound_actions_[k];
      LpBoundEntry& entry = doc_.facts.bounds(numbers_[k]);
      switch (a.kind) {
        case BoundAction::Kind::Replace:
          entry = LpBoundEntry{a.lower(), a.upper()};
          break;
        case BoundAction::Kind::Lower:
          entry.lower = a.lower();
          break;
        case BoundAction::Kind::Upper:
          entry.upper = a.upper();
          break;
      }
    }
    bound_actions_.clear();
  }

  // A line that is one word of printable ASCII (no blank, no comment) and
  // cannot be a section word: a type list takes it as it is.
  static bool single_word(std::string_view line) {
    if (line.empty() || kHeaderStarts[static_cast<unsigned char>(line.front())]) return false;
    unsigned plain = 1;
    for (const char ch : line) {
      const auto c = static_cast<unsigned char>(ch);
      plain &= static_cast<unsigned>((c > 0x20) & (c < 0x7f) & (c != '\\'));
    }
    return plain != 0;
  }

  void type_list(std::string_view line, bool binary) {
    split_fields(line, pieces_);
    for (std::string_view word : pieces_) add_type_word(word, binary);
  }

  void add_type_word(std::string_view word, bool binary) {
    type_words_.push_back(TypeWord{word, binary});
    if (type_words_.size() >= kNameBatch) apply_types();
  }

  void apply_types() {
    numbered_names(type_words_, [](const TypeWord& w) { return w.name; });
    for (std::size_t k = 0; k < type_words_.size(); ++k) {
      if (type_words_[k].binary) {
        doc_.facts.mark_binary(numbers_[k]);
      } else {
        doc_.facts.mark_general(numbers_[k]);
      }
    }
    type_words_.clear();
  }

  // numbers_[k] := the symbol of the name of items[k].
  template <typename Item, typename NameOf>
  void numbered_names(const std::vector<Item>& items, NameOf name_of) {
    names_.clear();
    for (const Item& item : items) names_.push_back(name_of(item));
    numbers_.resize(names_.size());
    doc_.symbols.intern(names_, numbers_);
  }

  LpDocument& doc_;
  LpCollectQueue queue_;
  ReadPoll poll_;
  std::string_view text_;
  State state_ = State::Start;
  std::size_t section_start_ = 0;  // where the data lines of the section start
  bool streamed_lines_ = false;    // a bounds or type-list section had data lines
  std::optional<ModelError> bound_error_;
  std::vector<std::string_view> parts_;  // objective lines
  std::vector<ConstraintPart> constraint_parts_;
  std::size_t read_parts_ = 0;  // the first parts, read as their lines came
  std::vector<LineRange> line_ranges_;  // of the constraints over several lines
  std::vector<std::string_view> constraint_lines_;  // of the constraints over several lines
  std::vector<std::string_view> pending_lines_;
  std::vector<std::string_view> left_parts_;
  // Constraints of the common form read, not yet added: their products in
  // order, the names among them, and their numbers once numbered.
  struct PlainConstraint {
    std::string_view name;
    bool named = false;
    LpPlainSides sides;
    std::size_t terms_end = 0;  // past its products
    std::size_t names_end = 0;  // past its names
  };
  std::vector<PlainConstraint> plain_pending_;
  std::vector<LpPlainTerm> plain_terms_;
  std::vector<std::string_view> plain_names_;
  std::vector<std::uint32_t> plain_numbers_;
  OperatorCounts pending_counts_{};
  std::vector<std::string_view> pieces_;
  std::vector<BoundAction> bound_actions_;
  std::vector<TypeWord> type_words_;
  std::vector<std::string_view> names_;
  std::vector<std::uint32_t> numbers_;
  Sense objective_sense_ = Sense::Min;
  Sense objective_sense_text_ = Sense::Min;
  Sense last_objective_sense_ = Sense::Min;
  bool labelled_objective_ = false;
  bool objective_set_ = false;
};

}  // namespace

namespace {

// The size a per-symbol list grows to for `symbol`: at least twice its
// size, so that symbols met one by one cost no resize each.
std::size_t grown_size(std::size_t size, std::uint32_t symbol) {
  return std::max(std::size_t{symbol} + 1, 2 * size);
}

}  // namespace

namespace {

// Resizes a list to `size` entries of `fill`; new room has its pages made
// present before it is filled.
template <typename T>
void resize_present(std::vector<T>& list, std::size_t size, T fill) {
  if (list.capacity() < size) {
    list.reserve(size);
    make_present_within(list.data() + list.size(), (list.capacity() - list.size()) * sizeof(T));
  }
  list.resize(size, fill);
}

}  // namespace

void LpSymbolFacts::reserve(std::size_t symbols) {
  if (flags_.size() < symbols) resize_present<std::uint8_t>(flags_, std::max(symbols, grown_size(flags_.size(), 0)), 0);
  if (bound_index_.size() < symbols) {
    resize_present(bound_index_, std::max(symbols, grown_size(bound_index_.size(), 0)), kNoBounds);
  }
  if (bounds_.capacity() < symbols) bounds_.reserve(std::max(symbols, 2 * bounds_.capacity()));
}

std::uint8_t& LpSymbolFacts::flags(std::uint32_t symbol) {
  if (symbol >= flags_.size()) flags_.resize(grown_size(flags_.size(), symbol), 0);
  return flags_[symbol];
}

LpBoundEntry& LpSymbolFacts::bounds(std::uint32_t symbol) {
  if (symbol >= bound_index_.size()) bound_index_.resize(grown_size(bound_index_.size(), symbol), kNoBounds);
  if (bound_index_[symbol] == kNoBounds) {
    bound_index_[symbol] = static_cast<std::uint32_t>(bounds_.size());
    bounds_.emplace_back();
    bounds_ahead_.reach(bounds_.data(), bounds_.capacity() * sizeof(LpBoundEntry), bounds_.size() * sizeof(LpBoundEntry));
  }
  return bounds_[bound_index_[symbol]];
}

LpBoundEntry LpSymbolFacts::bounds_or_none(std::uint32_t symbol) const {
  if (symbol >= bound_index_.size() || bound_index_[symbol] == kNoBounds) return LpBoundEntry{};
  return bounds_[bound_index_[symbol]];
}

void lp_parse_sections(std::string_view text, LpDocument& document) {
  // Arrays for numbered names of at most the text's size (and a little for
  // short texts): they need 4 bytes per number, and a text holds at least 2
  // bytes per name.
  document.symbols.allow_numbered_names(text.size() + (std::size_t{1} << 16));
  // The names are pieces of the text: never more bytes than it holds.
  document.symbols.reserve_name_bytes(text.size());
  SectionReader(document).run(text);
}

}  // namespace qvm::translate::lp
