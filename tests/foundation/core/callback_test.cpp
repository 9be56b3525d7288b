// Multicast callbacks: order, equality by function and target, weak targets, results, exceptions,
// copies kept apart while a list grows in place, and copies used on other threads.
#include "foundation/callback.h"

#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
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


// Appends go in place while one callback alone holds its list: a copy taken before must keep
// what it had, whichever side grows next, and a list appended to itself doubles in order.
TEST(CallBackTest, CopiesStayApartWhileTheListGrowsInPlace) {
  std::vector<std::string> log;
  auto hit = [&log](const char* name) { return CallBack<>::Lambda([&log, name] { log.push_back(name); }); };
  CallBack<> a;
  a.AddLambda([&] { log.push_back("1"); });  // the first append makes room for more
  a += hit("2");
  const CallBack<> before = a;
  a += hit("3");
  CallBack<> b = before;
  b.AddLambda([&] { log.push_back("4"); });
  a();
  before();
  b();
  EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3", "1", "2", "1", "2", "4"}));
  EXPECT_NE(a, b);
  EXPECT_EQ(before.Count(), 2u);

  log.clear();
  CallBack<> self = before;
  self.Clear();
  self.AddLambda([&] { log.push_back("x"); });
  self += hit("y");
  self += self;  // reads the list it grows
  self();
  EXPECT_EQ(log, (std::vector<std::string>{"x", "y", "x", "y"}));

  // A target appended during a call of the same callback runs from the next call on.
  CallBack<> grows;
  int runs = 0;
  grows.AddLambda([&] {
    ++runs;
    grows.AddLambda([&] { ++runs; });
  });
  grows();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(grows.Count(), 2u);

  // AddLambda makes what += Lambda makes: a new identity each time, removable through a copy.
  auto l = CallBack<>::Lambda([] {});
  CallBack<> c = l;
  c.AddLambda([] {});
  EXPECT_NE(c.Entries()[0].function, c.Entries()[1].function);
  c += l;
  c -= l;
  ASSERT_EQ(c.Count(), 2u);
  EXPECT_EQ(c.Entries()[0].function, l.Entries()[0].function);
}

// A callable whose copy throws once armed: an append that copies it must leave the list whole.
struct CopyThrows {
  bool* armed;
  int* calls;
  CopyThrows(bool* a, int* c) : armed(a), calls(c) {}
  CopyThrows(const CopyThrows& o) : armed(o.armed), calls(o.calls) {
    if (*armed) throw std::runtime_error("copy");
  }
  CopyThrows(CopyThrows&&) noexcept = default;
  void operator()() const { ++*calls; }
};

TEST(CallBackTest, AFailedAppendLeavesTheListAsItWas) {
  bool armed = false;
  int calls = 0;
  const CallBack<> bad = CallBack<>::Lambda(CopyThrows(&armed, &calls));
  // Room left in place; full, grown alone; shared with a copy.
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    CallBack<> cb;
    const std::size_t n = kind == 1 ? 4 : 2;
    for (std::size_t i = 0; i < n; ++i) cb.AddLambda([&calls] { ++calls; });
    const CallBack<> copy = kind == 2 ? cb : CallBack<>();
    armed = true;
    EXPECT_THROW(cb += bad, std::runtime_error);
    armed = false;
    EXPECT_EQ(cb.Count(), n);
    calls = 0;
    cb();
    EXPECT_EQ(calls, static_cast<int>(n));
    cb += bad;  // and it still grows
    EXPECT_EQ(cb.Count(), n + 1);
  }
}

struct Owned : std::enable_shared_from_this<Owned> {
  int hits = 0;
};

// WatchSelf watches an object through its own weak reference: skipped once it is gone, never
// called when no shared_ptr owns it, and an engine component counts as gone once destroyed.
TEST(CallBackTest, WatchSelfTargets) {
  auto owned = std::make_shared<Owned>();
  Owned* raw = owned.get();
  CallBack<> cb;
  cb.AddLambda(Core::WatchSelf(raw), [raw] { ++raw->hits; });
  EXPECT_TRUE(cb.HasTarget());
  EXPECT_EQ(cb.Entries()[0].target.object, static_cast<const void*>(raw));
  cb();
  EXPECT_EQ(raw->hits, 1);
  owned.reset();
  EXPECT_FALSE(cb.HasTarget());
  cb();  // skipped: no use of the freed object

  Owned loose;  // no shared_ptr owns it
  bool ran = false;
  auto never = CallBack<>::Lambda(Core::WatchSelf(&loose), [&ran] { ran = true; });
  never();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(never.HasTarget());

  platform::Engine::Reset();
  auto* obj = platform::SceneObject::Create("self");
  auto* comp = obj->AddComponent<Listener>();
  CallBack<> onComp = CallBack<>::Lambda(Core::WatchSelf(comp), [comp] { comp->Hit(); });
  onComp();
  EXPECT_EQ(comp->hits, 1);
  platform::Engine::DestroyImmediate(obj);
  EXPECT_FALSE(onComp.HasTarget());
  onComp();
  platform::Engine::Reset();
}

// Copies called and dropped on other threads while this thread appends to its own: an append
// goes in place only after every other holder let go (run under ThreadSanitizer in CI).
TEST(CallBackTest, CopiesOnOtherThreadsWhileTheOwnerAppends) {
  std::atomic<int> calls{0};
  for (int round = 0; round < 200; ++round) {
    CallBack<> cb;
    cb.AddLambda([&calls] { calls.fetch_add(1, std::memory_order_relaxed); });
    // Told without ordering, so only the list's own count orders the two threads.
    std::atomic<bool> dropped{false};
    std::thread t([copy = cb, &dropped]() mutable {
      copy();
      copy.Clear();
      dropped.store(true, std::memory_order_relaxed);
    });
    if (round % 2 == 1)
      while (!dropped.load(std::memory_order_relaxed)) std::this_thread::yield();
    for (int i = 0; i < 6; ++i) cb.AddLambda([&calls] { calls.fetch_add(1, std::memory_order_relaxed); });
    t.join();
    cb();
    EXPECT_EQ(cb.Count(), 7u);
  }
  EXPECT_EQ(calls.load(), 200 * 8);
}

}  // namespace
}  // namespace Core
