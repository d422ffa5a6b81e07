#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace qvm
