// The async combiner's completion rule and the object pool's counts and double release.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "foundation/async_combiner.h"
#include "foundation/errors.h"
#include "foundation/object_pool.h"
#include "tests/support/log_capture.h"

namespace Core {
namespace {

// Drives an async combiner by hand through its begin, finish and ready calls, and an object pool
// through get, release and clear, with counters captured by the callbacks as evidence. One counter
// is shared by the combiners, so an expected value includes the completions before it. The pool
// half also reads captured log lines, because a double release is reported there rather than
// thrown.
TEST(AsyncCombinerTest, CompletesOnlyAfterReadyAndLastFinish) {
  int done = 0;
  auto onDone = CallBack<>::Lambda([&] { ++done; });
  AsyncCombiner alone(onDone);
  alone.ReadyAsync();
  EXPECT_EQ(done, 1);  // nothing started: at once

  AsyncCombiner two(onDone);
  two.BeginAsync();
  two.BeginAsync();
  two.OnFinish();
  two.OnFinish();
  EXPECT_EQ(done, 1);  // finished before ReadyAsync: not yet
  two.ReadyAsync();
  EXPECT_EQ(done, 2);

  AsyncCombiner late(onDone);
  late.BeginAsync();
  late.BeginAsync();
  late.ReadyAsync();
  late.OnFinish();
  EXPECT_EQ(done, 2);
  late.OnFinish();
  EXPECT_EQ(done, 3);

  // Built without a completion callback, so there is nothing to call and ReadyAsync raises.
  AsyncCombiner none;
  EXPECT_THROW(none.ReadyAsync(), InvalidOperation);
}

struct Item {
  int id;
};

TEST(ObjectPoolTest, GetReleaseCountsAndDoubleRelease) {
  test_support::LogCapture sink;
  int made = 0, gets = 0, releases = 0, destroyed = 0;
  ObjectPool<std::shared_ptr<Item>> pool(
      8, CallBackT<std::shared_ptr<Item>>::Lambda([&] { return std::make_shared<Item>(Item{++made}); }),
      CallBack<std::shared_ptr<Item>>::Lambda([&](std::shared_ptr<Item>) { ++gets; }),
      CallBack<std::shared_ptr<Item>>::Lambda([&](std::shared_ptr<Item>) { ++releases; }));
  pool.OnDestory = CallBack<std::shared_ptr<Item>>::Lambda([&](std::shared_ptr<Item>) { ++destroyed; });

  auto a = pool.Get();
  EXPECT_EQ(pool.CountAll, 1);
  EXPECT_EQ(pool.CountActive(), 1);
  pool.Release(a);
  EXPECT_EQ(pool.CountInactive(), 1);
  EXPECT_EQ(pool.Get(), a);  // the same element back
  pool.Release(a);
  pool.Release(a);  // already on top
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{
                              "E:Internal error. Trying to destroy object that is already released to pool."}));
  EXPECT_EQ(pool.CountInactive(), 1);
  // Two accepted releases; the rejected third one reached neither the callback nor the idle count.
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(gets, 2);

  pool.Release(nullptr);  // an empty entry is replaced by a new element
  EXPECT_NE(pool.Get(), nullptr);
  EXPECT_EQ(pool.CountAll, 2);
  pool.Clear();
  // The replacement element was handed out by the Get above, so only the first one is idle and
  // destroyed. CountAll still counts both.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(pool.CountAll, 2);

  // No create callback is given, so an empty pool cannot serve Get.
  ObjectPool<std::optional<int>> bare(4);
  EXPECT_THROW(bare.Get(), InvalidOperation);
}

}  // namespace
}  // namespace Core
