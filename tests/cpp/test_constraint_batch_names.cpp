// Names given to constraints added as a batch, and the refusals of names
// lists that do not fit the batch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/constraint_batch_names.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

// An indexed name joins prefix, underscore and index even when the prefix is empty; an item name
// uses the item's own name when present and the index otherwise; a key name concatenates with no
// underscore.
TEST(ConstraintBatchNames, NamesFromPrefixes) {
  EXPECT_EQ(indexed_constraint_name("c", 0), "c_0");
  EXPECT_EQ(indexed_constraint_name("", 12), "_12");
  EXPECT_EQ(prefixed_item_name("p", std::string("cap"), 3), "p_cap");
  EXPECT_EQ(prefixed_item_name("p", std::nullopt, 3), "p_3");
  EXPECT_EQ(prefixed_key_name("p", "cap"), "pcap");
}

// A names list whose length differs from the batch raises an Internal ModelError whose message
// reports the given length before the expected one; refuse_batch_names_list raises the same kind.
TEST(ConstraintBatchNames, RefusesNamesListsThatDoNotFit) {
  const std::vector<std::string> two = {"a", "b"};
  EXPECT_NO_THROW(check_batch_names_length(two, 2));
  try {
    check_batch_names_length(two, 3);
    FAIL() << "a short names list was accepted";
  } catch (const ModelError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::Internal);
    EXPECT_NE(error.message().find("names and constraints must have the same length (got 2, expected 3)"),
              std::string::npos);
  }
  try {
    refuse_batch_names_list();
    FAIL() << "a names list was not refused";
  } catch (const ModelError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::Internal);
    EXPECT_NE(error.message().find("names sequence is not allowed"), std::string::npos);
  }
}

}  // namespace
}  // namespace qvm
