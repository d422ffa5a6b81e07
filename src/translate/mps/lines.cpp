// The line and section reader of MPS text.
#include <array>
#include <cmath>
#include <string>

#include "error/model_error.hpp"
#include "translate/decimal_number.hpp"
#include "translate/mps/fields.hpp"
#include "translate/mps/reader.hpp"
#include "translate/name_table.hpp"
#include "translate/read_poll.hpp"
#include "translate/short_text.hpp"
#include "translate/text_scan.hpp"

namespace qvm::translate::mps {
namespace {

[[noreturn]] void fail(std::string text) { throw ModelError(ErrorKind::Translation, std::move(text)); }

enum class Section : std::uint8_t {
  None,
  Name,
  ObjSense,
  Rows,
  Columns,
  Rhs,
  Bounds,
  QuadObj,
  QcMatrix,
  EndData
};

struct Keyword {
  std::string_view word;
  Section section;
  bool takes_text;  // may carry more fields on its line
};

constexpr std::array<Keyword, 10> kKeywords = {{
    {"NAME", Section::Name, true},
    {"OBJSENSE", Section::ObjSense, true},
    {"ROWS", Section::Rows, false},
    {"COLUMNS", Section::Columns, false},
    {"RHS", Section::Rhs, false},
    {"BOUNDS", Section::Bounds, false},
    {"BOUND", Section::Bounds, false},
    {"QUADOBJ", Section::QuadObj, false},
    {"QCMATRIX", Section::QcMatrix, true},
    {"ENDATA", Section::EndData, false},
}};

std::optional<Sense> sense_word(std::string_view word) {
  if (upper_equals(word, "MAX") || upper_equals(word, "MAXIMIZE")) return Sense::Max;
  if (upper_equals(word, "MIN") || upper_equals(word, "MINIMIZE")) return Sense::Min;
  return std::nullopt;
}

enum class BoundCode : std::uint8_t { LO, UP, FX, FR, BV, LI, UI, MI, PL };

constexpr std::array<std::string_view, 9> kBoundCodes = {"LO", "UP", "FX", "FR", "BV",
                                                         "LI", "UI", "MI", "PL"};

// The position of the field's code in kBoundCodes (its size for none),
// matched in any letter case; two ASCII letters are matched here.
std::size_t bound_code_index(std::string_view field) {
  const auto ascii_upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  std::size_t k = 0;
  if (field.size() == 2 && static_cast<unsigned char>(field[0]) < 0x80 && static_cast<unsigned char>(field[1]) < 0x80) {
    const char first = ascii_upper(field[0]), second = ascii_upper(field[1]);
    while (k < kBoundCodes.size() && (kBoundCodes[k][0] != first || kBoundCodes[k][1] != second)) ++k;
    return k;
  }
  while (k < kBoundCodes.size() && !upper_equals(field, kBoundCodes[k])) ++k;
  return k;
}

bool needs_value(BoundCode code) {
  return code == BoundCode::LO || code == BoundCode::UP || code == BoundCode::FX || code == BoundCode::LI ||
         code == BoundCode::UI;
}

}  // namespace

class MpsLineReader::Lines {
 public:
  bool read(std::string_view piece) {
    LineScanner lines(piece);
    while (lines.next(line_)) {
      poll_.add(static_cast<std::int64_t>(line_.trimmed.size() + kLineBreakBytes) * kTextByteUnits);
      if (line_.size() == 0 || line_.trimmed.front() == '*') continue;
      // A header is the keyword as the first field of an unindented line.
      if (!line_.indented && header()) continue;
      if (section_ == Section::EndData) {
        settle_pending_run();
        forget_recent_rows();
        return false;
      }
      data_line(line_.trimmed);
    }
    // Nothing kept may view the piece once it is read.
    settle_pending_run();
    forget_recent_rows();
    return true;
  }

  MpsData finish() { return complete(); }

 private:
  bool header() {
    for (const Keyword& k : kKeywords) {
      if (!upper_equals(line_[0], k.word)) continue;
      if (!k.takes_text && line_.size() > 1) return false;
      switch (k.section) {
        case Section::Name:
          if (line_.size() >= 2) data_.model_name = data_.names.keep(line_[1]);
          break;
        case Section::ObjSense:
          if (line_.size() >= 2) {
            const std::optional<Sense> sense = sense_word(line_[1]);
            if (!sense) fail("Unexpected sense: " + std::string(line_[1]));
            data_.sense = *sense;
            sense_given_ = true;
          }
          break;
        case Section::QcMatrix: {
          if (line_.size() < 2) fail("QCMATRIX section requires constraint name");
          qc_row_ = known_row(line_[1], "QCMATRIX");
          break;
        }
        default:
          break;
      }
      section_ = k.section;
      return true;
    }
    return false;
  }

  void data_line(std::string_view line) {
    switch (section_) {
      case Section::None:
        fail("Unexpected content before first section: " + std::string(line));
      case Section::Name:
        break;
      case Section::ObjSense: {
        if (sense_given_) break;
        const std::optional<Sense> sense = sense_word(line);
        if (!sense) fail("Unexpected sense: " + std::string(line));
        data_.sense = *sense;
        break;
      }
      case Section::Rows:
        row_line(line);
        break;
      case Section::Columns:
        column_line(line);
        break;
      case Section::Rhs:
        rhs_line(line);
        break;
      case Section::Bounds:
        bound_line(line);
        break;
      case Section::QuadObj:
        quadratic_line(line, data_.quadratic_objective, true);
        break;
      case Section::QcMatrix:
        if (!qc_row_) fail("QCMATRIX data without constraint name");
        quadratic_line(line, data_.row_quadratics[*qc_row_], false);
        break;
      case Section::EndData:
        break;
    }
  }

  void row_line(std::string_view line) {
    if (line_.size() < 2) fail("Invalid ROWS line: " + std::string(line));
    MpsRowType type;
    switch (line_[0].front()) {
      case 'E':
      case 'e':
        type = MpsRowType::E;
        break;
      case 'G':
      case 'g':
        type = MpsRowType::G;
        break;
      case 'L':
      case 'l':
        type = MpsRowType::L;
        break;
      case 'N':
      case 'n':
        type = MpsRowType::N;
        break;
      default: {
        const std::size_t n = line_[0].size();
        std::size_t length = 1;
        while (length < n && (static_cast<unsigned char>(line_[0][length]) & 0xC0) == 0x80) ++length;
        fail("Invalid row type '" + std::string(line_[0].substr(0, length)) + "'");
      }
    }
    const std::uint32_t row = intern_kept(row_ids_, line_[1]);
    if (row == data_.rows.size()) {
      data_.rows.push_back(MpsRow{row_ids_.name(row), type, 0.0});
    } else {
      data_.rows[row].type = type;
    }
  }

  // A row named on a data line: one of the two rows met last, which are
  // tried first (a column's lines often name the same rows in turn; their
  // names are views into the piece being read, so that trying reads no row;
  // where they do not, trying is left for a while after a miss), or else
  // the row's table slot is fetched while the line's value is read.
  struct RowProbe {
    std::uint32_t row = NameTable::kMissing;
    NameTable::Probe place;
  };
  RowProbe probe_row(std::string_view name) {
    if (recent_hit_ || (++recent_calls_ & 15) == 0) {
      for (const RecentRow& recent : recent_rows_) {
        if (same_text(recent.name, name) && recent.row != NameTable::kMissing) {
          recent_hit_ = true;
          return RowProbe{recent.row, {}};
        }
      }
      recent_hit_ = false;
    }
    return RowProbe{NameTable::kMissing, row_ids_.probe(name)};
  }

  std::uint32_t known_row(std::string_view name, const RowProbe& probe, const char* section) {
    if (probe.row != NameTable::kMissing) return probe.row;
    const std::uint32_t row = row_ids_.find(name, probe.place);
    if (row == NameTable::kMissing)
      fail("Unknown row '" + std::string(name) + "' in " + section + " section");
    recent_rows_[1] = recent_rows_[0];
    recent_rows_[0] = RecentRow{name, row};
    return row;
  }

  std::uint32_t known_row(std::string_view name, const char* section) {
    return known_row(name, probe_row(name), section);
  }

  void forget_recent_rows() { recent_rows_[0] = recent_rows_[1] = RecentRow{}; }

  // The symbol of a name on a BOUNDS or quadratic line. The name of the
  // line before is tried first: a column's bounds often take two lines.
  std::uint32_t symbol(std::string_view name) {
    settle_pending_run();
    if (last_symbol_ < data_.symbols.size() && same_text(symbol_ids_.name(last_symbol_), name)) return last_symbol_;
    last_symbol_ = symbol_of(intern_kept(symbol_ids_, name));
    return last_symbol_;
  }

  // The number of the name in the table, entered as a copy of its own when
  // it is new.
  std::uint32_t intern_kept(NameTable& table, std::string_view name, const NameTable::Probe* probe = nullptr) {
    const std::size_t known = table.size();
    const std::string_view kept = data_.names.keep(name);
    const std::uint32_t number = probe != nullptr ? table.intern(kept, *probe) : table.intern(kept);
    if (number < known) data_.names.forget_last(kept);
    return number;
  }

  std::uint32_t symbol_of(std::uint32_t symbol) {
    if (symbol == data_.symbols.size()) data_.symbols.push_back(MpsSymbol{});
    return symbol;
  }

  // The column of a COLUMNS line, as its entries hold it: a run of lines of
  // one column is looked up in the name table only when the next run starts
  // (or another name is looked up), its place in the table fetched meanwhile; until
  // then its entries hold kPendingColumn. The order of lookups is the order
  // of the runs, so each name gets the same number either way.
  std::uint32_t column(std::string_view name) {
    if (pending_.active) {
      if (same_text(pending_.name, name)) {
        pending_.integer = pending_.integer || in_marker_;
        return kPendingColumn;
      }
    } else if (last_column_ < data_.symbols.size() && same_text(symbol_ids_.name(last_column_), name)) {
      MpsSymbol& s = data_.symbols[last_column_];
      if (in_marker_) s.integer = true;
      return last_column_;
    }
    settle_pending_run();
    pending_ = PendingRun{name, symbol_ids_.probe(name), data_.entries.size(), in_marker_, true};
    return kPendingColumn;
  }

  void settle_pending_run() {
    if (!pending_.active) return;
    pending_.active = false;
    const std::uint32_t col = symbol_of(intern_kept(symbol_ids_, pending_.name, &pending_.place));
    MpsSymbol& s = data_.symbols[col];
    s.column = true;
    if (pending_.integer) s.integer = true;
    for (std::size_t k = pending_.first_entry; k < data_.entries.size(); ++k) data_.entries[k].column = col;
    last_column_ = col;
  }

  static double number(std::string_view field, const char* message) {
    const std::optional<double> value = parse_number(field);
    if (!value) fail(message + std::string(field));
    return *value;
  }

  void column_line(std::string_view line) {
    if (line_.size() < 3) fail("Invalid COLUMNS line: " + std::string(line));
    if (holds_text(line_[1], "MARKER")) {
      if (holds_text(line_[2], "INTORG")) {
        in_marker_ = true;
        return;
      }
      if (holds_text(line_[2], "INTEND")) {
        in_marker_ = false;
        return;
      }
      // Any other marker line, bare or quoted, changes nothing; a row whose
      // name merely holds the word (MARKERS) keeps its entries.
      if (line_[1] == "'MARKER'" || line_[1] == "MARKER") return;
    }
    const std::uint32_t col = column(line_[0]);
    // Each (row, value) pair reads its value before it looks up its row.
    for (std::size_t k = 1; k + 1 < line_.size() && k <= 3; k += 2) {
      const RowProbe probe = probe_row(line_[k]);
      const double value = number(line_[k + 1], "Invalid coefficient: ");
      data_.entries.push_back(MpsEntry{col, known_row(line_[k], probe, "COLUMNS"), value});
    }
  }

  void rhs_line(std::string_view line) {
    if (line_.size() < 3) fail("Invalid RHS line: " + std::string(line));
    for (std::size_t k = 1; k + 1 < line_.size() && k <= 3; k += 2) {
      const RowProbe probe = probe_row(line_[k]);
      const double value = number(line_[k + 1], "Invalid RHS value: ");
      data_.rows[known_row(line_[k], probe, "RHS")].rhs = value;
    }
  }

  void bound_line(std::string_view line) {
    if (line_.size() < 3) fail("Invalid BOUNDS line: " + std::string(line));
    const std::size_t code_index = bound_code_index(line_[0]);
    if (code_index == kBoundCodes.size()) fail("Invalid bound type: " + std::string(line_[0]));
    const auto code = static_cast<BoundCode>(code_index);
    double value = 0.0;
    if (needs_value(code)) {
      if (line_.size() == 3) {
        fail("Missing value for " + std::string(kBoundCodes[code_index]) + " bound: " + std::string(line));
      }
      value = number(line_[3], "Invalid bound value: ");
    }
    MpsSymbol& s = data_.symbols[symbol(line_[2])];
    if (code == BoundCode::BV && (s.bounds == MpsSymbol::kNoBounds || s.bounds == MpsSymbol::kUnitBounds)) {
      // The common BV line keeps its entry [0, 1] without a table entry.
      s.bounds = MpsSymbol::kUnitBounds;
      s.binary = true;
      return;
    }
    Bounds& b = bounds_entry(s);
    // -inf below and +inf above mean an unbounded side.
    const Bound as_lower = std::isinf(value) && value < 0 ? Bound::unbounded() : Bound::of(value);
    const Bound as_upper = std::isinf(value) && value > 0 ? Bound::unbounded() : Bound::of(value);
    switch (code) {
      case BoundCode::LO:
        b.lower = as_lower;
        break;
      case BoundCode::UP:
        b.upper = as_upper;
        break;
      case BoundCode::FX:
        b.lower = as_lower, b.upper = as_upper;
        break;
      case BoundCode::FR:
        b.lower = Bound::unbounded(), b.upper = Bound::unbounded();
        break;
      case BoundCode::BV:
        b.lower = Bound::of(0.0), b.upper = Bound::of(1.0);
        s.binary = true;
        break;
      case BoundCode::LI:
        b.lower = as_lower;
        s.integer = true;
        break;
      case BoundCode::UI:
        b.upper = as_upper;
        s.integer = true;
        break;
      case BoundCode::MI:
        b.lower = Bound::unbounded();
        break;
      case BoundCode::PL:
        b.upper = Bound::unbounded();
        break;
    }
  }

  void quadratic_line(std::string_view line, std::vector<MpsQuadEntry>& list, bool halve_diagonal) {
    if (line_.size() < 3) fail("Invalid quadratic line (expected 3 parts): " + std::string(line));
    double c = number(line_[2], "Invalid quadratic coefficient: ");
    if (halve_diagonal && line_[0] == line_[1]) c *= 0.5;
    const std::uint32_t a = symbol(line_[0]);
    list.push_back(MpsQuadEntry{a, symbol(line_[1]), c});
  }

  // The symbol's bounds entry in the table, made at its first BOUNDS line
  // as lower 0.0, upper unbounded (or taken from the entry [0, 1]).
  Bounds& bounds_entry(MpsSymbol& s) {
    if (s.bounds == MpsSymbol::kNoBounds || s.bounds == MpsSymbol::kUnitBounds) {
      data_.bounds.push_back(s.bounds == MpsSymbol::kUnitBounds ? Bounds{Bound::of(0.0), Bound::of(1.0)}
                                                                 : Bounds{Bound::of(0.0), Bound::unbounded()});
      s.bounds = static_cast<std::uint32_t>(data_.bounds.size() - 1);
    }
    return data_.bounds[s.bounds];
  }

  MpsData complete() {
    settle_pending_run();
    for (MpsSymbol& s : data_.symbols) {
      if (s.integer && s.bounds == MpsSymbol::kNoBounds) s.bounds = MpsSymbol::kUnitBounds;
    }
    data_.symbol_names = symbol_ids_.take_names();
    row_ids_ = NameTable();
    for (std::uint32_t r = 0; r < data_.rows.size(); ++r) {
      if (data_.rows[r].type == MpsRowType::N) {
        data_.objective_row = r;
        break;
      }
    }
    if (!data_.objective_row) fail("No objective row found in MPS file");
    return std::move(data_);
  }

  // A line's bytes beyond its fields, counted for each line read.
  static constexpr std::size_t kLineBreakBytes = 8;

  MpsData data_;
  ReadPoll poll_;
  Section section_ = Section::None;
  MpsLine line_;
  NameTable row_ids_;
  NameTable symbol_ids_;
  struct RecentRow {
    std::string_view name;
    std::uint32_t row = NameTable::kMissing;
  };
  RecentRow recent_rows_[2];
  std::uint32_t recent_calls_ = 0;
  bool recent_hit_ = true;
  std::uint32_t last_column_ = UINT32_MAX;
  std::uint32_t last_symbol_ = UINT32_MAX;
  static constexpr std::uint32_t kPendingColumn = UINT32_MAX;
  struct PendingRun {
    std::string_view name;
    NameTable::Probe place;
    std::size_t first_entry = 0;
    bool integer = false;
    bool active = false;
  };
  PendingRun pending_;
  std::optional<std::uint32_t> qc_row_;
  bool in_marker_ = false;
  bool sense_given_ = false;
};

MpsLineReader::MpsLineReader() : lines_(std::make_unique<Lines>()) {}
MpsLineReader::~MpsLineReader() = default;
bool MpsLineReader::read(std::string_view piece) { return lines_->read(piece); }
MpsData MpsLineReader::finish() { return lines_->finish(); }

MpsData mps_parse_lines(std::string_view text) {
  MpsLineReader reader;
  reader.read(text);
  return reader.finish();
}

}  // namespace qvm::translate::mps
