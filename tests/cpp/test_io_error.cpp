/*
 * Checks that IoError::from_errno keeps the number and the path and builds its message from the
 * system text for that number, and that IoError::with_text keeps only the given text.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "error/io_error.hpp"

namespace qvm {
namespace {

TEST(IoError, FromErrnoCarriesNumberPathAndSystemText) {
  const IoError error = IoError::from_errno(ENOENT, "model.lp");
  EXPECT_EQ(error.error_number(), ENOENT);
  EXPECT_EQ(error.path(), "model.lp");
  EXPECT_EQ(error.description(), std::strerror(ENOENT));
  // The message is the system text followed by the number in parentheses, and the expected literal
  // assumes ENOENT is 2.
  EXPECT_EQ(error.message(), std::string(std::strerror(ENOENT)) + " (os error 2)");
  EXPECT_STREQ(error.what(), error.message().c_str());
}

TEST(IoError, WithTextHasNoNumber) {
  const IoError error = IoError::with_text("incomplete frame");
  EXPECT_EQ(error.error_number(), 0);
  EXPECT_EQ(error.path(), "");
  EXPECT_EQ(error.message(), "incomplete frame");
}

}  // namespace
}  // namespace qvm
