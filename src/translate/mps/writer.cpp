/*
 * Turns a model into MPS text. MpsWriter holds the environment's read lock for as long as it lives
 * and appends to one buffer. run() writes the sections in a fixed order. row_names() must come
 * before rows(), gather() and rhs(), because those index row_names_ by the constraints' iteration
 * order. gather() collects every nonzero linear coefficient into entries_ and the quadratic terms
 * into their own lists. columns() then adds empty objective entries for the model's variables and
 * sorts all entries by the byte order of the column names.
 */
#include "translate/mps/writer.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "core/expression_iter.hpp"
#include "core/id_table.hpp"
#include "error/model_error.hpp"
#include "translate/number_text.hpp"
#include "translate/variable_builder.hpp"
#include "translate/variable_names.hpp"
#include "util/number_format.hpp"
#include "util/unicode.hpp"

namespace qvm::translate::mps {
namespace {

// Every refusal of the writer is a Translation error carrying this text.
[[noreturn]] void fail(std::string text) { throw ModelError(ErrorKind::Translation, std::move(text)); }

// This is the gap between 1.0 and the next double, used in bounds() as an absolute tolerance when
// deciding whether an integer variable is fixed.
constexpr double kEpsilon = 2.220446049250313e-16;

// A field holds no white space and no control character.
bool field_ok(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t pos = 0; pos < name.size();) {
    const unicode::Decoded d = unicode::decode_at(name, pos);
    const char32_t c = d.code_point;
    // An undecodable sequence, a C0 or C1 control, DEL or any white space would split or corrupt
    // the field for a reader that splits at blanks.
    if (c == unicode::kInvalidCodePoint || c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
        unicode::is_white_space(c)) {
      return false;
    }
    pos += d.length;
  }
  return true;
}

// The reader takes a COLUMNS line whose row field is MARKER or 'MARKER'
// for a marker line, whatever its value field holds (the other marker
// lines it knows need INTORG or INTEND there, which no number holds).
bool reads_as_marker(std::string_view row) { return row == "MARKER" || row == "'MARKER'"; }

// One coefficient line of the COLUMNS section: a variable, a row and the value written for that
// pair.
struct ColumnEntry {
  VarId id;
  std::uint32_t row;  // 0 is the objective, k the k-th constraint
  double value;
};

// One quadratic term as the expression stores it. first == second marks a square.
struct QuadLine {
  VarId first;
  VarId second;
  double value;
};

class MpsWriter {
 public:
  // Members are built in declaration order, so lock_ is taken before env_ binds to the locked
  // environment, and names_, declared last, sees env_.
  explicit MpsWriter(const Model& model) : model_(model), lock_(model.env().read()), env_(*lock_) {}

  std::string run() {
    // An empty name leaves a lone NAME, which reads back as no name.
    if (!model_.name().empty() && !field_ok(model_.name()))
      fail("the model name '" + model_.name() + "' cannot be written to an MPS file");
    out_ += "NAME          ";
    out_ += model_.name();
    out_ += "\nOBJSENSE\n";
    out_ += model_.sense() == Sense::Max ? " MAX\n" : " MIN\n";
    row_names();
    rows();
    refuse_variable_types();
    // model_variables_ must be set before columns() and bounds(), which both walk it.
    model_variables_ = model_variable_lists(model_, names_).model;
    gather();
    columns();
    rhs();
    bounds();
    quadobj();
    qcmatrix();
    out_ += "ENDATA";
    return out_.take();
  }

 private:
  // The objective row takes "OBJ", or "OBJ_1", "OBJ_2", ... when a
  // constraint holds that name.
  void row_names() {
    // Slot 0 stands for the objective, so entry row k reads row_names_[k]. It is filled once the
    // objective's name is chosen.
    row_names_.push_back("");
    for (const auto& [key, constraint] : model_.constraints()) {
      // A constraint named MARKER would make its COLUMNS lines read back as marker lines.
      if (!field_ok(key) || reads_as_marker(key))
        fail("the constraint name '" + std::string(key) + "' cannot be written to an MPS file");
      row_names_.emplace_back(key);
    }
    objective_name_ = "OBJ";
    // With constraints "OBJ" and "OBJ_1", the loop settles on "OBJ_2".
    for (std::size_t k = 1; model_.constraints().contains(objective_name_); ++k) {
      objective_name_ = "OBJ_" + std::to_string(k);
    }
    row_names_[0] = objective_name_;
  }

  void rows() {
    out_ += "ROWS\n N  ";
    out_ += objective_name_;
    out_ += '\n';
    std::size_t k = 1;
    for (const auto& [key, constraint] : model_.constraints()) {
      // Any comparator other than Eq or Le is written as G.
      out_ += constraint.comparator() == Comparator::Eq   ? " E  "
              : constraint.comparator() == Comparator::Le ? " L  "
                                                          : " G  ";
      out_ += row_names_[k++];
      out_ += '\n';
    }
  }

  void refuse_variable_types() {
    for (const auto& [id, data] : env_.variables()) {
      // The check covers every variable of the environment, not only those the model uses.
      if (data.vtype == Vtype::InvertedBinary || data.vtype == Vtype::Spin) {
        fail("MPS files cannot contain variables of type " + std::string(vtype_text(data.vtype)));
      }
    }
  }

  void gather_expression(const Expression& e, std::uint32_t row, const char* higher_order_error,
                         std::vector<QuadLine>& quadratic) {
    // Higher-order parts whose coefficients are all zero are accepted and ignored.
    if (e.higher_order() && e.higher_order()->any_nonzero()) fail(higher_order_error);
    for (const OneVarTerm& t : e.linear().terms()) {
      // Zero coefficients are dropped. A variable left with none still becomes a column if it is
      // among the model's variables.
      if (t.bias != 0.0) entries_.push_back(ColumnEntry{t.idx, row, t.bias});
    }
    if (e.quadratic()) {
      e.quadratic()->for_each([&](VarId a, VarId b, double c) {
        if (c != 0.0) quadratic.push_back(QuadLine{a, b, c});
      });
    }
  }

  void gather() {
    gather_expression(model_.objective(), 0, "MPS files cannot contain higher-order objective terms",
                      objective_quadratic_);
    std::uint32_t row = 1;
    for (const auto& [key, constraint] : model_.constraints()) {
      std::vector<QuadLine> quadratic;
      gather_expression(constraint.lhs(), row, "MPS files cannot contain higher-order constraint terms",
                        quadratic);
      // QCMATRIX sections come out in the map's key order of constraint names, not in row order.
      if (!quadratic.empty()) row_quadratic_.emplace(key, std::make_pair(row, std::move(quadratic)));
      ++row;
    }
  }

  std::string_view name_of(VarId id) { return names_[id]; }

  // The ids of the columns in id order, each once: those with an entry,
  // then the model's variables without one, which get an empty objective
  // entry.
  std::vector<VarId> column_ids() {
    // Ids below dense_size live in the table's vector. Larger ids are collected in hashed, once
    // each thanks to the flag, and are sorted afterwards so they follow the dense ids.
    IdTable<char> has_entry(env_.next_idx(), env_.num_variables());
    std::vector<VarId> hashed;  // ids past the table's vector
    const auto first_time = [&](VarId id) {
      char& flag = has_entry.at(id);
      if (flag) return false;
      flag = 1;
      if (id >= has_entry.dense_size()) hashed.push_back(id);
      return true;
    };
    for (const ColumnEntry& e : entries_) first_time(e.id);
    for (VarId id : model_variables_) {
      // The zero objective entry gives a variable without coefficients a line of its own in
      // COLUMNS.
      if (first_time(id)) entries_.push_back(ColumnEntry{id, 0, 0.0});
    }
    std::vector<VarId> ids;
    const std::span<const char> dense = has_entry.dense();
    for (VarId id = 0; id < dense.size(); ++id) {
      if (dense[id]) ids.push_back(id);
    }
    std::sort(hashed.begin(), hashed.end());
    ids.insert(ids.end(), hashed.begin(), hashed.end());
    return ids;
  }

  // The record of an id; a missing id throws VariableNotExisting.
  VarData record(VarId id) const { return env_.var_data(id); }

  // Every variable with a coefficient, and every variable of the model, is
  // a column; the columns stand in byte order of their names, each with its
  // objective entry first.
  void columns() {
    const std::vector<VarId> ids = column_ids();
    std::vector<std::string_view> names;
    names.reserve(ids.size());
    for (VarId id : ids) names.push_back(name_of(id));
    // order[k] is the position in ids of the k-th column name.
    const std::vector<std::uint32_t> order = byte_order(names);
    IdTable<std::uint32_t> rank(env_.next_idx(), env_.num_variables());
    for (std::uint32_t k = 0; k < order.size(); ++k) rank.at(ids[order[k]]) = k;
    // Entries are already in objective-then-constraint order; a stable
    // counting sort by rank keeps it within each column.
    std::vector<std::uint32_t> starts(order.size() + 1, 0);
    // starts[r + 1] counts the entries of rank r. The prefix sums below turn starts[r] into the
    // first slot of rank r: counts 2 and 1 give starts 0, 2, 3.
    for (const ColumnEntry& e : entries_) ++starts[rank.get(e.id) + 1];
    for (std::size_t k = 0; k < order.size(); ++k) starts[k + 1] += starts[k];
    std::vector<ColumnEntry> sorted(entries_.size());
    // Placing entries in their existing order keeps the objective entry first within each column.
    for (const ColumnEntry& e : entries_) sorted[starts[rank.get(e.id)]++] = e;
    // The unsorted entries are no longer needed, so their memory is released.
    entries_ = {};

    // Room for the columns, the right-hand sides and the bounds at once.
    std::size_t estimate = 0;
    // Thirty-two bytes per line cover the separators, the number and the newline.
    for (const ColumnEntry& e : sorted) estimate += names_[e.id].size() + row_names_[e.row].size() + 32;
    out_.reserve(estimate + model_variables_.size() * 32);
    out_ += "COLUMNS\n";
    bool in_marker = false;
    // The id changes at the start of each column. That is where integer runs open and close their
    // marker block.
    VarId current = UINT32_MAX;
    for (const ColumnEntry& e : sorted) {
      if (e.id != current) {
        current = e.id;
        // Only Integer columns go inside INTORG/INTEND blocks. Binary ones are declared by BV
        // lines in BOUNDS.
        const bool integer = record(e.id).vtype == Vtype::Integer;
        if (integer && !in_marker) out_ += "    MARK0000  'MARKER'                 'INTORG'\n";
        if (!integer && in_marker) out_ += "    MARK0000  'MARKER'                 'INTEND'\n";
        in_marker = integer;
      }
      out_ += "    ";
      out_ += names_[e.id];
      out_ += "  ";
      out_ += row_names_[e.row];
      out_ += "  ";
      append_mps_number(out_, e.value);
      out_ += '\n';
    }
    // A run of integer columns at the end still needs its closing marker.
    if (in_marker) out_ += "    MARK0000  'MARKER'                 'INTEND'\n";
  }

  void rhs() {
    out_ += "RHS\n";
    std::size_t k = 1;
    for (const auto& [key, constraint] : model_.constraints()) {
      out_ += "    RHS1      ";
      out_ += row_names_[k++];
      out_ += "  ";
      append_mps_number(out_, constraint.rhs());
      out_ += '\n';
    }
    const double c = model_.objective().offset();
    // The objective constant is written negated as the objective row's right-hand side: an offset
    // of 3 gives "RHS1 OBJ -3.0". The negated test also writes a NaN offset.
    if (!(c == 0.0)) {
      out_ += "    RHS1      ";
      out_ += objective_name_;
      out_ += "  ";
      append_mps_number(out_, -c);
      out_ += '\n';
    }
  }

  // Bound lines without a value, for the codes FR, MI and BV.
  void bound_line(const char* code, std::string_view name) {
    out_ += ' ';
    out_ += code;
    out_ += " BND1      ";
    out_ += name;
    out_ += '\n';
  }

  void bound_line(const char* code, std::string_view name, double value) {
    out_ += ' ';
    out_ += code;
    out_ += " BND1      ";
    out_ += name;
    out_ += "  ";
    append_mps_number(out_, value);
    out_ += '\n';
  }

  void bounds() {
    out_ += "BOUNDS\n";
    for (VarId id : model_variables_) {
      // A model variable missing from the environment throws VariableNotExisting here.
      const VarData data = record(id);
      const Bound& l = data.bounds.lower;
      const Bound& u = data.bounds.upper;
      const std::string_view name = data.name;
      // A binary variable gets BV alone, whatever bounds it holds.
      if (data.vtype == Vtype::Binary) {
        bound_line("BV", name);
      } else if (data.vtype == Vtype::Integer) {
        if (l.is_unbounded() && u.is_unbounded()) {
          bound_line("FR", name);
        } else if (l.is_unbounded()) {
          bound_line("MI", name);
          bound_line("UI", name, u.value);
        } else if (u.is_unbounded()) {
          bound_line("LI", name, l.value);
        } else if (std::fabs(l.value - u.value) < kEpsilon) {
          bound_line("FX", name, l.value);
        } else {
          bound_line("LI", name, l.value);
          bound_line("UI", name, u.value);
        }
      } else if (data.vtype == Vtype::Real) {
        // Any type other than Binary, Integer or Real writes no bound line.
        if (l.is_unbounded() && u.is_unbounded()) {
          bound_line("FR", name);
        } else if (l.is_unbounded()) {
          bound_line("MI", name);
          bound_line("UP", name, u.value);
        } else {
          // A zero lower bound writes nothing, so a Real variable bounded only below by 0 has no
          // line at all.
          const bool zero_lower = l.value == 0.0;
          if (!zero_lower) bound_line("LO", name, l.value);
          if (!u.is_unbounded()) bound_line("UP", name, u.value);
        }
      }
    }
  }

  void quad_line(VarId a, VarId b, double value) {
    out_ += "    ";
    out_ += name_of(a);
    out_ += "  ";
    out_ += name_of(b);
    out_ += "  ";
    append_mps_number(out_, value);
    out_ += '\n';
  }

  // A square's coefficient is written doubled: one past half the largest
  // double would be written as infinite.
  void quadobj() {
    if (objective_quadratic_.empty()) return;
    out_ += "QUADOBJ\n";
    for (const QuadLine& q : objective_quadratic_) {
      if (q.first != q.second) {
        quad_line(q.first, q.second, q.value);
        continue;
      }
      // Squares are written doubled and cross terms once as stored, so a term of 3x² becomes "x x
      // 6.0".
      const double doubled = q.value + q.value;
      // Only a finite value that overflows when doubled is refused. An infinite or NaN coefficient
      // is written as it comes out of the doubling.
      if (std::isfinite(q.value) && !std::isfinite(doubled))
        fail("cannot write the non-finite coefficient " + float_to_text(doubled) + " to an MPS file");
      quad_line(q.first, q.second, doubled);
    }
  }

  void qcmatrix() {
    for (const auto& [name, row_lines] : row_quadratic_) {
      out_ += "QCMATRIX   ";
      out_ += name;
      out_ += '\n';
      for (const QuadLine& q : row_lines.second) {
        // QCMATRIX lists both orders of each cross term, so its value is split between them: 4xy
        // becomes "x y 2.0" and "y x 2.0". Squares are written as stored.
        if (q.first == q.second) {
          quad_line(q.first, q.first, q.value);
        } else {
          quad_line(q.first, q.second, q.value * 0.5);
          quad_line(q.second, q.first, q.value * 0.5);
        }
      }
    }
  }

  const Model& model_;
  std::vector<VarId> model_variables_;
  ArcEnv::ReadLock lock_;
  const Environment& env_;
  TextBuffer out_;
  std::vector<std::string> row_names_;
  std::string objective_name_;
  std::vector<ColumnEntry> entries_;
  std::vector<QuadLine> objective_quadratic_;
  // Keyed by constraint name, each value holds the row number and that row's quadratic lines.
  std::map<std::string, std::pair<std::uint32_t, std::vector<QuadLine>>> row_quadratic_;
  VariableNames names_{env_};
};

}  // namespace

void append_mps_number(std::string& out, double value) { append_whole_with_decimal(out, value); }

void append_mps_number(TextBuffer& out, double value) { append_whole_with_decimal(out, value); }

// The writer lives only for the call, so the environment's read lock is released once the text is
// returned.
std::string mps_write_model(const Model& model) { return MpsWriter(model).run(); }

}  // namespace qvm::translate::mps
