// Multicast callbacks: order, equality by function and target, weak targets, results, exceptions.
#include "foundation/callback.h"

#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Core {
namespace {

struct Counter {
  std::vector<std::string>* log;
  std::string name;
  void Hit() { log->push_back(name); }
  int Twice(int v) { return 2 * v; }
  void Take(const std::string& s) { log->push_back(name + ":" + s); }
};

std::vector<std::string>* gFreeLog = nullptr;
void FreeHit() { gFreeLog->push_back("free"); }
void OtherFree() { gFreeLog->push_back("other"); }

TEST(CallBackTest, RunsTargetsInOrderAndCombines) {
  std::vector<std::string> log;
  Counter a{&log, "a"}, b{&log, "b"};
  CallBack<> cb = CallBack<>::Bind(&a, &Counter::Hit);
  cb += CallBack<>::Bind(&b, &Counter::Hit);
  cb += CallBack<>::Bind(&a, &Counter::Hit);
  cb();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(cb.Count(), 3u);

  // Remove takes the last matching run only.
  cb -= CallBack<>::Bind(&a, &Counter::Hit);
  log.clear();
  cb();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  // Removing something not there changes nothing; removing everything leaves it empty.
  cb -= CallBack<>::Bind(&b, &Counter::Hit) + CallBack<>::Bind(&b, &Counter::Hit);
  EXPECT_EQ(cb.Count(), 2u);
  cb -= CallBack<>::Bind(&a, &Counter::Hit) + CallBack<>::Bind(&b, &Counter::Hit);
  EXPECT_TRUE(cb.IsEmpty());
  cb();  // calling an empty callback does nothing
}

TEST(CallBackTest, EqualityIsByFunctionAndTarget) {
  std::vector<std::string> log;
  gFreeLog = &log;
  Counter a{&log, "a"}, b{&log, "b"};
  EXPECT_EQ(CallBack<>::Bind(&a, &Counter::Hit), CallBack<>::Bind(&a, &Counter::Hit));
  EXPECT_NE(CallBack<>::Bind(&a, &Counter::Hit), CallBack<>::Bind(&b, &Counter::Hit));
  EXPECT_EQ(CallBack<>(&FreeHit), CallBack<>(&FreeHit));
  EXPECT_NE(CallBack<>(&FreeHit), CallBack<>(&OtherFree));
  auto l1 = CallBack<>::Lambda(&a, [] {});
  auto l2 = CallBack<>::Lambda(&a, [] {});
  auto copy = l1;
  EXPECT_EQ(l1, copy);
  EXPECT_NE(l1, l2);
  EXPECT_EQ(CallBack<>(), CallBack<>(nullptr));
  // Order matters.
  auto ab = CallBack<>::Bind(&a, &Counter::Hit) + CallBack<>::Bind(&b, &Counter::Hit);
  auto ba = CallBack<>::Bind(&b, &Counter::Hit) + CallBack<>::Bind(&a, &Counter::Hit);
  EXPECT_NE(ab, ba);
}

TEST(CallBackTest, TargetsAndWeakBinding) {
  std::vector<std::string> log;
  gFreeLog = &log;
  EXPECT_FALSE(CallBack<>(&FreeHit).HasTarget());
  EXPECT_FALSE(CallBack<>::Lambda([] {}).HasTarget());
  EXPECT_FALSE(CallBack<>().HasTarget());

  auto obj = std::make_shared<Counter>(Counter{&log, "w"});
  CallBack<> weak = CallBack<>::Bind(obj, &Counter::Hit);
  CallBack<> weakLambda = CallBack<>::Lambda(obj, [&] { log.push_back("wl"); });
  EXPECT_TRUE(weak.HasTarget());
  EXPECT_TRUE(weakLambda.HasTarget());
  weak();
  weakLambda();
  obj.reset();
  EXPECT_FALSE(weak.HasTarget());
  EXPECT_FALSE(weakLambda.HasTarget());
  weak();  // skipped: the object is gone
  weakLambda();
  EXPECT_EQ(log, (std::vector<std::string>{"w", "wl"}));

  // HasTarget answers for the last target.
  Counter a{&log, "a"};
  EXPECT_TRUE((CallBack<>(&FreeHit) + CallBack<>::Bind(&a, &Counter::Hit)).HasTarget());
  EXPECT_FALSE((CallBack<>::Bind(&a, &Counter::Hit) + CallBack<>(&FreeHit)).HasTarget());
  EXPECT_THROW(CallBack<>::Bind(static_cast<Counter*>(nullptr), &Counter::Hit), ArgumentError);
}

TEST(CallBackTest, ResultsArgumentsAndExceptions) {
  std::vector<std::string> log;
  Counter a{&log, "a"};
  auto twice = CallBackT<int, int>::Bind(&a, &Counter::Twice);
  auto plusOne = CallBackT<int, int>::Lambda([](int v) { return v + 1; });
  EXPECT_EQ((twice + plusOne)(10), 11);  // the last target's result
  EXPECT_EQ((plusOne + twice)(10), 20);
  EXPECT_THROW((CallBackT<int, int>()(1)), InvalidOperation);
  auto gone = std::make_shared<Counter>(Counter{&log, "g"});
  auto goneCb = CallBackT<int, int>::Bind(gone, &Counter::Twice);
  gone.reset();
  EXPECT_THROW(goneCb(1), InvalidOperation);

  CallBack<const std::string&> take = CallBack<const std::string&>::Bind(&a, &Counter::Take);
  auto thrower = CallBack<const std::string&>::Lambda([](const std::string&) { throw IOError("x"); });
  auto both = take + thrower + take;
  EXPECT_THROW(both("s"), IOError);
  EXPECT_EQ(log, (std::vector<std::string>{"a:s"}));  // the exception stopped the rest

  ObjectArray seen;
  CallBackArgs args = CallBackArgs::Lambda([&](const ObjectArray& v) { seen = v; });
  args(ObjectArray{1, std::string("x")});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::any_cast<int>(seen[0]), 1);
}

TEST(CallBackTest, ReassigningItselfDuringCallIsSafe) {
  CallBack<> cb;
  int runs = 0;
  cb = CallBack<>::Lambda([&] {
         ++runs;
         cb.Clear();
       }) +
       CallBack<>::Lambda([&] { ++runs; });
  cb();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(cb.IsEmpty());
}

struct Listener : platform::Component {
  int hits = 0;
  void Hit() { ++hits; }
};

// A callback bound to an engine component, by raw pointer or handle, stops counting as having a
// target once the engine destroys the component, even while the engine still holds it.
TEST(CallBackTest, EngineComponentsCountAsGoneOnceDestroyed) {
  platform::Engine::Reset();
  auto* obj = platform::SceneObject::Create("listener");
  auto* comp = obj->AddComponent<Listener>();
  CallBack<> raw = CallBack<>::Bind(comp, &Listener::Hit);
  CallBack<> handle = CallBack<>::Bind(platform::Handle<Listener>(comp), &Listener::Hit);
  EXPECT_EQ(raw, handle);
  EXPECT_TRUE(raw.HasTarget());
  raw();
  handle();
  EXPECT_EQ(comp->hits, 2);
  platform::Engine::DestroyImmediate(obj);
  EXPECT_FALSE(raw.HasTarget());
  EXPECT_FALSE(handle.HasTarget());
  raw();  // skipped, no use of the freed component
  handle();
  platform::Engine::Reset();
}

}  // namespace
}  // namespace Core
