// Mutated LP and MPS texts end in a model or a ModelError, never in another
// failure; models read from them write texts that are fixed points.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "translate/lp/reader.hpp"
#include "translate/lp/writer.hpp"
#include "translate/mps/reader.hpp"
#include "translate/mps/writer.hpp"
#include "translate/text_scan.hpp"
#include "translate_test_util.hpp"

namespace qvm {
namespace {

using namespace translate_test;

// A copy with a few bytes replaced, inserted or removed, drawn from the
// characters the formats give meaning to.
std::string mutate(const std::string& text, std::mt19937_64& rng) {
  return mutate_text(text, rng, " \n\t+-*^()[]/:<=>\\.0123456789eExyzNRCOBLUMFIS'_", 4);
}

template <typename Read, typename Write>
void fuzz(const std::string& seed, Read read, Write write) {
  std::mt19937_64 rng(2024);
  int models = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = mutate(seed, rng);
    if (!translate::is_valid_utf8(text)) continue;
    std::string written;
    try {
      written = write(read(text));
    } catch (const ModelError&) {
      continue;
    }
    ++models;
    const std::string again = write(read(written));
    ASSERT_EQ(write(read(again)), again) << text;
  }
  EXPECT_GT(models, 0);
}

TEST(TranslateRobustness, MutatedLpTexts) {
  fuzz(translate::lp::lp_write_model(demo_model()), translate::lp::lp_read_model,
       translate::lp::lp_write_model);
}

TEST(TranslateRobustness, MutatedMpsTexts) {
  fuzz(translate::mps::mps_write_model(demo_model()), translate::mps::mps_read_model,
       translate::mps::mps_write_model);
}

}  // namespace
}  // namespace qvm
