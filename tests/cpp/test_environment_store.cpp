// The compact variable storage: records read back bit for bit, names of any
// length in the arena, and ids found through each form of the id index, all
// checked against a plain reference through random changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/environment_bulk.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

bool same_bits(const Bound& a, const Bound& b) {
  return a.kind == b.kind && std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
}

void expect_same_record(const VarData& got, const VarData& want) {
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.vtype, want.vtype);
  EXPECT_EQ(got.inverse, want.inverse);
  EXPECT_TRUE(same_bits(got.bounds.lower, want.bounds.lower)) << got.name;
  EXPECT_TRUE(same_bits(got.bounds.upper, want.bounds.upper)) << got.name;
}

// Bounds other than a type's defaults are kept apart; the defaults take no
// room. Either way a record reads back exactly as it was entered: -0.0 is
// not 0.0, a NaN keeps its bits, +inf as a value is not "unbounded".
TEST(EnvironmentStore, RecordsReadBackBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Vtype vtype;
    Bounds bounds;
    std::optional<VarId> inverse;
  };
  const Case cases[] = {
      {"binary", Vtype::Binary, Bounds::defaults(Vtype::Binary), std::nullopt},
      {"binary_linked", Vtype::Binary, Bounds::defaults(Vtype::Binary), 9},
      {"spin", Vtype::Spin, Bounds::defaults(Vtype::Spin), std::nullopt},
      {"integer", Vtype::Integer, Bounds::defaults(Vtype::Integer), std::nullopt},
      {"integer_box", Vtype::Integer, Bounds{Bound::of(-3), Bound::of(7)}, std::nullopt},
      {"real_minus_zero", Vtype::Real, Bounds{Bound::of(-0.0), Bound::unbounded()}, std::nullopt},
      {"real_nan", Vtype::Real, Bounds{Bound::of(nan), Bound::of(-nan)}, std::nullopt},
      {"real_infinite_values", Vtype::Real, Bounds{Bound::of(-inf), Bound::of(inf)}, std::nullopt},
      {"real_free", Vtype::Real, Bounds{Bound::unbounded(), Bound::unbounded()}, std::nullopt},
      {"inverted_default", Vtype::InvertedBinary, Bounds::defaults(Vtype::InvertedBinary), 0},
      {"inverted_own_bounds", Vtype::InvertedBinary, Bounds{Bound::of(2), Bound::of(3)}, std::nullopt},
      // A partner of the last id, which no "no partner" mark may take.
      {"inverted_own_bounds_linked", Vtype::InvertedBinary, Bounds{Bound::of(2), Bound::of(3)}, UINT32_MAX},
      {"inverted_linked_to_max", Vtype::InvertedBinary, Bounds::defaults(Vtype::InvertedBinary), UINT32_MAX},
  };
  Environment env;
  VarId id = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(env.restore_variable_once(id++, VarData{c.bounds, c.name, c.inverse, c.vtype}));
  }
  const Environment copy = env.clone_with_new_id();
  id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VarData want{c.bounds, c.name, c.inverse, c.vtype};
    expect_same_record(env.var_data(id), want);
    expect_same_record(copy.var_data(id), want);
    ++id;
  }
  // A partner set later, on a record with and without bounds of its own.
  env.set_inverse(10, 4);
  env.set_inverse(0, 12);
  EXPECT_EQ(env.var_data(10).inverse, std::optional<VarId>(4));
  EXPECT_EQ(env.var_data(10).bounds, (Bounds{Bound::of(2), Bound::of(3)}));
  EXPECT_EQ(env.var_data(0).inverse, std::optional<VarId>(12));
}

// Names are kept after their length: lengths across the one-, two- and
// three-byte length prefixes, empty names, zero bytes and other scripts.
TEST(EnvironmentStore, NamesOfEveryLength) {
  std::vector<std::string> names = {"", "a", std::string("a\0b", 3), "x\xC3\xA9y", "~inverted"};
  for (std::size_t length : {7u, 8u, 127u, 128u, 129u, 16383u, 16384u, 70000u}) {
    std::string name(length, 'n');
    name.back() = 'z';
    names.push_back(name);
  }
  Environment env;
  for (VarId id = 0; id < names.size(); ++id) {
    ASSERT_TRUE(
        env.restore_variable_once(id, VarData{Bounds::defaults(Vtype::Real), names[id], std::nullopt, Vtype::Real}));
  }
  const auto check = [&](const std::vector<VarId>& present) {
    ASSERT_EQ(env.num_variables(), present.size());
    for (VarId id : present) {
      EXPECT_EQ(env.var_data(id).name, names[id]) << id;
      EXPECT_EQ(env.find_by_name(names[id]), std::optional<VarId>(id)) << id;
    }
  };
  std::vector<VarId> present;
  for (VarId id = 0; id < names.size(); ++id) present.push_back(id);
  check(present);
  // Removing most of them compacts the arena; the others stay readable.
  for (VarId id : {0u, 2u, 5u, 6u, 7u, 9u, 10u, 12u}) {
    env.remove_variable(id);
    std::erase(present, id);
    check(present);
  }
  for (VarId id : {0u, 2u, 5u}) EXPECT_FALSE(env.find_by_name(names[id]).has_value());
}

// One environment against a plain reference (records in order, a map of
// names) through random insertions, restorations of arbitrary ids,
// inversions and removals, one by one and in bulk: ids at their positions,
// ids in a table by id, and sparse ids in a hash table all answer alike.
TEST(EnvironmentStore, MatchesAReferenceThroughRandomChanges) {
  struct Mode {
    const char* label;
    VarId (*restored_id)(std::mt19937&);
  };
  const Mode modes[] = {
      {"dense", [](std::mt19937& rng) { return static_cast<VarId>(rng() % 400); }},
      {"sparse", [](std::mt19937& rng) { return static_cast<VarId>(rng() % 4 == 0 ? UINT32_MAX - rng() % 9 : rng()); }},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.label);
    std::mt19937 rng(11);
    Environment env;
    std::vector<std::pair<VarId, std::string>> order;  // the reference: ids and names in order
    std::map<std::string, VarId> by_name;
    std::size_t counter = 0;
    const auto fresh_name = [&] {
      std::string name(1, 'v');
      name += std::to_string(counter++);
      return name;
    };
    const auto check = [&] {
      ASSERT_EQ(env.num_variables(), order.size());
      const VariableList list = env.variables();
      for (std::size_t k = 0; k < order.size(); ++k) {
        const auto [id, name] = order[k];
        ASSERT_EQ(list.nth(k)->first, id);
        ASSERT_EQ(list.find(id).position(), k);
        ASSERT_TRUE(env.contains(id));
        ASSERT_EQ(env.var_data(id).name, name);
        ASSERT_EQ(env.find_by_name(name), std::optional<VarId>(id));
      }
      ASSERT_EQ(env.names().size(), by_name.size());
      for (int probe = 0; probe < 20; ++probe) {
        const VarId id = mode.restored_id(rng);
        const bool held = std::any_of(order.begin(), order.end(), [&](const auto& e) { return e.first == id; });
        ASSERT_EQ(env.contains(id), held) << id;
        ASSERT_EQ(env.find(id).has_value(), held) << id;
      }
    };
    for (int step = 0; step < 3000; ++step) {
      const unsigned op = rng() % 10;
      if (op < 4 && env.next_idx() < UINT32_MAX) {
        const std::string name = fresh_name();
        const VarId id = env.insert_variable(name, rng() % 2 ? Vtype::Binary : Vtype::Real, LazyBounds::absent());
        order.emplace_back(id, name);
        by_name[name] = id;
      } else if (op < 6) {
        const VarId id = mode.restored_id(rng);
        const std::string name = fresh_name();
        const bool taken = std::any_of(order.begin(), order.end(), [&](const auto& e) { return e.first == id; });
        ASSERT_EQ(env.restore_variable_once(id, VarData{Bounds::defaults(Vtype::Spin), name, std::nullopt, Vtype::Spin}),
                  !taken);
        if (!taken) {
          order.emplace_back(id, name);
          by_name[name] = id;
        }
      } else if (op < 7 && !order.empty()) {
        const auto [id, name] = order[rng() % order.size()];
        if (env.var_data(id).vtype == Vtype::Binary && !env.var_data(id).inverse && env.next_idx() < UINT32_MAX) {
          const VarId partner = env.invert_binary(id);
          std::string partner_name(1, '~');
          partner_name += name;
          order.emplace_back(partner, partner_name);
          by_name[partner_name] = partner;
          ASSERT_EQ(env.var_data(partner).inverse, std::optional<VarId>(id));
        }
      } else if (op < 9 && !order.empty()) {
        const std::size_t k = rng() % order.size();
        env.remove_variable(order[k].first);
        by_name.erase(order[k].second);
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(k));
      } else if (!order.empty()) {
        std::vector<VarId> gone;
        for (int g = 0; g < 3; ++g) gone.push_back(order[rng() % order.size()].first);
        gone.push_back(mode.restored_id(rng));  // perhaps not stored
        const std::size_t before = order.size();
        std::erase_if(order, [&](const auto& e) {
          const bool listed = std::find(gone.begin(), gone.end(), e.first) != gone.end();
          if (listed) by_name.erase(e.second);
          return listed;
        });
        ASSERT_EQ(env.remove_variables(gone), before - order.size());
      }
      if (step % 50 == 0) check();
    }
    check();
  }
}

// Every record against a plain reference (records in order, bounds bit for
// bit, partners) through random one by one and bulk insertions with bounds
// of every kind on either side, bulk insertions refused and taken back
// (with ids that are positions or not), restorations of any record (a partner
// included), partners linked and linked again, inversions, renames,
// removals one by one and in bulk (which compact the names and the side
// table) and copies.
TEST(EnvironmentStore, RecordsMatchAReferenceThroughRandomChanges) {
  struct Record {
    VarId id;
    std::string name;
    Vtype vtype;
    Bounds bounds;
    std::optional<VarId> partner;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0, -0.0, 1.0, -1.0, 2.0, 2.5, nan, -nan, inf, -inf, 1e300};
  const Vtype vtypes[] = {Vtype::Binary, Vtype::InvertedBinary, Vtype::Spin, Vtype::Integer, Vtype::Real};
  for (std::uint32_t seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const auto value = [&] { return values[pick(std::size(values))]; };
    const auto side = [&](bool any_kind) {
      switch (pick(any_kind ? 4 : 3)) {
        case 0: return Bound::not_given();
        case 1: return Bound::unbounded();
        case 2: return Bound::of(value());
        default: return Bound{BoundKind::Unbounded, value()};  // a value kept though unbounded
      }
    };
    Environment env;
    std::vector<Record> reference;
    std::size_t counter = 0;
    const auto fresh_name = [&] { return "v" + std::to_string(counter++); };
    const auto find = [&](VarId id) {
      return std::find_if(reference.begin(), reference.end(), [&](const Record& r) { return r.id == id; });
    };
    const auto random_id = [&] {
      return reference.empty() || pick(8) == 0 ? static_cast<VarId>(pick(2 * counter + 2))
                                               : reference[pick(reference.size())].id;
    };
    const auto check = [&](const Environment& e) {
      ASSERT_EQ(e.num_variables(), reference.size());
      ASSERT_EQ(e.names().size(), reference.size());
      std::size_t k = 0;
      for (const auto& [id, data] : e.variables()) {
        const Record& r = reference[k++];
        ASSERT_EQ(id, r.id);
        expect_same_record(data, VarData{r.bounds, r.name, r.partner, r.vtype});
        ASSERT_EQ(e.find_by_name(r.name), std::optional<VarId>(id));
        expect_same_record(e.var_data(id), VarData{r.bounds, r.name, r.partner, r.vtype});
      }
    };
    for (int step = 0; step < 4000; ++step) {
      const std::size_t op = pick(20);
      if (op < 5) {  // one by one, any request
        const Vtype vtype = vtypes[pick(5)];
        const LazyBounds bounds =
            pick(3) == 0 ? LazyBounds::absent() : LazyBounds::of(side(false), side(false));
        const std::string name = fresh_name();
        try {
          const VarId id = env.insert_variable(name, vtype, bounds);
          reference.push_back({id, name, vtype, Bounds::resolve(bounds, vtype), std::nullopt});
        } catch (const ModelError&) {
          EXPECT_THROW(Bounds::resolve(bounds, vtype), ModelError);
        }
      } else if (op < 7) {  // in bulk, valid requests
        std::vector<std::string> names;
        std::vector<VariableSpec> specs;
        const std::size_t n = 1 + pick(40);
        for (std::size_t k = 0; k < n; ++k) names.push_back(fresh_name());
        for (std::size_t k = 0; k < n; ++k) {
          const Vtype vtype = vtypes[pick(5)];
          const bool boundable =
              vtype == Vtype::Integer || vtype == Vtype::Real || vtype == Vtype::InvertedBinary;
          LazyBounds bounds = LazyBounds::absent();
          if (boundable && pick(3) != 0) bounds = LazyBounds::of(side(false), side(false));
          if (vtype == Vtype::Integer && bounds.present) {
            try {
              Bounds::resolve(bounds, vtype);
            } catch (const ModelError&) {
              bounds = LazyBounds::absent();
            }
          }
          specs.push_back(VariableSpec{names[k], vtype, bounds});
        }
        const std::size_t room = pick(2) == 0 ? specs.size() + env.num_variables() : 0;
        if (n > 1 && pick(3) == 0) {  // refused at its last name, taken back whole
          specs.back().name = specs[pick(n - 1)].name;
          EXPECT_THROW(insert_variables(env, specs, room), ModelError);
          continue;
        }
        const VarId first = insert_variables(env, specs, room);
        for (std::size_t k = 0; k < n; ++k) {
          reference.push_back({first + static_cast<VarId>(k), names[k], specs[k].vtype,
                               Bounds::resolve(specs[k].bounds, specs[k].vtype), std::nullopt});
        }
      } else if (op < 9) {  // any record restored as it is
        const VarId id = static_cast<VarId>(pick(2 * counter + 2));
        const Vtype vtype = vtypes[pick(5)];
        const Bounds bounds = pick(3) == 0 ? Bounds::defaults(vtype) : Bounds{side(true), side(true)};
        std::optional<VarId> partner;
        if (pick(3) == 0) partner = pick(10) == 0 ? UINT32_MAX : static_cast<VarId>(pick(counter + 1));
        const std::string name = fresh_name();
        const bool taken = find(id) != reference.end();
        ASSERT_EQ(env.restore_variable_once(id, VarData{bounds, name, partner, vtype}), !taken);
        if (!taken) reference.push_back({id, name, vtype, bounds, partner});
      } else if (op < 12 && !reference.empty()) {  // a partner linked, perhaps again
        Record& r = reference[pick(reference.size())];
        const VarId partner = pick(10) == 0 ? UINT32_MAX : random_id();
        env.set_inverse(r.id, partner);
        r.partner = partner;
      } else if (op < 13 && !reference.empty()) {
        const Record r = reference[pick(reference.size())];
        if (r.vtype != Vtype::Binary || r.partner || env.find_by_name("~" + r.name)) continue;
        const VarId partner = env.invert_binary(r.id);
        find(r.id)->partner = partner;
        reference.push_back(
            {partner, "~" + r.name, Vtype::InvertedBinary, Bounds::defaults(Vtype::InvertedBinary), r.id});
      } else if (op < 14 && !reference.empty()) {
        Record& r = reference[pick(reference.size())];
        const std::string name = fresh_name();
        ASSERT_TRUE(env.rename_variable(r.id, name));
        r.name = name;
      } else if (op < 17 && !reference.empty()) {
        const std::size_t k = pick(reference.size());
        env.remove_variable(reference[k].id);
        reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(k));
      } else if (op < 18 && !reference.empty()) {
        std::vector<VarId> gone;
        for (std::size_t g = pick(6); g > 0; --g) gone.push_back(random_id());
        const std::size_t before = reference.size();
        std::erase_if(reference, [&](const Record& r) {
          return std::find(gone.begin(), gone.end(), r.id) != gone.end();
        });
        ASSERT_EQ(env.remove_variables(gone), before - reference.size());
      } else if (op < 19) {
        Environment copy = env.clone_with_new_id();
        check(env);
        env = std::move(copy);
      }
      if (step % 100 == 0) check(env);
      if (HasFailure()) return;
    }
    check(env);
  }
}

// What a variable costs: its record, its name after a one-byte length and
// its share of the name index; nothing more while its id is its position.
TEST(EnvironmentStore, BytesPerVariable) {
  constexpr std::size_t n = 100000;
  std::vector<std::string> names;
  for (std::size_t k = 0; k < n; ++k) {
    names.emplace_back(1, 'x');
    names.back() += std::to_string(k);
  }
  std::vector<VariableSpec> specs;
  for (const std::string& name : names) specs.push_back(VariableSpec{name, Vtype::Binary, LazyBounds::absent()});
  Environment env;
  insert_variables(env, specs);
  // 12 record + 7 name + 7.5 to 15 index, with some room for growth; no id
  // listed beside the records.
  EXPECT_LE(env.memory_bytes(), n * 36);
}

}  // namespace
}  // namespace qvm
