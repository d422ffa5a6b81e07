// Model hash: the environment names of every type, long ones included, in
// the environment part (key, varint length, bytes), in type order.
#include <gtest/gtest.h>

#include <string>

#include "core/model.hpp"
#include "hashing/model_hash.hpp"

namespace qvm {
namespace {

TEST(ModelHashNames, EveryTypeAndLongNamesKeepTheirFields) {
  ArcEnv env;
  const std::string long_name(200, 'q');
  env.add_variable("r", Vtype::Real, LazyBounds::absent());
  env.add_variable(long_name, Vtype::Binary, LazyBounds::absent());
  env.add_variable("s", Vtype::Spin, LazyBounds::absent());
  env.add_variable("k", Vtype::Integer, LazyBounds::absent());
  const Model m(std::string(""), Sense::Min, env);
  const Bytes encoding = encode_model_for_hash(m);
  const std::string text(encoding.begin(), encoding.end());
  // Binary (field 7) with a two-byte length, then spin (8), integer (9), real (10).
  const std::string names = "\x3a\xc8\x01" + long_name + "\x42\x01s\x4a\x01k\x52\x01r";
  EXPECT_NE(text.find(names), std::string::npos);
  // Positions come before the names: binary 1, spin 2, integer 3, real 0.
  const std::string positions("\x1a\x01\x01\x22\x01\x02\x2a\x01\x03\x32\x01\x00", 12);
  EXPECT_LT(text.find(positions), text.find(names));
}

// Ids stored out of order read as if sorted: the same encoding as the
// environment holding them in order, inverted binary ids included.
TEST(ModelHashNames, IdsOutOfOrderEncodeAsSorted) {
  const auto record = [](const char* name, Vtype vtype) {
    VarData data;
    data.name = name;
    data.vtype = vtype;
    return data;
  };
  const auto encoding = [&](std::initializer_list<VarId> order) {
    ArcEnv env;
    {
      const auto w = env.write();
      for (VarId id : order) {
        if (id == 1) w->restore_variable_once(1, record("a", Vtype::Spin));
        if (id == 2) w->restore_variable_once(2, record("~b", Vtype::InvertedBinary));
        if (id == 4) w->restore_variable_once(4, record("b", Vtype::Binary));
      }
    }
    Model m(std::string("m"), Sense::Min, env);
    m.objective_mut().add_linear(1, 1.0);
    m.objective_mut().add_linear(2, 2.0);
    m.objective_mut().add_linear(4, 3.0);
    return encode_model_for_hash(m);
  };
  const Bytes sorted = encoding({1, 2, 4});
  EXPECT_EQ(encoding({4, 1, 2}), sorted);
  EXPECT_EQ(encoding({2, 4, 1}), sorted);
  // Two variables count (the inverted one does not): field 1 holds 2.
  ASSERT_GE(sorted.size(), 4u);
  EXPECT_EQ(sorted[2], 0x08);
  EXPECT_EQ(sorted[3], 0x02);
}

}  // namespace
}  // namespace qvm
