// Search of transformation records by entry name, and the text of an entry.
#include <gtest/gtest.h>

#include "model_test_util.hpp"
#include "transform/record_search.hpp"
#include "transform/record_text.hpp"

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

// Pre-order positions: 0 binary-spin, 1 pipeline spin, 2 nested binary-spin,
// 3 guard (plan guard-then), 4 check analysis, 5 meta, 6 composite, 7 İstanbul
TransformationRecord sample_record() {
  return TransformationRecord{{
      transform("quorvelmodel::binary-spin", "binary-spin"),
      pipeline("spin", {transform("quorvelmodel::binary-spin", "binary-spin")}),
      control_flow("guard", "guard-then", {PassEntry{PassEntry::Analysis{"check"}}}),
      PassEntry{PassEntry::MetaAnalysis{"meta"}},
      PassEntry{PassEntry::Composite{"test::comp", "Composite-Pass", ErasedArtifact{}}},
      transform("x", "İstanbul"),
  }};
}

TEST(RecordSearch, ExactAndPartialQueries) {
  const TransformationRecord record = sample_record();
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

// The search a user asks for: the query is checked, lower-cased for a
// partial search, and a miss is an error naming the query as given.
TEST(RecordSearch, FindEntryChecksLowerCasesAndNamesAMiss) {
  const TransformationRecord record = sample_record();
  struct Case {
    const char* query;
    bool exact;
    int want;             // the position found, or -1
    const char* failure;  // the Computation error's text, for -1
  };
  const std::vector<Case> cases = {
      {"", true, -1, "query must not be empty"},
      {"", false, -1, "query must not be empty"},
      {"binary-spin", true, 0, nullptr},
      {"BINARY-SPIN", true, -1, "no exact entry match found for query \n'BINARY-SPIN'"},
      {"COMPOSITE", false, 6, nullptr},
      {"Then", false, 3, nullptr},
      {"İSTANBUL", false, 7, nullptr},
      {"Nothing", false, -1, "no partial entry match found for query 'Nothing'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    if (c.want >= 0) {
      EXPECT_EQ(position(record, &find_entry(record, c.query, c.exact)), c.want);
    } else {
      model_test::expect_error([&] { find_entry(record, c.query, c.exact); }, ErrorKind::Computation,
                               std::string("error during computation: ") + c.failure);
    }
  }
  // The empty query is refused before any search, also on an empty record.
  model_test::expect_error([] { find_entry(TransformationRecord{}, "", true); }, ErrorKind::Computation,
                           "error during computation: query must not be empty");
}

TEST(RecordText, OneWordPerKindAndThePassOrPipelineName) {
  const TransformationRecord record = sample_record();
  const auto& nested = std::get<PassEntry::ControlFlow>(record.entries[2].value).record.entries[0];
  const std::vector<std::pair<const PassEntry*, std::string>> cases = {
      {&record.entries[0], "TransformEntry(binary-spin)"},
      {&record.entries[1], "PipelineEntry(spin)"},
      {&record.entries[2], "ControlFlowEntry(guard)"},  // the pass, not the plan
      {&nested, "AnalysisEntry(check)"},
      {&record.entries[3], "MetaAnalysisEntry(meta)"},
      {&record.entries[4], "CompositeEntry(Composite-Pass)"},
  };
  for (const auto& [entry, text] : cases) EXPECT_EQ(entry_text(*entry), text);
}

TEST(RecordSearch, EmptyRecordFindsNothing) {
  const TransformationRecord empty;
  EXPECT_EQ(find_exact(empty, ""), nullptr);
  EXPECT_EQ(find_partial(empty, ""), nullptr);
}

}  // namespace
}  // namespace qvm
