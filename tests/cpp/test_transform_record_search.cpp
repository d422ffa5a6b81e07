// Search of transformation records by entry name.
#include <gtest/gtest.h>

#include "transform/record_search.hpp"

namespace qvm {
namespace {

PassEntry transform(std::string id, std::string name) {
  return PassEntry{PassEntry::Transform{std::move(id), std::move(name), ErasedArtifact{}}};
}
PassEntry pipeline(std::string name, std::vector<PassEntry> entries) {
  return PassEntry{PassEntry::Pipeline{std::move(name), TransformationRecord{std::move(entries)}}};
}
PassEntry control_flow(std::string pass_name, std::string plan, std::vector<PassEntry> entries) {
  return PassEntry{PassEntry::ControlFlow{std::move(pass_name), std::move(plan),
                                          TransformationRecord{std::move(entries)}}};
}

// Which entry of the flattened pre-order walk a search returned (-1 for none).
int position(const TransformationRecord& record, const PassEntry* found) {
  int index = 0;
  int result = -1;
  std::function<void(const TransformationRecord&)> walk = [&](const TransformationRecord& r) {
    for (const PassEntry& e : r.entries) {
      if (&e == found) result = index;
      ++index;
      if (const auto* p = std::get_if<PassEntry::Pipeline>(&e.value)) walk(p->record);
      if (const auto* c = std::get_if<PassEntry::ControlFlow>(&e.value)) walk(c->record);
    }
  };
  walk(record);
  return result;
}

TEST(RecordSearch, ExactAndPartialQueries) {
  // Pre-order positions: 0 binary-spin, 1 pipeline spin, 2 nested binary-spin,
  // 3 guard (plan guard-then), 4 check analysis, 5 meta, 6 composite, 7 İstanbul
  const TransformationRecord record{{
      transform("quorvelmodel::binary-spin", "binary-spin"),
      pipeline("spin", {transform("quorvelmodel::binary-spin", "binary-spin")}),
      control_flow("guard", "guard-then", {PassEntry{PassEntry::Analysis{"check"}}}),
      PassEntry{PassEntry::MetaAnalysis{"meta"}},
      PassEntry{PassEntry::Composite{"test::comp", "Composite-Pass", ErasedArtifact{}}},
      transform("x", "İstanbul"),
  }};
  struct Case {
    const char* query;
    bool exact;
    int want;
  };
  const std::vector<Case> cases = {
      {"binary-spin", true, 0},
      {"quorvelmodel::binary-spin", true, 0},
      {"BINARY-SPIN", true, -1},
      {"spin", true, 1},  // the pipeline's name
      {"guard-then", true, 3},
      {"check", true, 4},
      {"meta", true, 5},
      {"test::comp", true, 6},
      {"composite-pass", true, -1},
      {"nothing", true, -1},
      {"spin", false, 0},
      {"model::bin", false, 0},
      {"then", false, 3},  // by the plan's name
      {"heck", false, 4},
      {"composite-pass", false, 6},  // names are lower-cased
      {"COMPOSITE", false, -1},      // the query is not
      {"i̇stanbul", false, 7},        // full mapping: İ becomes i and a combining dot
      {"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const PassEntry* found = c.exact ? find_exact(record, c.query) : find_partial(record, c.query);
    EXPECT_EQ(position(record, found), c.want);
  }
}

TEST(RecordSearch, AnEntryWinsOverItsNestedRecord) {
  const TransformationRecord record{
      {pipeline("spin", {transform("quorvelmodel::binary-spin", "binary-spin")})}};
  EXPECT_EQ(find_partial(record, "spin"), &record.entries[0]);
  const auto& nested = std::get<PassEntry::Pipeline>(record.entries[0].value).record.entries[0];
  EXPECT_EQ(find_exact(record, "binary-spin"), &nested);
}

TEST(RecordSearch, EmptyRecordFindsNothing) {
  const TransformationRecord empty;
  EXPECT_EQ(find_exact(empty, ""), nullptr);
  EXPECT_EQ(find_partial(empty, ""), nullptr);
}

}  // namespace
}  // namespace qvm
