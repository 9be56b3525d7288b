// Component life: creation order, deferred awake and destroy, activation, exceptions, trees.
#include <gtest/gtest.h>

#include <thread>

#include "engine_fixture.h"

namespace platform::testing {
namespace {

using Log = std::vector<std::string>;

// Follows components and their objects from creation to destruction and checks which callbacks
// run, in what order and in which frame. Most tests attach a Recorder that writes to the fixture's
// log, act on the object or step the engine, then compare the log exactly; small local components
// cover behaviour Recorder lacks. Handles are taken before a destruction so that the outcome can
// be checked without touching the dead object. A time scale of 0 keeps fixed ticks out of the logs
// that must match exactly.
TEST_F(EngineTest, CreationEnableThenStartBeforeFirstUpdate) {
  SceneObject* o = SceneObject::Create("obj");
  o->AddComponent<Recorder>(&log);
  EXPECT_EQ(log, (Log{"r:Awake", "r:OnEnable"}));
  log.clear();
  Time::SetTimeScale(0);  // no fixed ticks in this frame
  Engine::Step(0.02f);
  EXPECT_EQ(log, (Log{"r:Start", "r:Update", "r:LateUpdate"}));
  log.clear();
  Engine::Step(0.02f);
  EXPECT_EQ(log, (Log{"r:Update", "r:LateUpdate"}));
}

TEST_F(EngineTest, ComponentAddedDuringUpdateStartsNextFrame) {
  struct Spawner : Component {
    Log* log;
    explicit Spawner(Log* l) : log(l) {}
    void Update() override {
      // Adds to the object while its own components are being updated; the flag limits this to one
      // addition, or the next frame would log another.
      if (!done) gameObject().AddComponent<Recorder>(log, "late");
      done = true;
    }
    bool done = false;
  };
  Time::SetTimeScale(0);
  SceneObject::Create("o")->AddComponent<Spawner>(&log);
  Engine::Step(0.02f);
  // Added mid-frame: Awake/OnEnable at once, no Start/Update/LateUpdate before the next frame.
  EXPECT_EQ(log, (Log{"late:Awake", "late:OnEnable"}));
  log.clear();
  Engine::Step(0.02f);
  EXPECT_EQ(log, (Log{"late:Start", "late:Update", "late:LateUpdate"}));
}

TEST_F(EngineTest, InactiveObjectDefersAwakeUntilActivated) {
  SceneObject* o = SceneObject::Create("o");
  o->SetActive(false);
  auto* r = o->AddComponent<Recorder>(&log);
  // A whole frame passes without a callback: an inactive object holds back even Awake. Activation
  // then runs Awake and OnEnable at once, with no step between.
  Engine::Step(0.02f);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(r->isActiveAndEnabled());
  o->SetActive(true);
  EXPECT_EQ(log, (Log{"r:Awake", "r:OnEnable"}));
}

TEST_F(EngineTest, DestroyIsDeferredToEndOfFrameAndIdempotent) {
  struct SelfDestroy : Recorder {
    using Recorder::Recorder;
    void Update() override {
      // This override replaces Recorder's, so it has to make the note itself.
      Note("Update");
      Engine::Destroy(&gameObject());
      Engine::Destroy(&gameObject());
      // Three requests overlap, two for the object and one for this component, which the object's
      // destruction would take along anyway. The log must still show a single OnDisable and
      // OnDestroy.
      Engine::Destroy(this);
    }
  };
  Time::SetTimeScale(0);
  SceneObject* o = SceneObject::Create("o");
  std::weak_ptr<SelfDestroy> weak = WeakRef(o->AddComponent<SelfDestroy>(&log));
  Handle<SceneObject> h(o);
  Engine::Step(0.02f);
  // Still updated late in the frame it was destroyed in, then disabled and destroyed once.
  EXPECT_EQ(log, (Log{"r:Awake", "r:OnEnable", "r:Start", "r:Update", "r:LateUpdate",
                      "r:OnDisable", "r:OnDestroy"}));
  EXPECT_FALSE(h.Alive());
  EXPECT_TRUE(h == nullptr);
  EXPECT_TRUE(weak.expired());  // callback targets bound weakly are gone with it
  EXPECT_EQ(Engine::Find("o"), nullptr);
  Engine::Step(0.02f);
  // The seven entries are those compared above; a further frame adds none.
  EXPECT_EQ(log.size(), 7u);
}

TEST_F(EngineTest, DelayedDestroyUsesScaledTimeAndGetOrAddReusesComponent) {
  SceneObject* o = SceneObject::Create("o");
  auto* r = o->GetOrAddComponent<Recorder>();
  // The second call finds the component made by the first and returns it instead of adding
  // another.
  EXPECT_EQ(o->GetOrAddComponent<Recorder>(), r);
  Handle<Recorder> hr(r);
  Handle<Component> base = hr;
  EXPECT_TRUE(base == Handle<Component>(r));
  Engine::Destroy(o, 0.5f);
  Time::SetTimeScale(0.5f);
  // The delay was set before the time scale changed, yet it runs on scaled time: 9 x 0.1 x 0.5 =
  // 0.45 s leaves the object alive, and the tenth frame reaches 0.5 s.
  Engine::StepFrames(9, 0.1f);  // 0.45 s scaled
  EXPECT_TRUE(hr.Alive());
  Engine::Step(0.1f);
  EXPECT_FALSE(hr.Alive());
  EXPECT_TRUE(base == nullptr);
}

TEST_F(EngineTest, HandleIsComparesTheAddressAliveOrNot) {
  SceneObject* o = SceneObject::Create("o");
  auto* a = o->AddComponent<Recorder>();
  auto* b = o->AddComponent<Recorder>();
  Handle<Recorder> ha(a);
  Handle<Component> base = ha;
  EXPECT_TRUE(ha.Is(a));
  EXPECT_FALSE(ha.Is(b));
  // A handle to a live object does not match null, while an empty handle does.
  EXPECT_FALSE(ha.Is(nullptr));
  EXPECT_TRUE(base.Is(a));
  Engine::DestroyImmediate(a);
  // Gone, yet still the handle of that object; its storage is held, so b never shares it.
  EXPECT_EQ(ha.Get(), nullptr);
  EXPECT_TRUE(ha.Is(a));
  // The handle still pins the old storage, so this new component must get another address.
  EXPECT_FALSE(ha.Is(o->AddComponent<Recorder>()));
  EXPECT_TRUE(Handle<Recorder>().Is(nullptr));
  // Letting go clears the address too, so the handle no longer matches its former target.
  ha.Reset();
  EXPECT_FALSE(ha.Is(a));
}

TEST_F(EngineTest, DestroyImmediateAndChildrenGoWithParent) {
  SceneObject* parent = SceneObject::Create("p");
  SceneObject* child = SceneObject::Create("c");
  child->SetParent(parent);
  auto* rc = child->AddComponent<Recorder>(&log, "c");
  Handle<Recorder> hc(rc);
  Handle<SceneObject> hchild(child);
  log.clear();
  Engine::DestroyImmediate(parent);
  // Only the child has a recorder, so these entries show that destroying the parent reached it,
  // within the call and without a frame.
  EXPECT_EQ(log, (Log{"c:OnDisable", "c:OnDestroy"}));
  EXPECT_FALSE(hc.Alive());
  EXPECT_FALSE(hchild.Alive());
  EXPECT_TRUE(Engine::AllObjects().empty());
}

TEST_F(EngineTest, DisableAndDeactivateCallOnDisableOnce) {
  SceneObject* o = SceneObject::Create("o");
  auto* r = o->AddComponent<Recorder>(&log);
  log.clear();
  r->SetEnabled(false);
  o->SetActive(false);  // already disabled: no second OnDisable
  // OnEnable needs both the component's flag and an active object; it comes only when the second
  // condition is met below.
  r->SetEnabled(true);  // object inactive: no OnEnable yet
  EXPECT_EQ(log, (Log{"r:OnDisable"}));
  o->SetActive(true);
  EXPECT_EQ(log, (Log{"r:OnDisable", "r:OnEnable"}));
}

TEST_F(EngineTest, ExceptionInCallbackIsLoggedAndFrameGoesOn) {
  struct Thrower : Component {
    void Update() override { throw std::runtime_error("boom"); }
  };
  LogCapture cap;
  Time::SetTimeScale(0);
  SceneObject::Create("a")->AddComponent<Thrower>();
  SceneObject::Create("b")->AddComponent<Recorder>(&log);
  Engine::Step(0.02f);
  EXPECT_TRUE(cap.Contains(LogType::Exception, "boom"));
  // Searches instead of comparing the whole log, which also holds the creation and start entries.
  EXPECT_NE(std::find(log.begin(), log.end(), "r:Update"), log.end());
}

TEST_F(EngineTest, HierarchyFindAndComponentsInChildren) {
  SceneObject* root = SceneObject::Create("root");
  SceneObject* a = SceneObject::Create("a");
  SceneObject* b = SceneObject::Create("b");
  a->SetParent(root);
  b->SetParent(a);
  auto* rb = b->AddComponent<Recorder>();
  EXPECT_EQ(Engine::Find("root/a/b"), b);
  EXPECT_EQ(Engine::Find("b"), b);
  EXPECT_EQ(root->FindChild("a/b"), b);
  EXPECT_EQ(root->GetComponentInChildren<Recorder>(), rb);
  a->SetActive(false);
  // Lookup through the engine skips objects under an inactive parent, although b itself was never
  // deactivated.
  EXPECT_EQ(Engine::Find("b"), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<Recorder>(), nullptr);
  // The flag includes inactive objects in the search.
  EXPECT_EQ(root->GetComponentInChildren<Recorder>(true), rb);
  EXPECT_EQ(root->FindChild("a/b"), b);  // paths find inactive children
  // No cycles.
  LogCapture cap;
  // b is a descendant of root, so this would close a loop. The request is refused with one error
  // and root stays at the top level.
  root->SetParent(b);
  EXPECT_EQ(root->parent(), nullptr);
  EXPECT_EQ(cap.Count(LogType::Error), 1u);
}

TEST_F(EngineTest, SiblingOrderAndWorldPositionStays) {
  SceneObject* p = SceneObject::Create("p");
  p->transform().SetPosition({10, 0, 0});
  p->transform().SetEulerAngles({0, 90, 0});
  SceneObject* c1 = SceneObject::Create("c1");
  SceneObject* c2 = SceneObject::Create("c2");
  c1->transform().SetPosition({10, 0, 1});
  // Reparenting keeps the world position and recomputes the local one. The child is one unit along
  // world z from the parent; after the 90 degree turn the parent's own x axis points along world
  // -z, so local x becomes -1.
  c1->SetParent(p);
  c2->SetParent(p);
  EXPECT_NEAR(c1->transform().position().z, 1.0f, 1e-5f);
  // Forward of the parent (rotated 90 degrees about y, left-handed) is +x.
  EXPECT_NEAR(c1->transform().localPosition().x, -1.0f, 1e-5f);
  // Moving c2 to the front pushes c1 from index 0 to 1.
  c2->SetSiblingIndex(0);
  EXPECT_EQ(p->GetChild(0), c2);
  EXPECT_EQ(c1->GetSiblingIndex(), 1);
}

TEST_F(EngineTest, InstantiateCopiesTreeAndComponents) {
  struct Value : Component {
    int v = 0;
    Handle<SceneObject> seen;
    void Awake() override { ++awakes; }
    int awakes = 0;
  };
  SceneObject* tpl = SceneObject::CreateTemplate("tpl");
  tpl->AddComponent<Value>()->v = 7;
  SceneObject* kid = SceneObject::Create("kid");
  // Parented before its component is added, so the child already belongs to the template by then.
  kid->SetParent(tpl);
  kid->AddComponent<Value>()->v = 9;
  EXPECT_EQ(tpl->GetComponent<Value>()->awakes, 0);  // templates never run
  EXPECT_EQ(Engine::Find("kid"), nullptr);

  SceneObject* copy = SceneObject::Instantiate(tpl);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), "tpl(Clone)");
  EXPECT_FALSE(copy->isTemplate());
  EXPECT_EQ(copy->GetComponent<Value>()->v, 7);
  // The template's count was 0, so 1 means that Awake ran exactly once, on the copy.
  EXPECT_EQ(copy->GetComponent<Value>()->awakes, 1);
  ASSERT_NE(copy->FindChild("kid"), nullptr);
  EXPECT_EQ(copy->FindChild("kid")->GetComponent<Value>()->v, 9);
  // The copy has a component and an instance ID of its own; only the values are carried over.
  EXPECT_NE(copy->GetComponent<Value>(), tpl->GetComponent<Value>());
  EXPECT_NE(copy->GetInstanceID(), tpl->GetInstanceID());
}

TEST_F(EngineTest, SceneLoadKeepsOnlyKeptObjects) {
  SceneObject* kept = SceneObject::Create("kept");
  SceneObject* gone = SceneObject::Create("gone");
  Engine::DontDestroyOnLoad(kept);
  Handle<SceneObject> hk(kept), hg(gone);
  std::vector<std::string> loaded;
  Engine::AddSceneLoaded([&](const std::string& n, LoadSceneMode) { loaded.push_back(n); });
  // The scene's content is built by this function. What it creates belongs to the scene being
  // loaded, which is why unloading "Login" removes loginRoot.
  Engine::RegisterScene("Login", [] { SceneObject::Create("loginRoot"); });
  Engine::LoadScene("Login");
  EXPECT_TRUE(hk.Alive());
  EXPECT_FALSE(hg.Alive());
  // Keeping an object moves it into a scene of its own, out of reach of the load.
  EXPECT_EQ(kept->scene(), "DontDestroyOnLoad");
  ASSERT_NE(Engine::Find("loginRoot"), nullptr);
  EXPECT_EQ(Engine::Find("loginRoot")->scene(), "Login");
  EXPECT_EQ(loaded, (std::vector<std::string>{"Login"}));
  EXPECT_TRUE(Engine::UnloadScene("Login"));
  EXPECT_EQ(Engine::Find("loginRoot"), nullptr);
}

TEST_F(EngineTest, NewComponentsNeverTakeTheStorageOfOneStillHeldAndStartFresh) {
  struct Counter : Component {
    int value = 7;
  };
  SceneObject* o = SceneObject::Create("o");
  Counter* first = o->AddComponent<Counter>();
  // Differs from the initial 7, so a reused block that was not constructed anew would show up as
  // 99.
  first->value = 99;
  Handle<Counter> held(first);
  // Kept for comparing addresses only; the object behind it is gone after the next line.
  const void* firstAddress = first;
  Engine::DestroyImmediate(first);
  // Components made and destroyed again and again while a Handle to the first one remains.
  for (int i = 0; i < 64; ++i) {
    Counter* c = o->AddComponent<Counter>();
    EXPECT_NE(static_cast<const void*>(c), firstAddress);
    EXPECT_EQ(c->value, 7);
    c->value = 99;
    Engine::DestroyImmediate(c);
    EXPECT_TRUE(held == nullptr);
  }
  // From here the first block may be used again. The address is no longer checked, only that each
  // component starts at 7 and that its handle dies with it.
  held.Reset();
  for (int i = 0; i < 4; ++i) {
    Counter* c = o->AddComponent<Counter>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value, 7);
    Handle<Counter> h(c);
    EXPECT_EQ(h.Get(), c);
    Engine::DestroyImmediate(c);
    EXPECT_EQ(h.Get(), nullptr);
  }
  o->AddComponent<Recorder>(&log);
  EXPECT_EQ(log, (Log{"r:Awake", "r:OnEnable"}));
}

TEST_F(EngineTest, HandlesMovedToABaseTypeOrLetGoOnAnotherThreadKeepTheStorageRules) {
  struct Counter : Component {
    int value = 7;
  };
  SceneObject* o = SceneObject::Create("o");
  Counter* first = o->AddComponent<Counter>();
  Handle<Counter> derived(first);
  Handle<Component> base = std::move(derived);  // the weak reference moves; `derived` is empty
  EXPECT_TRUE(derived.Is(nullptr));
  EXPECT_EQ(base.Get(), first);
  const void* firstAddress = first;
  Engine::DestroyImmediate(first);
  EXPECT_TRUE(base == nullptr);
  // The address survived the move to the base type and still matches after the object's death.
  EXPECT_TRUE(base.Is(first));
  EXPECT_NE(static_cast<const void*>(o->AddComponent<Counter>()), firstAddress);
  // The last reference to the storage goes on a worker thread: the block goes to the heap there,
  // and the main thread's later components start fresh.
  std::thread([held = std::move(base)]() mutable { held.Reset(); }).join();
  for (int i = 0; i < 8; ++i) {
    Counter* c = o->AddComponent<Counter>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value, 7);
    c->value = 99;
    Engine::DestroyImmediate(c);
  }
}

TEST_F(EngineTest, ManyDestroyedComponentsLeaveTheOthersInOrderAndAlive) {
  struct Tagged : Recorder {
    // Inside the initialisers n is the parameter, not the member, so the tag can be built before
    // the member is set.
    Tagged(Log* l, int n) : Recorder(l, "c" + std::to_string(n)), n(n) {}
    int n;
  };
  SceneObject* o = SceneObject::Create("o");
  std::vector<Tagged*> made;
  // The raw pointers in made go stale as components die; the handles tell which of them are still
  // alive.
  std::vector<Handle<Tagged>> handles;
  for (int i = 0; i < 40; ++i) {
    made.push_back(o->AddComponent<Tagged>(&log, i));
    handles.emplace_back(made.back());
  }
  auto numbers = [&] {
    std::vector<int> out;
    // The cast relies on o holding nothing but Tagged components.
    for (Component* c : o->components()) out.push_back(static_cast<Tagged*>(c)->n);
    return out;
  };
  // Every component but each fifth goes, some at once and some at the end of the frame; the
  // survivors keep their order, their handles and their callbacks through the list's compaction.
  std::vector<int> kept;
  for (int i = 0; i < 40; ++i) {
    // Tested first, so multiples of ten survive as well: 10 stays, 12 goes at once, 13 goes at the
    // end of the frame. The survivors are 0, 5, 10 and so on up to 35.
    if (i % 5 == 0) {
      kept.push_back(i);
    } else if (i % 2 == 0) {
      Engine::DestroyImmediate(made[static_cast<std::size_t>(i)]);
    } else {
      Engine::Destroy(made[static_cast<std::size_t>(i)]);
    }
  }
  Engine::Step(0.02f);
  EXPECT_EQ(numbers(), kept);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(handles[static_cast<std::size_t>(i)].Get() != nullptr, i % 5 == 0) << i;
  // The first component of the type is returned, and number 0 is among the survivors.
  EXPECT_EQ(o->GetComponent<Tagged>(), made[0]);
  EXPECT_EQ(o->GetComponents<Tagged>().size(), kept.size());
  // Added after the compaction: last in order; the object's destruction reaches every survivor once.
  o->AddComponent<Tagged>(&log, 99);
  kept.push_back(99);
  EXPECT_EQ(numbers(), kept);
  // Survivors destroyed after both lists were compacted leave exactly their own places.
  Time::SetTimeScale(0);
  Engine::DestroyImmediate(made[10]);
  Engine::Destroy(made[35]);
  std::erase(kept, 10);
  Engine::Step(0.02f);  // the engine's list is compacted at this frame's end
  std::erase(kept, 35);
  EXPECT_EQ(numbers(), kept);
  // Removed between frames, after the compaction, so the next frame's updates must skip exactly
  // this one. What remains is 0, 5, 15, 25, 30 and 99.
  Engine::DestroyImmediate(made[20]);
  std::erase(kept, 20);
  log.clear();
  Engine::Step(0.02f);
  Log updated;
  for (const std::string& line : log)
    if (line.ends_with(":Update")) updated.push_back(line);
  Log expectedUpdates;
  for (int n : kept) expectedUpdates.push_back("c" + std::to_string(n) + ":Update");
  EXPECT_EQ(updated, expectedUpdates);
  EXPECT_EQ(numbers(), kept);
  log.clear();
  Engine::DestroyImmediate(o);
  Log expected;
  // Each component is disabled and destroyed before the next one is touched, so the entries come
  // in pairs, in list order.
  for (int n : kept) {
    expected.push_back("c" + std::to_string(n) + ":OnDisable");
    expected.push_back("c" + std::to_string(n) + ":OnDestroy");
  }
  EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace platform::testing
