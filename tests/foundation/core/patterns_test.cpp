// Containers and patterns: ring array, heap, pair, global events, singletons, extensions, angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/binary_heap.h"
#include "foundation/errors.h"
#include "foundation/global_event.h"
#include "foundation/math_utils.h"
#include "foundation/method_extends.h"
#include "foundation/pair.h"
#include "foundation/ring_array.h"
#include "foundation/singleton.h"
#include "foundation/singleton_behaviour.h"
#include "tests/support/log_capture.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"

namespace Core {
namespace {

// Covers the small containers and patterns one by one, mostly through return values and captured
// log lines, since several of them report misuse by logging instead of throwing. The heap tests
// supply element types whose comparison puts the lowest cost at the root. Global events,
// singletons and the engine's scene are process-wide state, so the tests that use them dispose,
// destroy or reset it before they end.
TEST(RingArrayTest, CapacityOverflowSkipsAndLogs) {
  test_support::LogCapture sink;
  RingArray<std::shared_ptr<int>> ring(10);
  // The slot count is larger than the requested capacity (10 gives 16, 3 gives 8), yet fullness is
  // judged by the capacity.
  EXPECT_EQ(ring.SlotCount(), 16u);
  EXPECT_EQ(RingArray<std::optional<int>>(3).SlotCount(), 8u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ring.TryPutValue(std::make_shared<int>(i)), i);
  EXPECT_TRUE(ring.IsFullCapacity());
  EXPECT_EQ(ring.TryPutValue(std::make_shared<int>(99)), -1);
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{
                              "E:RingBuffer::PutValue out of capacity (readIndex:0 writeIndex:10 capacity:10)"}));
  std::shared_ptr<int> v;
  ASSERT_TRUE(ring.TryGetValue(v));
  EXPECT_EQ(*v, 0);
  // One get moved the read index to 1, so there is room again. The result is the running index 10,
  // not a slot position.
  EXPECT_EQ(ring.TryPutValue(std::make_shared<int>(10)), 10);

  // Withdrawn in place: the next get skips it.
  EXPECT_TRUE(ring.TrySetValue(1, nullptr));
  ASSERT_TRUE(ring.TryGetValue(v));
  EXPECT_EQ(*v, 2);
  // The last get skipped the withdrawn index 1 and took 2, leaving the read index at 3; anything
  // below that can no longer be set.
  EXPECT_FALSE(ring.TrySetValue(1, nullptr));  // already passed
  EXPECT_EQ(sink.Lines().back(), "E:RingBuffer::TrySetValue out of capacity (index:1 readIndex:3 writeIndex:11 capacity:10)");

  // Indices keep growing past the slot count.
  for (int i = 0; i < 40; ++i) {
    // Each pass takes one entry and adds one, so the eight live entries (3 to 10) never reach the
    // capacity, while the write index climbs from 11 to 51.
    ASSERT_TRUE(ring.TryGetValue(v));
    ASSERT_GE(ring.TryPutValue(std::make_shared<int>(100 + i)), 11);
  }
  EXPECT_GT(ring.WriteIndex(), 16);
  ring.Clear();
  EXPECT_FALSE(ring.TryGetValue(v));
  // A failed get also resets the output, which still held the last value taken.
  EXPECT_EQ(v, nullptr);
}

struct Node {
  int cost;
  // Positive when a is the cheaper one, and the heap puts the greater element at the root: costs
  // 10 and 30 give 20, so 10 comes out first.
  int Compare(const Node& a, const Node& b) const { return b.cost - a.cost; }
};

TEST(BinaryHeapTest, LowestCostFirstAndEmptyRaises) {
  BinaryHeap<Node> heap(4);
  for (int c : {30, 10, 20}) heap.Insert(Node{c});
  EXPECT_EQ(heap.PeekRoot().cost, 10);
  std::vector<int> order;
  while (heap.Count() > 0) order.push_back(heap.PopRoot().cost);
  EXPECT_EQ(order, (std::vector<int>{10, 20, 30}));
  try {
    heap.PopRoot();
    FAIL();
  } catch (const InvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Empty heap.");
  }
  EXPECT_THROW(heap.PeekRoot(), InvalidOperation);

  // Filling Arr directly skips the ordering that Insert does, so Heapify has to run before the
  // first pop.
  for (int c : {5, 9, 1, 7, 3, 8}) heap.Arr.push_back(Node{c});
  heap.Heapify();
  order.clear();
  while (heap.Count() > 0) order.push_back(heap.PopRoot().cost);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 5, 7, 8, 9}));
  EXPECT_EQ(BinaryHeap<Node>::Parent(0), -1);
  // The heap has been drained, so even index 0 is out of range.
  EXPECT_EQ(heap.SafeIndex(0), -1);
}

// Elements that carry their place: the heap keeps it, so a cost lowered in place can be raised.
TEST(BinaryHeapTest, TrackedPlacesFollowEveryMove) {
  struct Placed {
    int cost = 0;
    // Written by the heap on every move; -1 means the element is not in a heap.
    int HeapIndex = -1;
    // Plain subtraction is enough here: costs stay within -2000 to 4095, so the difference cannot
    // overflow.
    static int Compare(const Placed* a, const Placed* b) { return b->cost - a->cost; }
  };
  // Sized once and never grown, because the heap stores pointers into it.
  std::vector<Placed> items(64);
  BinaryHeap<Placed*> heap(8);
  // A fixed start value makes the costs the same on every run. Unsigned arithmetic wraps by
  // definition, and the shift keeps the top 12 bits, so costs lie in 0 to 4095; the first is 978.
  std::uint32_t x = 7;
  for (Placed& p : items) {
    x = x * 1664525u + 1013904223u;
    p.cost = static_cast<int>(x >> 20);
    heap.Insert(&p);
  }
  // The invariant under test: the element at position i records i. A stale index would make a
  // later HeapUp start from the wrong place.
  auto placesHold = [&] {
    for (int i = 0; i < heap.Count(); ++i)
      if (heap.Arr[i]->HeapIndex != i) return false;
    return true;
  };
  EXPECT_TRUE(placesHold());
  for (int k = 0; k < 64; k += 3) {
    items[k].cost -= 2000;
    // A lower cost can only move an element towards the root, so raising it from its recorded
    // position restores the order without a search.
    heap.HeapUp(items[k].HeapIndex);
  }
  EXPECT_TRUE(placesHold());
  // Lowered costs can be negative, so the running minimum starts below them all.
  int last = INT32_MIN;
  while (heap.Count() > 0) {
    Placed* p = heap.PopRoot();
    EXPECT_EQ(p->HeapIndex, -1);
    EXPECT_GE(p->cost, last);
    last = p->cost;
    ASSERT_TRUE(placesHold());
  }
  heap.Insert(&items[0]);
  heap.Clear();
  EXPECT_EQ(items[0].HeapIndex, -1);
}

TEST(PairTest, AbsentPartsEqualityHashText) {
  using P = Pair<std::optional<std::string>, std::optional<int>>;
  EXPECT_EQ(P(), P());
  EXPECT_NE(P(), P(std::string("k"), std::nullopt));
  EXPECT_EQ(P(std::string("k"), 3), P(std::string("k"), 3));
  // Absent parts add nothing to the hash.
  EXPECT_EQ(P().Hash(), 0u);
  EXPECT_EQ(P(std::nullopt, 3).ToString(), "=3");
  // The first part is weighted by 13: 13 * 2 + 5 = 31.
  EXPECT_EQ((Pair<int, int>(2, 5).Hash()), 13u * 2 + 5);
}

class GlobalEventTest : public ::testing::Test {
 protected:
  // Registrations are static and the handlers capture the fixture, so they must be gone before it
  // is destroyed.
  void TearDown() override { GlobalEvent::Dispose(); }
  CallBackArgs Handler(const std::string& name, std::function<void()> also = nullptr) {
    // The fixture is passed as target because dispatch skips handlers that have none.
    return CallBackArgs::Lambda(this, [this, name, also](const ObjectArray&) {
      calls.push_back(name);
      if (also) also();
    });
  }
  std::vector<std::string> calls;
};

TEST_F(GlobalEventTest, NewestFirstRemovalDuringDispatchAndExceptions) {
  test_support::LogCapture sink;
  CallBackArgs a = Handler("A");
  // B is the newer handler and runs first, so its removal of A takes effect within the same
  // dispatch.
  CallBackArgs b = Handler("B", [&] { GlobalEvent::RemoveEvent("ev", a); });
  GlobalEvent::AddEvent("ev", a);
  GlobalEvent::AddEvent("ev", b);
  GlobalEvent::DispatchEvent("ev");
  EXPECT_EQ(calls, (std::vector<std::string>{"B"}));  // B removed A before its turn
  EXPECT_FALSE(GlobalEvent::Contains("ev", a));
  EXPECT_TRUE(GlobalEvent::Contains("ev", b));

  calls.clear();
  GlobalEvent::RemoveAllEvent("ev");
  // Added first, so it runs after B; its exception is logged and does not leave DispatchEvent.
  CallBackArgs thrower = CallBackArgs::Lambda(this, [](const ObjectArray&) { throw IOError("bad"); });
  GlobalEvent::AddEvent(7, thrower);
  GlobalEvent::AddEvent(7, Handler("B"));
  GlobalEvent::DispatchEvent(7);
  EXPECT_EQ(calls, (std::vector<std::string>{"B"}));
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"X:Core::IOError: bad"}));

  // Duplicate add logs and adds nothing; target-less handlers are skipped.
  GlobalEvent::AddEvent(7, thrower);
  EXPECT_EQ(sink.Lines().back(), "E:AddEvent: target event CallBack already exists ! type: 7");
  calls.clear();
  GlobalEvent::RemoveAllEvent(7);
  GlobalEvent::AddEvent(7, CallBackArgs::Lambda([&](const ObjectArray&) { calls.push_back("free"); }));
  GlobalEvent::DispatchEvent(7);
  EXPECT_TRUE(calls.empty());
}

TEST_F(GlobalEventTest, RemoveAllAndAddDuringDispatch) {
  GlobalEvent::AddEvent("k", Handler("old"));
  GlobalEvent::AddEvent("k", Handler("clear", [] {
                          GlobalEvent::RemoveAllEvent("k");
                          GlobalEvent::Dispose();
                        }));
  GlobalEvent::AddEvent("k", Handler("adder", [this] { GlobalEvent::AddEvent("k", Handler("late")); }));
  GlobalEvent::DispatchEvent("k", ObjectArray{1});
  // Unlike the removal of a single handler, clearing the whole event mid-dispatch does not stop
  // "old" from running, and "late" is not called in the dispatch that added it.
  EXPECT_EQ(calls, (std::vector<std::string>{"adder", "clear", "old"}));
}

struct Manager : Singleton<Manager> {
  int disposed = 0;
  void Dispose() override { ++disposed; }
};

TEST(SingletonTest, LazyDestroyAndSecondConstruction) {
  test_support::LogCapture sink;
  auto first = Manager::Instance();
  EXPECT_EQ(Manager::Instance(), first);
  { Manager second; }
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"E:Assert failed:sInstance != null"}));
  Manager::Destroy();
  // The temporary second object did not take over: Destroy still disposes the first, once.
  EXPECT_EQ(first->disposed, 1);
  EXPECT_NE(Manager::Instance(), first);
  // Removes the instance that the line above created on demand.
  Manager::Destroy();
}

struct Director : SingletonBehaviour<Director> {
  void Created() override { SetInstance(this); }
};

TEST(SingletonBehaviourTest, InstanceFollowsTheComponent) {
  platform::Engine::Reset();
  EXPECT_EQ(Director::Instance(), nullptr);
  auto* obj = platform::SceneObject::Create("director");
  auto* d = obj->AddComponent<Director>();
  EXPECT_EQ(Director::Instance(), d);
  platform::Engine::DestroyImmediate(obj);
  EXPECT_EQ(Director::Instance(), nullptr);
  platform::Engine::Reset();
}

TEST(MethodExtendsTest, ListsAndLayers) {
  // Only the trailing nulls are cut: five entries become three, and the null in the middle stays.
  std::vector<std::shared_ptr<int>> v{std::make_shared<int>(1), nullptr, std::make_shared<int>(2), nullptr, nullptr};
  MethodExtends::TrimSize(v);
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(MethodExtends::ToArray(std::list<int>{3, 1, 2}), (std::vector<int>{3, 1, 2}));

  platform::Engine::Reset();
  auto* root = platform::SceneObject::Create("root");
  auto* child = platform::SceneObject::Create("child");
  auto* grand = platform::SceneObject::Create("grand");
  child->SetParent(root);
  grand->SetParent(child);
  MethodExtends::SetLayerRecursively(root, 5);
  EXPECT_EQ(root->layer(), 5);
  // The grandchild shows that the walk goes deeper than direct children.
  EXPECT_EQ(grand->layer(), 5);
  platform::Engine::Reset();
}

TEST(MathUtilsTest, GetAngleQuadrants) {
  using platform::Vector3;
  const Vector3 o(0, 0, 0);
  // Angles are measured from +Z towards +X and height is ignored, so (1, 5, 1) gives 45. For (1,
  // 0, -2) it is 180 - atan(1/2), about 153.435, and two equal points give 0.
  struct Case {
    Vector3 to;
    float deg;
  } cases[] = {{{1, 0, -1}, 135}, {{-1, 0, -1}, -135}, {{0, 0, -1}, 180}, {{1, 0, 0}, 90},
               {{-1, 0, 0}, -90}, {{0, 0, 0}, 0},      {{1, 5, 1}, 45},    {{1, 0, -2}, 153.43495f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(MathUtils::GetAngle(o, c.to), c.deg) << c.to.x << "," << c.to.z;
}

TEST(BezierTest, EndsAreTheControlPoints) {
  using platform::Vector3;
  Bezier q(Vector3(0, 0, 0), Vector3(1, 2, 0), Vector3(4, 0, 1));
  EXPECT_EQ(q.Calculate(0), Vector3(0, 0, 0));
  EXPECT_EQ(q.Calculate(1), Vector3(4, 0, 1));
  // At 0.5 the quadratic weights are 0.25, 0.5 and 0.25, so x = 0.5 * 1 + 0.25 * 4 = 1.5.
  EXPECT_EQ(q.Calculate(0.5f), Vector3(1.5f, 1, 0.25f));
  Bezier c(Vector3(1, 1, 1), Vector3(2, 0, 0), Vector3(0, 3, 0), Vector3(5, 6, 7));
  EXPECT_EQ(c.Calculate(0), Vector3(1, 1, 1));
  EXPECT_EQ(c.Calculate(1), Vector3(5, 6, 7));
}

}  // namespace
}  // namespace Core
