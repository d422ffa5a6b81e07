/*
 * Checks LineWrapWriter, which builds model text such as "2 * x - y - 4" and breaks lines at 80
 * bytes. A break puts a term's sign at the start of the next line and trims white space left at
 * the end of the broken line. The tests drive the writer through write, write_term,
 * finish_expression, separator and indent_more, then split text() into lines to check the widths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/line_wrap_writer.hpp"

namespace qvm {
namespace {

// Starts with one empty line, so empty text gives one line, and a trailing line feed gives an
// empty last line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result(1);
  for (char c : text) {
    if (c == '\n') {
      result.emplace_back();
    } else {
      result.back() += c;
    }
  }
  return result;
}

// Concatenation without the operator+ overloads that trip g++ 12's -Wrestrict.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string text;
  (text.append(parts), ...);
  return text;
}

// Gives "x" and two decimal digits, so 7 gives "x07", which keeps the width the same for 0 to 99.
std::string name_x(int i) {
  std::string name = "x";
  name += static_cast<char>('0' + i / 10);
  name += static_cast<char>('0' + i % 10);
  return name;
}

TEST(LineWrapWriter, CoefficientPrefixes) {
  const struct {
    double coefficient;
    bool first;
    const char* prefix;
  } cases[] = {
      {1.0, true, ""},
      {1.0, false, "+ "},
      {-1.0, true, "-"},
      {-1.0, false, "- "},
      {2.5, true, "2.5 * "},
      {2.5, false, "+ 2.5 * "},
      {-3, true, "-3 * "},
      {-3, false, "- 3 * "},
      {std::nan(""), true, "NaN * "},
      {std::nan(""), false, "+ NaN * "},
      {-INFINITY, false, "- inf * "},
  };
  // A coefficient of magnitude 1 writes only its sign, the first term's minus sits next to the
  // name, and later signs are spaced off from what follows.
  for (const auto& c : cases) {
    std::string out;
    append_model_coefficient_prefix(out, c.coefficient, c.first);
    EXPECT_EQ(out, c.prefix) << c.coefficient << c.first;
  }
}

TEST(LineWrapWriter, ExpressionsInModelNotation) {
  LineWrapWriter writer;
  writer.write_term(1, {"x", "y", "z"});
  writer.write_term(2, {"x"});
  writer.write_term(-1, {"y"});
  writer.finish_expression(-4);
  writer.new_line();
  writer.write_term(-3, {"x"});
  writer.finish_expression(0);
  writer.new_line();
  writer.finish_expression(5);
  writer.new_line();
  writer.finish_expression(0);
  writer.new_line();
  writer.write_term(1, {"x", "x"});
  writer.write_term(std::nan(""), {"y"});
  writer.finish_expression(std::nan(""));
  // A constant of 0 after terms is left out, and an expression holding only a constant of 0 leaves
  // its line empty.
  EXPECT_EQ(writer.text(), "x * y * z + 2 * x - y - 4\n-3 * x\n5\n\nx * x + NaN * y + NaN");
}

TEST(LineWrapWriter, WrapsTermsAtEightyBytesWithTheSignLeading) {
  LineWrapWriter writer;
  writer.write("Maximize");
  writer.indent_more(2);
  writer.new_line();
  for (int i = 0; i < 30; ++i) writer.write_term(i + 1, {name_x(i)});
  writer.finish_expression(0);
  const std::vector<std::string> got = lines(writer.text());
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], "Maximize");
  // "  x00" is 5 bytes and each " + k * x0k" adds 10, so x07 ends at column 75, and " + 9 * x08"
  // would reach 85.
  EXPECT_EQ(got[1], "  x00 + 2 * x01 + 3 * x02 + 4 * x03 + 5 * x04 + 6 * x05 + 7 * x06 + 8 * x07");
  EXPECT_EQ(got[2], "  + 9 * x08 + 10 * x09 + 11 * x10 + 12 * x11 + 13 * x12 + 14 * x13 + 15 * x14");
  EXPECT_EQ(got.back(), "  + 30 * x29");
  for (const std::string& line : got) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(line.back(), ' ') << line;
  }
}

TEST(LineWrapWriter, NameListsBreakAfterColumnSeventyNine) {
  // The type sections: a space between names, a line feed once past 79.
  LineWrapWriter writer;
  writer.write("Binary");
  writer.indent_more(2);
  writer.new_line();
  for (int i = 0; i < 30; ++i) {
    if (i > 0) {
      // Through x18 the line is 5 + 18 * 4 = 77 bytes, and " x19" would make it 81, so x19 starts
      // the next line.
      if (writer.line_length() > 79) {
        writer.new_line();
      } else {
        writer.separator();
      }
    }
    writer.write(name_x(i));
  }
  const std::vector<std::string> got = lines(writer.text());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].substr(0, 10), "  x00 x01 ");
  EXPECT_EQ(got[1].substr(got[1].size() - 3), "x18");
  EXPECT_EQ(got[2].substr(0, 5), "  x19");
  EXPECT_EQ(got[2].substr(got[2].size() - 3), "x29");
}

TEST(LineWrapWriter, BreakTrimsTheTailAndALeadingBreak) {
  // A first piece that does not fit starts the text with a line feed...
  LineWrapWriter writer;
  // 7 + 74 = 81 bytes, one more than a line holds.
  const std::string long_name = cat("Model: ", std::string(74, 'n'));
  writer.write(long_name);
  EXPECT_EQ(writer.text(), cat("\n", long_name));
  writer.new_line();
  writer.write("Minimize");
  writer.indent_more(2);
  writer.new_line();
  // ... that the next break removes again, with the line of indentation only.
  writer.write(std::string(79, 'a'));
  // After the indentation the line would be 81 bytes, but the 79 a's stay on it because nothing
  // but indentation comes before them.
  EXPECT_EQ(writer.text(), cat(long_name, "\nMinimize\n  ", std::string(79, 'a')));
}

TEST(LineWrapWriter, LongPiecesStayWholeOnTheirOwnLine) {
  LineWrapWriter writer;
  writer.indent_more(4);
  writer.write("c:");
  writer.separator();
  // These 90 bytes can't fit on any line, so they go whole onto a line of their own at the
  // indentation, and the next piece breaks again.
  writer.write(std::string(90, 'y'));
  writer.write_spaced("<=");
  writer.write("1");
  EXPECT_EQ(writer.text(), cat("c:\n    ", std::string(90, 'y'), "\n    <= 1"));
}

TEST(LineWrapWriter, TrimsUnicodeWhiteSpaceAtTheTail) {
  LineWrapWriter writer;
  // The three-byte ideographic space is white space, so the break trims it along with ASCII
  // blanks.
  writer.write("name\xe3\x80\x80");  // ends in U+3000, white space
  writer.write(std::string(80, 'b'));
  EXPECT_EQ(writer.text(), cat("name\n", std::string(80, 'b')));
}

}  // namespace
}  // namespace qvm
