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
    moved.clear();                             // freed here, beyond the cache's capacity
    auto local = Handle::make(1, 42);          // served from this thread's cache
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
