// The MPS reader against the previous one (kept under mps_reference/) on
// generated texts and mutations of them: the same model or the same error,
// whether the text is read whole or from a file in pieces of any size. And
// the fast reading of numbers against the full one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "error/io_error.hpp"
#include "error/model_error.hpp"
#include "mps_file_util.hpp"
#include "mps_reference/reader.hpp"
#include "translate/mps/reader.hpp"
#include "translate/mps/writer.hpp"
#include "translate/decimal_number.hpp"
#include "translate/text_file.hpp"
#include "translate/text_scan.hpp"
#include "translate_test_util.hpp"

namespace qvm {
namespace {

using translate_test::MpsFile;

// What reading gives, as text: the model written back with its name and
// sense, or the error's kind and message.
template <typename Read>
std::string outcome(Read read) {
  try {
    const Model m = read();
    std::string out = "model " + m.name() + (m.sense() == Sense::Max ? " max\n" : " min\n");
    try {
      out += translate::mps::mps_write_model(m);
    } catch (const ModelError& e) {
      out += std::string("unwritable: ") + e.what();
    }
    return out;
  } catch (const ModelError& e) {
    return "error " + std::to_string(static_cast<int>(e.kind())) + ": " + e.what();
  } catch (const IoError& e) {
    return std::string("io error: ") + e.what();
  }
}

class TextMaker {
 public:
  explicit TextMaker(std::uint64_t seed) : rng_(seed) {}

  std::string make() {
    text_.clear();
    columns_.clear();
    rows_.clear();
    const int rows = pick(1, 6), columns = pick(1, 12);
    for (int r = 0; r < rows; ++r) rows_.push_back(name("r", r));
    for (int c = 0; c < columns; ++c) columns_.push_back(name("x", c));
    if (chance(8)) line(0, words({"* a comment", word()}));
    if (chance(2)) line(0, words({"NAME", word(), chance(4) ? "extra" : ""}));
    if (chance(3)) {
      if (chance(2)) {
        line(0, std::string("OBJSENSE ") + (chance(2) ? "MAX" : chance(2) ? "MIN" : "max"));
      } else {
        line(0, "OBJSENSE");
        line(1, chance(2) ? "MAXIMIZE" : chance(2) ? "min" : "up");
      }
    }
    line(0, chance(6) ? "rows" : "ROWS");
    if (!chance(12)) line(1, "N obj");
    for (const std::string& r : rows_) line(1, words({std::string(1, "LGEN"[pick(0, 3)]), r}));
    if (chance(6)) line(1, "N other");
    line(0, "COLUMNS");
    bool marked = false;
    for (const std::string& c : columns_) {
      if (chance(3) != marked) {
        marked = !marked;
        line(1, std::string("MARKER 'MARKER' ") + (marked ? "'INTORG'" : "'INTEND'"));
      }
      const int lines = pick(1, 3);
      for (int k = 0; k < lines; ++k) {
        std::string l = words({c, row(), number()});
        if (chance(2)) l = words({l, row(), number()});
        if (chance(20)) l += " extra";
        line(1, l);
      }
    }
    if (chance(4)) line(1, words({column(), row(), number()}));
    if (chance(2)) {
      line(0, "RHS");
      for (int k = pick(1, 4); k > 0; --k) {
        std::string l = "rhs";
        for (int pair = chance(3) ? 2 : 1; pair > 0; --pair) l = words({l, row(), number()});
        line(1, l);
      }
    }
    if (chance(2)) {
      line(0, chance(5) ? "BOUND" : "BOUNDS");
      static const char* const kCodes[] = {"LO", "UP", "FX", "FR", "BV", "LI", "UI", "MI", "PL", "up", "bv"};
      for (int k = pick(1, 6); k > 0; --k) {
        std::string l = words({kCodes[pick(0, 10)], "bnd", column()});
        if (!chance(5)) l = words({l, bound_value()});
        line(1, l);
      }
    }
    if (chance(4)) {
      line(0, "QUADOBJ");
      for (int k = pick(1, 3); k > 0; --k) line(1, words({column(), column(), number()}));
    }
    if (chance(5)) {
      line(0, words({"QCMATRIX", row()}));
      for (int k = pick(1, 3); k > 0; --k) line(1, words({column(), column(), number()}));
    }
    if (!chance(6)) line(0, "ENDATA");
    if (chance(6)) line(chance(2) ? 1 : 0, chance(2) ? "ROWS" : "after the end");
    return text_;
  }

 private:
  // The parts joined by single blanks.
  static std::string words(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
      if (!out.empty()) out += ' ';
      out += part;
    }
    return out;
  }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool chance(int one_in) { return pick(1, one_in) == 1; }

  // Short names and long ones (beyond the seven bytes a name table slot
  // holds), now and then in another case.
  std::string name(const char* prefix, int k) {
    std::string n = chance(3) ? std::string(prefix) + "_long_name_number_" + std::to_string(k)
                              : std::string(prefix) + std::to_string(k);
    if (chance(10)) n[0] = static_cast<char>(n[0] - 'a' + 'A');
    // Numbers with a leading zero, and numbers far beyond the count of names.
    if (chance(12)) n = std::string(prefix) + "0" + std::to_string(k);
    if (chance(12)) n = std::string(prefix) + std::to_string(k + 5000);
    return n;
  }
  std::string word() { return name("w", pick(0, 9)); }
  std::string row() {
    if (chance(80)) return "nowhere";
    return chance(5) ? "obj" : rows_[pick(0, static_cast<int>(rows_.size()) - 1)];
  }
  std::string column() {
    if (chance(60)) return "unknown";
    return columns_[pick(0, static_cast<int>(columns_.size()) - 1)];
  }
  std::string number() {
    static const char* const kFixed[] = {"1", "-1", "0", "2.5", "1.000000000000e0", "-5.500000000000e0",
                                         "1e300", "INF", "-inf", ".5", "3.", "1E+05", "7e-3", "x"};
    if (chance(100)) return "bad";
    if (chance(2)) return kFixed[pick(0, 12)];
    std::string n = std::to_string(pick(-1000, 1000));
    if (chance(2)) n += '.', n += std::to_string(pick(0, 99999));
    if (chance(3)) n += 'e', n += std::to_string(pick(-30, 30));
    return n;
  }
  std::string bound_value() {
    static const char* const kValues[] = {"0", "1", "2", "-1", "2.5", "0.0", "1.0", "inf", "-inf", "nan", "10"};
    return kValues[pick(0, 10)];
  }

  // One line, with varied white space and line ends.
  void line(int indent, const std::string& content) {
    static const char* const kSpaces[] = {" ", "  ", "\t", "    ", "\xC2\xA0"};
    std::string l = indent > 0 ? std::string(kSpaces[pick(0, chance(10) ? 4 : 3)]) : std::string();
    for (const char c : content) {
      if (c == ' ') {
        l += kSpaces[pick(0, chance(15) ? 4 : 3)];
      } else {
        l += c;
      }
    }
    if (chance(10)) l += " ";
    text_ += l;
    text_ += chance(8) ? "\r\n" : "\n";
    if (chance(15)) text_ += chance(2) ? "\n" : "   * note\n";
  }

  std::mt19937_64 rng_;
  std::string text_;
  std::vector<std::string> rows_, columns_;
};

// A copy with a few bytes replaced, inserted or removed.
std::string mutate(const std::string& text, std::mt19937_64& rng) {
  return translate_test::mutate_text(text, rng, " \n\t\r.0123456789eE-+*'xyzobjrNRCOBLUMFIS_", 3);
}

std::size_t piece_size(std::mt19937_64& rng) {
  static const std::size_t kSizes[] = {1, 2, 3, 7, 16, 63, 64, 65, 200, translate::mps::kMpsPieceBytes};
  return kSizes[rng() % std::size(kSizes)];
}

TEST(MpsReaderReference, GeneratedAndMutatedTexts) {
  TextMaker maker(31);
  std::mt19937_64 rng(77);
  int models = 0, errors = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = maker.make();
    if (round % 2 == 1) text = mutate(text, rng);
    if (!translate::is_valid_utf8(text)) continue;
    const std::string expected = outcome([&] { return mps_reference::read_model(text); });
    ASSERT_EQ(outcome([&] { return translate::mps::mps_read_model(text); }), expected) << text;
    if (round % 4 < 2) {
      const MpsFile file(text);
      const std::size_t piece = piece_size(rng);
      ASSERT_EQ(outcome([&] { return translate::mps::mps_read_file(file.path(), piece); }), expected)
          << "piece " << piece << "\n"
          << text;
    }
    (expected.starts_with("model") ? models : errors) += 1;
  }
  // Both outcomes are met often.
  EXPECT_GT(models, 500);
  EXPECT_GT(errors, 500);
}

// A file is read in pieces, yet its failures come in the order of reading
// the whole text first and parsing it then: bytes that are no UTF-8
// anywhere (after an error of the reader, after ENDATA, split between two
// pieces) are reported rather than the reader's error.
TEST(MpsReaderReference, FilesFailLikeTheirWholeText) {
  const std::string body = "NAME t\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 2\n";
  const std::string texts[] = {
      body + "ENDATA\n",
      body + "RHS\n rhs c 4\nENDATA",
      body + " y nowhere 1\n" + std::string(3000, '*') + "\n\xFF\n",
      body + " y obj bad\n* caf\xC3\xA9\n",
      body + " y obj 1\n* caf\xC3\n",
      body + "ENDATA\nafter\n\xC3\x28\n",
      "\xF0\x9F\x98\x80",
      "* \xF0\x9F\x98\x80 a comment\n" + body,
      body + " y obj 1\n* " + std::string(5000, 'a') + "\xE2\x82\n",
      body + " y obj 1\n* \xED\xA0\x80 surrogate\n",
      "",
  };
  std::mt19937_64 rng(5);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    const MpsFile file(text);
    const std::string expected = outcome([&] {
      const std::string whole = translate::read_text_file(file.path());
      return mps_reference::read_model(whole);
    });
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{4096},
                                    translate::mps::kMpsPieceBytes}) {
      EXPECT_EQ(outcome([&] { return translate::mps::mps_read_file(file.path(), piece); }), expected) << piece;
    }
  }
  EXPECT_EQ(outcome([] { return translate::mps::mps_read_file("/nonexistent/qvm.mps"); }),
            outcome([] { return mps_reference::read_model(translate::read_text_file("/nonexistent/qvm.mps")); }));
}

// The fast reading of numbers gives exactly what the full reading gives
// (the same bits, or no number), around its limits too.
TEST(MpsNumbers, ReadLikeTheFullReading) {
  std::vector<std::string> fields = {
      "0",  "-0", "1", "+1", "-", "+", ".", "e", "1e", "1e+", "1.e5", ".5", "5.", "-.5e-1", "--1", "+-1",
      "9007199254740992", "9007199254740993", "9007199254740991e22", "9007199254740993e-22",
      "1e22", "1e23", "1e-22", "1e-23", "123456789012345678", "1234567890123456789",
      "12345678901234567890", "0.0000000000000000001", "1.000000000000e0", "-5.500000000000e0",
      "1.002500000000e2", "inf", "-INF", "nan", "Infinity", "1e400", "1e-400", "1e0001", "1e00001", "0x10",
      "1,5", "1 ", " 1", "1_0", "١", "-0.000", "0.5000000000000000000000000", "100.2500e-1",
      "12345678901234567890.0", "1.0000000000000000000001", "9007199254740993.000", "1.000000000000e-22",
      "0.000e400", "4503599627370497.5", "2.738597678737e0", "1e-7", "123456.789e3"};
  std::mt19937_64 rng(11);
  const std::string alphabet = "0123456789.eE+-";
  for (int k = 0; k < 200000; ++k) {
    std::string f;
    const std::size_t n = 1 + rng() % 24;
    for (std::size_t i = 0; i < n; ++i) {
      // Mostly digits, so that many fields are numbers.
      f += rng() % 3 != 0 ? static_cast<char>('0' + rng() % 10) : alphabet[rng() % alphabet.size()];
    }
    fields.push_back(f);
  }
  for (const std::string& f : fields) {
    const std::optional<double> fast = translate::parse_number(f);
    const std::optional<double> full =
        f.starts_with('+') && !f.starts_with("+-") ? translate::read_decimal_in_full(f.substr(1))
                                                    : translate::read_decimal_in_full(f);
    ASSERT_EQ(fast.has_value(), full.has_value()) << f;
    if (fast) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(*fast), std::bit_cast<std::uint64_t>(*full)) << f;
    }
  }
}

}  // namespace
}  // namespace qvm
