// Engine internals shared by the files of the headless engine. Not for use outside platform/.
// Main-thread only (the posted-work queue excepted: guarded by postMu).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene_object.h"

namespace platform {

namespace detail {
struct RoutineRecord {
  RoutineId id = 0;
  std::weak_ptr<EngineObject> owner;
  const Component* ownerRaw = nullptr;  // identity only; never dereferenced
  Routine::Handle root;
  std::coroutine_handle<> leaf;
  WaitKind kind = WaitKind::None;
  std::int64_t frame = 0;       // frame in which the wait was made
  double until = 0;             // Seconds: scaled time; Realtime: real time
  std::uint64_t pass = 0;       // FixedTick / EndOfFrame: pass counter at the wait
  std::function<bool()> predicate;
  bool running = false;
  bool stopped = false;
  bool finished = false;
};
}  // namespace detail

struct InvokeEntry {
  std::weak_ptr<EngineObject> owner;
  const Component* ownerRaw = nullptr;
  std::string method;
  double due = 0;
  float repeat = 0;
  std::uint64_t seq = 0;
  bool cancelled = false;
};

struct EngineState {
  std::vector<std::shared_ptr<SceneObject>> objects;  // owning, creation order
  // Creation order, for the frame phases; not owning (the objects own their components): a
  // component's entry is emptied (null) when it is destroyed, so a non-null entry is live, and
  // the list is compacted at the end of a frame with destructions.
  std::vector<Component*> components;
  std::uint64_t componentsEpoch = 0;  // counts Reset's clearing of `components`
  std::vector<std::weak_ptr<EngineObject>> pendingDestroy;
  std::vector<std::pair<std::weak_ptr<EngineObject>, double>> delayedDestroy;
  std::vector<std::shared_ptr<detail::RoutineRecord>> routines;
  RoutineId nextRoutineId = 1;
  std::vector<InvokeEntry> invokes;
  std::uint64_t nextInvokeSeq = 1;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> preSteps;
  std::map<std::string, std::function<void()>> sceneBuilders;
  std::vector<std::pair<std::uint64_t, std::function<void(const std::string&, LoadSceneMode)>>>
      sceneLoaded;
  std::uint64_t nextToken = 1;
  std::string activeScene = "Scene";
  std::string buildingScene;  // scene whose builder runs now (roots made go there)
  bool inFrame = false;
  std::uint64_t fixedPasses = 0;
  std::uint64_t endOfFramePasses = 0;
  std::uint64_t destructions = 0;  // never reset: DestructionCount()
  std::uint64_t sweptAt = 0;       // `destructions` when `components` was last swept
  std::thread::id mainThread = std::this_thread::get_id();

  std::mutex postMu;
  std::condition_variable postCv;
  std::deque<std::function<void()>> posted;  // guarded by postMu
  bool woken = false;                        // guarded by postMu
};

// Made on first use and never destroyed (objects may be reached during exit). Inline, so that the
// engine's paths run at every creation (listing a component, taking its storage) read it without
// a call.
// Making it names its thread as the keeper of recycled blocks (recycled_storage.h).
EngineState* NewState();
inline EngineState& State() {
  static EngineState* const s = NewState();
  return *s;
}

// Logs the exception in flight (inside a catch block) as an engine Exception, with `where` for
// context.
void LogCallbackException(const char* where);

// Runs `fn`, logging an escaping exception as an engine Exception (with `where` for context).
// A template, so that the callbacks run every frame and at every creation are direct calls.
template <class F>
void Guarded(const char* where, F&& fn) {
  try {
    fn();
  } catch (...) {
    LogCallbackException(where);
  }
}

// Friend of the engine object classes: the engine's own operations on them.
struct EngineAccess {
  static void MarkDestroyed(EngineObject& o) { o.destroyed_ = true; }
  static void SetPending(EngineObject& o, bool v) { o.pendingDestroy_ = v; }
  static bool Destroying(const EngineObject& o) { return o.destroying_; }
  static void SetDestroying(EngineObject& o) { o.destroying_ = true; }
  // The object as the kind it was made as (null when it is not one).
  static Component* AsComponent(EngineObject& o) {
    return o.kind_ == EngineObject::Kind::kComponent ? static_cast<Component*>(&o) : nullptr;
  }
  static SceneObject* AsSceneObject(EngineObject& o) {
    return o.kind_ == EngineObject::Kind::kSceneObject ? static_cast<SceneObject*>(&o) : nullptr;
  }

  static SceneObject* NewObject(std::string name, bool isTemplate);
  static void DestroyObjectNow(SceneObject& o);
  static void DestroyComponentNow(Component& c);
  // Lifecycle of a subtree that became active / inactive in the hierarchy.
  static void Activate(SceneObject& o);
  static void Deactivate(SceneObject& o);
  // Awake when due, then OnEnable when due. Inline (as are List and ActiveInHierarchy below):
  // adding a component runs them at every creation.
  static void AwakeAndEnable(Component& c) {
    if (c.IsDestroyed() || c.destroying_) return;
    if (!c.awoken_) {
      c.awoken_ = true;
      Guarded("Awake", [&] { c.Awake(); });
    }
    // Awake may have destroyed the component or deactivated its object.
    if (c.enabled_ && !c.enabledCalled_ && !c.IsDestroyed() && !c.destroying_ && c.owner_ &&
        ActiveInHierarchy(*c.owner_)) {
      c.enabledCalled_ = true;
      Guarded("OnEnable", [&] { c.OnEnable(); });
    }
  }
  // Lists a new component on `o` (which takes ownership, moving `c` out) and in the engine's
  // list. When the list cannot grow, `c` is left as it was (and owns the component).
  [[gnu::always_inline]] static void List(SceneObject& o, std::shared_ptr<Component>&& c) {
    auto& list = State().components;
    c->owner_ = &o;
    c->engineSlot_ = list.size();
    c->ownerSlot_ = o.components_.size();
    list.push_back(c.get());
    try {
      o.components_.push_back(std::move(c));
    } catch (...) {
      list.pop_back();  // not owned: it must not stay listed
      throw;
    }
  }
  // SceneObject::activeInHierarchy.
  static bool ActiveInHierarchy(const SceneObject& o) {
    for (const SceneObject* p = &o; p; p = p->parent_)
      if (!p->activeSelf_ || p->template_ || p->IsDestroyed()) return false;
    return true;
  }

  // Frame phases of components.
  static void CallStart(Component& c);
  static void CallUpdate(Component& c);
  static void CallLateUpdate(Component& c);
  static void CallFixedUpdate(Component& c);
  static void CallGUIPass(Component& c);

  static bool& Started(Component& c) { return c.started_; }
  static auto& Cloner(Component& c) { return c.cloner_; }
  static std::size_t& EngineSlot(Component& c) { return c.engineSlot_; }
  static SceneObject*& Owner(Component& c) { return c.owner_; }
  static std::vector<std::shared_ptr<Component>>& Components(SceneObject& o) {
    return o.components_;
  }
  static std::vector<SceneObject*>& Children(SceneObject& o) { return o.children_; }
  static SceneObject*& Parent(SceneObject& o) { return o.parent_; }
  static bool& Kept(SceneObject& o) { return o.kept_; }
  static std::string& SceneOf(SceneObject& o) { return o.scene_; }
  static bool& ActiveSelf(SceneObject& o) { return o.activeSelf_; }
};

// Routines (routine_runner.cpp).
RoutineId StartRoutine(Component& owner, Routine routine);
void StopRoutine(const Component& owner, RoutineId id);
void StopRoutinesOf(const Component& owner);
void ResumeFixedTickRoutines();
void ResumeFrameRoutines();
void ResumeEndOfFrameRoutines();
void DropAllRoutines();

// Delayed calls (invoke_queue.cpp).
void ScheduleInvoke(Component& owner, const std::string& method, float seconds, float repeat);
void CancelInvokes(const Component& owner, const std::string* method);
bool HasInvokes(const Component& owner, const std::string* method);
void FireDueInvokes();

}  // namespace platform
