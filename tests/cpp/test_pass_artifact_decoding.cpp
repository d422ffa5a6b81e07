// Damaged and arbitrary artifact bytes end in a ModelError (or decode),
// never in another failure: every built-in decoder over random bytes and
// over every prefix of a valid blob.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "error/model_error.hpp"
#include "transform/passes/binary_spin.hpp"
#include "transform/passes/change_sense.hpp"
#include "transform/passes/integer_to_binary.hpp"
#include "transform/passes/le_to_eq_constraints.hpp"

namespace qvm {
namespace {

using Decoder = std::function<void(ByteView)>;

// The call passes if it returns or throws ModelError. Any other std::exception is recorded as a
// failure without stopping the loop.
void expect_orderly(const Decoder& decode, ByteView bytes) {
  try {
    decode(bytes);
  } catch (const ModelError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected failure: " << e.what();
  }
}

TEST(ArtifactDecoding, DamagedBytesEndInModelErrors) {
  BinarySpinArtifact spin;
  spin.map = {{"x", "s_x"}, {"y", "s_y"}};
  IntegerToBinaryArtifact integers;
  integers.varmap = {{"n", {{"n_b0", 1}, {"n_b1", 2}}}};
  integers.offsetmap = {{"n", -5}};
  // Each case pairs a valid encoded blob with the decoder for its type.
  const std::vector<std::pair<Bytes, Decoder>> cases{
      {spin.encode(), [](ByteView b) { BinarySpinArtifact::decode(b); }},
      {ChangeSenseArtifact{true}.encode(), [](ByteView b) { ChangeSenseArtifact::decode(b); }},
      {integers.encode(), [](ByteView b) { IntegerToBinaryArtifact::decode(b); }},
      {LeToEqConstraintsArtifact{{"slack_c1"}}.encode(),
       [](ByteView b) { LeToEqConstraintsArtifact::decode(b); }},
  };
  // The fixed seed makes every run draw the same bytes.
  std::mt19937_64 rng(11);
  for (const auto& [valid, decode] : cases) {
    // Every prefix is tried, from the empty view up to the whole blob.
    for (std::size_t n = 0; n <= valid.size(); ++n) expect_orderly(decode, ByteView(valid).first(n));
    for (int round = 0; round < 2000; ++round) {
      // Random buffers are 0 to 63 bytes long.
      Bytes noise(rng() % 64);
      for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
      expect_orderly(decode, noise);
      Bytes flipped = valid;
      // One bit is flipped at a random position. The modulo needs each valid blob to be non-empty.
      flipped[rng() % flipped.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      expect_orderly(decode, flipped);
    }
  }
}

}  // namespace
}  // namespace qvm
