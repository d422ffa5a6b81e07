// Long work stops when the interruption hook asks for it: each polled work
// throws Interrupted after the hook's first "stop", and leaves its inputs
// and the caller's objects as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "codec_test_util.hpp"
#include "core/model.hpp"
#include "hashing/model_hash.hpp"
#include "mps_file_util.hpp"
#include "serializer/envelope.hpp"
#include "serializer/environment_codec.hpp"
#include "serializer/model_codec.hpp"
#include "transform/pass_manager.hpp"
#include "transform_test_util.hpp"
#include "translate/lp/file_text.hpp"
#include "translate/mps/reader.hpp"
#include "translate/text_file.hpp"
#include "util/available_memory.hpp"
#include "util/interrupt.hpp"

namespace qvm {
namespace {

using namespace transform_test;

// The hook of a test: counts the times it is asked, says "stop" from the
// `stop_at`-th time on.
struct HookState {
  int asked = 0;
  int stop_at = 1;
};
HookState g_hook;

bool test_hook() noexcept { return ++g_hook.asked >= g_hook.stop_at; }

// Installs the test hook for one test, and the count of units is full so
// that the first ask comes after a whole kPollUnits.
class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    g_hook = HookState{};
    detail::t_units_before_poll = kPollUnits;
    set_interrupt_hook(&test_hook);
  }
  void TearDown() override { set_interrupt_hook(nullptr); }
};

TEST_F(Interrupt, AskedAfterEnoughUnitsAndNeverWithoutHook) {
  g_hook.stop_at = 2;
  poll_interrupt(kPollUnits - 1);
  EXPECT_EQ(g_hook.asked, 0);
  poll_interrupt(1);  // the first ask: go on
  EXPECT_EQ(g_hook.asked, 1);
  poll_interrupt(kPollUnits - 1);
  EXPECT_EQ(g_hook.asked, 1);
  EXPECT_THROW(poll_interrupt(1), Interrupted);
  EXPECT_EQ(g_hook.asked, 2);
  set_interrupt_hook(nullptr);
  for (int i = 0; i < 4; ++i) poll_interrupt(kPollUnits);
  EXPECT_EQ(g_hook.asked, 2);
}

// A file that never ends (its size reads as 0), read whole or in pieces.
TEST_F(Interrupt, EndlessFileReadersStop) {
  const std::string endless = "/proc/self/pagemap";
  if (::access(endless.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << endless;
  const std::vector<std::pair<const char*, std::function<void()>>> readers = {
      {"whole text", [&] { (void)translate::read_text_file(endless); }},
      {"LP text", [&] { (void)translate::lp::LpFileText(endless); }},
      {"MPS pieces", [&] { (void)translate::mps::mps_read_file(endless); }},
  };
  for (const auto& [name, read] : readers) {
    g_hook = HookState{};
    EXPECT_THROW(read(), Interrupted) << name;
    EXPECT_EQ(g_hook.asked, 1) << name;
  }
}

// An ordinary file is read whole however often the hook is asked.
TEST_F(Interrupt, FilesThatEndAreReadWhileTheHookSaysGoOn) {
  g_hook.stop_at = 1 << 30;
  const std::string text(std::size_t{9} << 20, 'x');  // more than two asks' worth
  const translate_test::MpsFile file(text);
  EXPECT_EQ(translate::read_text_file(file.path()), text);
  EXPECT_GE(g_hook.asked, 2);  // reads of a few milliseconds, however large the room
  EXPECT_EQ(translate::lp::LpFileText(file.path()).view(), text);
  EXPECT_GE(g_hook.asked, 4);
}

// A pipeline shared by both places of the next one: 2^40 leaves.
PassListElement doubling(int levels) {
  PassListElement p = transformation("t", {"r"});
  for (int level = 0; level < levels; ++level) p = pipeline("p", {p, p});
  return p;
}

TEST_F(Interrupt, HugeExpansionsStopWhileWalked) {
  const PassListElement p = doubling(40);
  const std::vector<std::pair<const char*, std::function<void()>>> walks = {
      {"rendering", [&] { (void)p.render(0); }},
      {"requirement check",
       [&] {
         SatisfiedSet satisfied{"r"};
         PassManager::check_requirements(PassList{p}, satisfied);
       }},
      {"names", [&] {
         NameSet names;
         Pipeline::collect_requires(PassList{p}, names);
       }}};
  for (const auto& [name, walk] : walks) {
    g_hook = HookState{};
    EXPECT_THROW(walk(), Interrupted) << name;
  }
}

// The run loop stops between passes; the caller's model is untouched.
TEST_F(Interrupt, RunLoopStopsBetweenPasses) {
  ArcEnv env;
  Model model(std::string("m"), Sense::Min, env);
  const Log log = new_log();
  PassList steps;
  for (int i = 0; i < 3000; ++i)
    steps.push_back(PassListElement::make<FakeTransformation>(
        "t", Names{}, Names{},
        [](Model& m, PassContext&) {
          m.set_name("changed");
          return ErasedArtifact{"test::t", {}};
        },
        log));
  const PassManager manager(steps);
  EXPECT_THROW((void)manager.run(model), Interrupted);
  EXPECT_EQ(g_hook.asked, 1);
  // The check of the 3000 steps asked nothing; the first ask came after
  // about kPollUnits / kPassRunUnits passes, and none ran after it.
  EXPECT_GT(log->size(), 0u);
  EXPECT_LT(log->size(), 3000u);
  EXPECT_EQ(model.name(), "m");
}

// A variable at the highest id makes the hash stream 36 GB, nearly all of
// it zeros: it stops at the first ask.
TEST_F(Interrupt, HashStopsBetweenChunks) {
  ArcEnv env;
  Expression objective(env);
  objective.add_linear(4294967294u, 1.0);
  Model model(std::string("far"), Sense::Min, env);
  model.set_objective(objective);
  EXPECT_THROW((void)model_hash_digest(model), Interrupted);
  EXPECT_EQ(g_hook.asked, 1);
}

// The blob of `message` in a zstd frame that does not declare its size, cut
// short at its end: read to the end, it fails.
Bytes sizeless_cut_blob(const Bytes& message) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_contentSizeFlag, 0);
  Bytes frame(ZSTD_compressBound(message.size()));
  const std::size_t size = ZSTD_compress2(ctx, frame.data(), frame.size(), message.data(), message.size());
  ZSTD_freeCCtx(ctx);
  EXPECT_FALSE(ZSTD_isError(size));
  frame.resize(size - 1);
  return SerVersioned::encode_v0(SerCompressed::encode(true, frame));
}

// A variable at id 4,200,000 makes each stored expression 38 MB of zeros,
// more than what is compressed whole: storing and reading a model or a
// collection holding it stop at the first ask.
TEST_F(Interrupt, FarIdStoresStopWhileStreamed) {
  constexpr VarId kFar = 4'200'000;
  g_hook.stop_at = 1 << 30;
  ArcEnv env(SerEnvironment::decode_v0(testing::Msg{}.packed(3, {0, kFar}).str(7, "a").str(7, "b").b));
  Expression far(env);
  far.add_linear(kFar, 1.0);
  Model model(std::string("far"), Sense::Min, env);
  model.set_objective(far);
  model.constraints_mut().add(Constraint::create(far, Comparator::Le, std::string("c"), 1.0));
  const Bytes model_blob = SerModel::seal_v0(model, true, 3).take_bytes();
  const Bytes model_plain = SerModel::seal_v0(model, false, 3).take_bytes();
  const Bytes collection_blob = SerConstraintCollection::seal(model.constraints(), true, 3).take_bytes();
  const Bytes collection_plain = SerConstraintCollection::seal(model.constraints(), false, 3).take_bytes();
  const Bytes collection_sizeless = sizeless_cut_blob(SerConstraintCollection::encode(model.constraints()));
  const std::vector<std::pair<const char*, std::function<void()>>> works = {
      {"model stored", [&] { (void)SerModel::seal_v0(model, true, 3); }},
      {"collection stored", [&] { (void)SerConstraintCollection::seal(model.constraints(), true, 3); }},
      {"model read as it decompresses", [&] { (void)SerModel::decode_blob(model_blob); }},
      {"model read uncompressed", [&] { (void)SerModel::decode_blob(model_plain); }},
      {"collection read as it decompresses", [&] { (void)SerConstraintCollection::decode_blob(collection_blob, env); }},
      {"collection read uncompressed", [&] { (void)SerConstraintCollection::decode_blob(collection_plain, env); }},
      // counted before it is read, and stopped before the count finds the cut
      {"collection of a size-less frame",
       [&] { (void)SerConstraintCollection::decode_blob(collection_sizeless, env); }},
  };
  for (const auto& [name, work] : works) {
    g_hook = HookState{};
    detail::t_units_before_poll = kPollUnits;
    EXPECT_THROW(work(), Interrupted) << name;
    EXPECT_EQ(g_hook.asked, 1) << name;
  }
  // Nothing is left held: the thread's compressor and decompressor serve again.
  set_interrupt_hook(nullptr);
  EXPECT_EQ(SerModel::seal_v0(model, true, 3).take_bytes(), model_blob);
  EXPECT_TRUE(SerModel::decode_blob(model_blob).objective().equal_contents(far));
}

// A file larger than the memory the system can give is refused before it is
// read: a sparse file, so that it takes no space.
TEST(TextFileMemory, FileLargerThanMemoryIsRefused) {
  const std::size_t available = available_memory_bytes();
  if (available == SIZE_MAX || available > (std::size_t{1} << 42)) GTEST_SKIP() << "memory not known";
  const translate_test::MpsFile file("");
  const auto size = static_cast<off_t>(2 * available + (std::size_t{1} << 30));
  if (::truncate(file.path().c_str(), size) != 0) GTEST_SKIP() << "no sparse file";
  EXPECT_THROW((void)translate::read_text_file(file.path()), std::bad_alloc);
  EXPECT_THROW((void)translate::lp::LpFileText(file.path()), std::bad_alloc);
  EXPECT_NO_THROW(refuse_beyond_memory(std::size_t{1} << 20));
  EXPECT_THROW(refuse_beyond_memory(available + (std::size_t{1} << 30)), std::bad_alloc);
}

}  // namespace
}  // namespace qvm
