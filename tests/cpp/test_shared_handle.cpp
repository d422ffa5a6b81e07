#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "util/shared_handle.hpp"

namespace qvm {
namespace {

TEST(SharedHandle, CopiesShareOneObject) {
  auto a = SharedHandle<std::string>::make("x");
  auto b = a;
  b.write()->append("y");
  EXPECT_EQ(*a.read(), "xy");
  EXPECT_TRUE(same_object(a, b));
  EXPECT_EQ(a.use_count(), 2);

  auto c = SharedHandle<std::string>::make("xy");
  EXPECT_FALSE(same_object(a, c));
  EXPECT_EQ(a.snapshot(), c.snapshot());
}

TEST(SharedHandle, ObjectLivesUntilTheLastHandle) {
  auto weak_probe = std::make_shared<int>(1);
  std::weak_ptr<int> watch = weak_probe;
  {
    auto a = SharedHandle<std::shared_ptr<int>>::make(std::move(weak_probe));
    auto b = a;
    { auto gone = std::move(a); }
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

struct Pair {
  std::string first;
  std::string second;
};

TEST(SharedPart, APartSharesTheOwnersLifeAndLock) {
  auto weak_probe = std::make_shared<int>(1);
  std::weak_ptr<int> watch = weak_probe;
  auto owner = SharedHandle<std::pair<std::shared_ptr<int>, int>>::make(std::move(weak_probe), 1);
  auto part = owner.part<int>([](auto& p) -> int& { return p.second; });
  *part.write() += 1;
  EXPECT_EQ(owner.read()->second, 2);
  EXPECT_TRUE(owner.owns(part));
  EXPECT_EQ(owner.use_count(), 2);
  {
    // The part's reader side is the owner's: a writer of the owner waits.
    auto reading = part.read();
    std::atomic<bool> written{false};
    std::thread writer([&] {
      owner.write()->second = 3;
      written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(written);
    EXPECT_EQ(*reading, 2);
    { auto released = std::move(reading); }
    writer.join();
  }
  EXPECT_EQ(part.snapshot(), 3);
  { auto gone = std::move(owner); }
  EXPECT_FALSE(watch.expired());  // the part keeps the owner alive
  EXPECT_EQ(part.snapshot(), 3);
}

TEST(SharedPart, OwnerRecoveryAndLockIdentity) {
  auto pair = SharedHandle<Pair>::make(Pair{"x", "y"});
  auto first = pair.part<std::string>([](Pair& p) -> std::string& { return p.first; });
  auto second = pair.part<std::string>([](Pair& p) -> std::string& { return p.second; });
  auto again = pair.part<std::string>([](Pair& p) -> std::string& { return p.first; });
  EXPECT_TRUE(same_object(first, again));
  EXPECT_FALSE(same_object(first, second));
  EXPECT_TRUE(first.same_lock(second));

  auto text = SharedHandle<std::string>::make("z");
  auto whole = text.whole();
  EXPECT_FALSE(whole.same_lock(first));
  EXPECT_EQ(whole.snapshot(), "z");
  ASSERT_TRUE(SharedHandle<std::string>::owner_of(whole).has_value());
  EXPECT_TRUE(same_object(*SharedHandle<std::string>::owner_of(whole), text));
  EXPECT_FALSE(SharedHandle<Pair>::owner_of(whole).has_value());
  ASSERT_TRUE(SharedHandle<Pair>::owner_of(second).has_value());
  EXPECT_TRUE(same_object(*SharedHandle<Pair>::owner_of(second), pair));
  EXPECT_FALSE(SharedHandle<std::string>::owner_of(second).has_value());

  EXPECT_EQ(whole.if_unshared(), nullptr);  // `text` shares it
  { auto gone = std::move(text); }
  EXPECT_NE(whole.if_unshared(), nullptr);
}

TEST(SharedHandle, ReadersShareWritersExclude) {
  auto handle = SharedHandle<int>::make(0);
  {
    auto first = handle.read();
    auto second = handle.read();  // two readers at once in one thread
    EXPECT_EQ(*first + *second, 0);
  }
  auto writer = handle.write();
  std::atomic<bool> reader_done = false;
  std::thread reader([&] {
    auto guard = handle.read();
    reader_done = true;
    EXPECT_EQ(*guard, 5);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  *writer = 5;
  EXPECT_FALSE(reader_done);
  { auto released = std::move(writer); }
  reader.join();
  EXPECT_TRUE(reader_done);
}

// Freed cells are kept per thread and handed out again; cells may be freed
// on another thread than their maker's, also after bursts beyond the cache
// and while that thread ends (the sanitizer build checks for leaks and
// double frees).
TEST(SharedHandle, CellsAreRecycledAcrossThreads) {
  using Handle = SharedHandle<std::vector<int>>;
  const void* first = nullptr;
  {
    auto a = Handle::make(3, 7);
    first = &*a.read();
  }
  auto again = Handle::make(2, 5);
  EXPECT_EQ(&*again.read(), first);  // the freed cell came back
  EXPECT_EQ(*again.read(), (std::vector<int>{5, 5}));

  std::vector<Handle> burst;
  for (int i = 0; i < 20000; ++i) burst.push_back(Handle::make(1, i));
  std::thread other([moved = std::move(burst)]() mutable {
    moved.clear();                     // freed here, beyond the cache's capacity
    auto local = Handle::make(1, 42);  // served from this thread's cache
    EXPECT_EQ(local.read()->front(), 42);
  });
  other.join();
  std::vector<Handle> made_elsewhere;
  std::thread maker([&] {
    for (int i = 0; i < 100; ++i) made_elsewhere.push_back(Handle::make(1, i));
  });
  maker.join();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(made_elsewhere[static_cast<std::size_t>(i)].read()->front(), i);
  made_elsewhere.clear();  // freed on this thread after the maker ended
}

}  // namespace
}  // namespace qvm
