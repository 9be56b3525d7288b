/*
 * Drives the engine's frame loop and the lifetimes of scene objects and components, with its data
 * in the single EngineState that State() returns. Step runs the phases in a fixed order; ForEach
 * walks the component list and the EngineAccess::Call functions run the callbacks through Guarded,
 * so an exception is logged and the frame goes on. Destroy only queues work, which RunDestructions
 * carries out near the end of a frame, while DestroyImmediate, scene loading and Reset go straight
 * to DestroyObjectNow or DestroyComponentNow. Other threads reach the main thread through the
 * queue under postMu, which the next Step empties.
 */
#include "platform/engine/engine.h"

#include <algorithm>
#include <thread>

#include "platform/app/app.h"
#include "platform/engine/destruction_count.h"
#include "platform/engine/engine_internal.h"
#include "platform/engine/gui.h"
#include "platform/base/log.h"
#include "platform/base/time.h"

namespace platform {

EngineState* NewState() {
  auto* s = new EngineState;
  // The state's mainThread is initialized from this same thread; Reset moves both together.
  detail::keptBlocks.keeper = detail::ThreadMark();
  return s;
}

std::uint64_t DestructionCount() { return State().destructions; }

// ---------------------------------------------------------------- lifecycle

SceneObject* EngineAccess::NewObject(std::string name, bool isTemplate) {
  auto& s = State();
  std::shared_ptr<SceneObject> o(new SceneObject(std::move(name), isTemplate));
  // While a builder runs, its scene wins over the active one: if "A" is active and "B" is loaded
  // additively, objects made by B's builder belong to "B".
  o->scene_ = s.buildingScene.empty() ? s.activeScene : s.buildingScene;
  s.objects.push_back(o);
  return o.get();
}

void EngineAccess::Activate(SceneObject& o) {
  if (!o.activeInHierarchy()) return;
  // A copy, because Awake or OnEnable may add components and change the list being walked.
  // Components added that way are not visited by this loop.
  std::vector<std::shared_ptr<Component>> comps = o.components_;
  for (auto& c : comps)
    if (c) AwakeAndEnable(*c);
  std::vector<SceneObject*> kids = o.children_;
  for (SceneObject* k : kids) {
    // A callback above may have destroyed or moved the child.
    if (!k->IsDestroyed() && k->parent_ == &o && k->activeSelf_) Activate(*k);
  }
}

// Does not test the hierarchy itself, so the caller decides that the subtree went inactive.
// Children that are switched off themselves are skipped, as they were inactive already. Delayed
// calls are left in place here, unlike in DestroyComponentNow.
void EngineAccess::Deactivate(SceneObject& o) {
  std::vector<std::shared_ptr<Component>> comps = o.components_;
  for (auto& c : comps) {
    if (!c) continue;
    StopRoutinesOf(*c);
    if (c->enabledCalled_) {
      // Cleared before the callback, so that a nested deactivation from inside OnDisable does not
      // call it a second time.
      c->enabledCalled_ = false;
      Guarded("OnDisable", [&] { c->OnDisable(); });
    }
  }
  std::vector<SceneObject*> kids = o.children_;
  for (SceneObject* k : kids)
    if (!k->IsDestroyed() && k->parent_ == &o && k->activeSelf_) Deactivate(*k);
}

void EngineAccess::DestroyComponentNow(Component& c) {
  if (c.IsDestroyed() || c.destroying_) return;
  auto keep = SharedOf(&c);  // alive through its own callbacks
  // Set before any callback runs: a destroy request made from OnDisable or OnDestroy then returns
  // at the top, and AwakeAndEnable refuses the component.
  c.destroying_ = true;
  StopRoutinesOf(c);
  CancelInvokes(c, nullptr);
  if (c.enabledCalled_) {
    c.enabledCalled_ = false;
    Guarded("OnDisable", [&] { c.OnDisable(); });
  }
  // A component that never had Awake, such as one on an object that was never active, gets no
  // OnDestroy either.
  if (c.awoken_) Guarded("OnDestroy", [&] { c.OnDestroy(); });
  // Routines or delayed calls made by the callbacks above die too.
  StopRoutinesOf(c);
  CancelInvokes(c, nullptr);
  c.destroyed_ = true;
  c.pendingDestroy_ = false;
  auto& s = State();
  ++s.destructions;
  // The entry is emptied, not erased, so the other components' slots and the index of a running
  // ForEach stay right. The comparison is needed because the slot may be out of date once Reset
  // has cleared the list.
  if (c.engineSlot_ < s.components.size() && s.components[c.engineSlot_] == &c)
    s.components[c.engineSlot_] = nullptr;
  if (c.owner_) c.owner_->ReleaseSlot(c);
  c.owner_ = nullptr;  // the object may go before a lingering reference to the component does
}

void EngineAccess::DestroyObjectNow(SceneObject& o) {
  if (o.IsDestroyed() || o.destroying_) return;
  // Erasing the object from the engine's list below may drop its last owner; this reference keeps
  // `o` valid until the function returns.
  auto keep = SharedOf(&o);
  o.destroying_ = true;
  std::vector<std::shared_ptr<Component>> comps = o.components_;
  for (auto& c : comps)
    if (c) DestroyComponentNow(*c);
  // A copy, because each child removes itself from o.children_ as it is destroyed.
  std::vector<SceneObject*> kids = o.children_;
  for (SceneObject* k : kids) DestroyObjectNow(*k);
  // Components added by the callbacks above.
  for (int rounds = 0; rounds < 1000; ++rounds) {
    // Searched afresh each round, since a destruction changes the list. The limit of 1000 ends the
    // loop even if every OnDestroy adds another component.
    auto it = std::find_if(o.components_.begin(), o.components_.end(),
                           [](const auto& c) { return c && !c->IsDestroyed() && !c->destroying_; });
    if (it == o.components_.end()) break;
    auto c = *it;
    DestroyComponentNow(*c);
  }
  o.destroyed_ = true;
  o.pendingDestroy_ = false;
  // Counted on top of its parts: a childless object with two components raises the count by 3.
  ++State().destructions;
  if (o.parent_) std::erase(o.parent_->children_, &o);
  o.parent_ = nullptr;
  o.children_.clear();
  auto& objs = State().objects;
  std::erase_if(objs, [&](const std::shared_ptr<SceneObject>& p) { return p.get() == &o; });
}

void EngineAccess::CallStart(Component& c) {
  // Set before the call, so a Start that throws is not tried again in the next frame, and Update
  // can follow in this one.
  c.started_ = true;
  Guarded("Start", [&] { c.Start(); });
}
void EngineAccess::CallUpdate(Component& c) { Guarded("Update", [&] { c.Update(); }); }
void EngineAccess::CallLateUpdate(Component& c) { Guarded("LateUpdate", [&] { c.LateUpdate(); }); }
void EngineAccess::CallFixedUpdate(Component& c) {
  Guarded("FixedUpdate", [&] { c.FixedUpdate(); });
}
void EngineAccess::CallGUIPass(Component& c) { Guarded("OnGUI", [&] { c.OnGUIPass(); }); }

// ---------------------------------------------------------------- frame

namespace {

// A phase visits the components listed when it began: the first `count` entries of the engine's
// list, which only grows during a frame (it is compacted at the frame's end, and cleared only by
// Reset, which a phase notices by the list's epoch). A component that is called is held for its
// own call only (it may destroy itself in it), so one destroyed during a phase is freed at once,
// not when the phase ends.
struct Snapshot {
  std::size_t count;
  std::uint64_t epoch;
};

Snapshot LiveComponents() { return {State().components.size(), State().componentsEpoch}; }

// Runs `fn` on every component of the snapshot that is still there and passes `ready`.
template <class Ready, class Fn>
void ForEach(const Snapshot& snap, Ready ready, Fn fn) {
  auto& s = State();
  // The epoch is tested again at every step because a callback may call Reset, which empties the
  // list. With 5 components listed at the start, a sixth added by the second one's callback is not
  // visited in this pass.
  for (std::size_t i = 0; i < snap.count && s.componentsEpoch == snap.epoch; ++i) {
    // Read by index each time: a callback that adds a component may reallocate the vector, which
    // would break an iterator.
    Component* c = s.components[i];  // null once destroyed
    if (!c || c->IsDestroyed() || !ready(*c)) continue;
    const auto keep = c->shared_from_this();  // listed, so owned by its object
    fn(*c);
  }
}

// Holds the other phases back until Start has run. A component made during Update is in the
// LateUpdate snapshot, but is passed over there because it has not started.
bool Running(const Component& c) { return c.started() && c.isActiveAndEnabled(); }

void DrainPosted() {
  auto& s = State();
  std::deque<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> lock(s.postMu);
    // Taken out under the lock and run without it, since posted work may itself call
    // RunOnMainThread, which locks the same mutex. Work posted that way waits for the next frame.
    work.swap(s.posted);
    s.woken = false;
  }
  for (auto& fn : work) Guarded("posted work", fn);
}

void RunFixedTicks() {
  auto& s = State();
  // Read once, so a step length changed by a FixedUpdate takes effect in the next frame.
  const float step = Time::fixedDeltaTime();
  // A tiny tolerance keeps float rounding from dropping a tick that is exactly due.
  while (Time::fixedTime() + step <= Time::time() + step * 1e-4f) {
    // Raised before the callbacks, so a fixed-tick wait begun in this tick's FixedUpdate records
    // this tick's number.
    ++s.fixedPasses;
    Time::EnterFixedStep();
    ForEach(LiveComponents(), Running, EngineAccess::CallFixedUpdate);
    ResumeFixedTickRoutines();
    Time::LeaveFixedStep();
  }
}

void RunDestructions() {
  auto& s = State();
  const double now = Time::time();
  for (auto it = s.delayedDestroy.begin(); it != s.delayedDestroy.end();) {
    if (it->second <= now) {
      s.pendingDestroy.push_back(it->first);
      it = s.delayedDestroy.erase(it);
    } else {
      ++it;
    }
  }
  // OnDestroy may ask for more destruction; those go in this frame too.
  for (int rounds = 0; !s.pendingDestroy.empty() && rounds < 1000; ++rounds) {
    // Moved out so that Destroy calls made by the callbacks fill a fresh queue for the next round.
    // Whatever is left after 1000 rounds stays queued for the next frame.
    auto batch = std::move(s.pendingDestroy);
    s.pendingDestroy.clear();
    for (auto& w : batch) {
      auto p = w.lock();
      // An object may be queued by both forms of Destroy, or be destroyed directly after it was
      // queued; the later entry then finds it gone and does nothing.
      if (!p || p->IsDestroyed()) continue;
      // Components first: they are destroyed far more often than objects.
      if (auto* c = EngineAccess::AsComponent(*p)) EngineAccess::DestroyComponentNow(*c);
      else if (auto* o = EngineAccess::AsSceneObject(*p)) EngineAccess::DestroyObjectNow(*o);
    }
  }
  // Entries go only by destruction: when none happened since the last sweep, none has gone.
  if (s.sweptAt != s.destructions) {
    // Closes the gaps in place and keeps the order: of three entries with the middle one null, the
    // last moves to slot 1 and the size becomes 2. Each slot number is rewritten too, because
    // DestroyComponentNow finds the entry by it. This must run outside the phases, which rely on
    // fixed positions.
    std::size_t kept = 0;
    for (Component* c : s.components) {
      if (!c) continue;
      EngineAccess::EngineSlot(*c) = kept;
      s.components[kept++] = c;
    }
    s.components.resize(kept);
    s.sweptAt = s.destructions;
  }
}

}  // namespace

void Engine::Step(float dt) {
  auto& s = State();
  if (s.inFrame) {
    EngineLog::Error("Engine::Step called inside a frame; ignored");
    return;
  }
  s.inFrame = true;
  Time::AdvanceFrame(dt);
  DrainPosted();
  // A copy, so callbacks may add or remove pre-steps. Such changes count from the next frame: one
  // removed here by an earlier callback still runs this time.
  auto preSteps = s.preSteps;
  for (auto& [token, fn] : preSteps) Guarded("pre-step", fn);

  RunFixedTicks();

  // One snapshot for both: components made during Start or Update wait for the next frame.
  const Snapshot comps = LiveComponents();
  ForEach(comps, [](const Component& c) { return !c.started() && c.isActiveAndEnabled(); },
          EngineAccess::CallStart);
  ForEach(comps, Running, EngineAccess::CallUpdate);

  FireDueInvokes();
  ResumeFrameRoutines();

  ForEach(LiveComponents(), Running, EngineAccess::CallLateUpdate);

  GUI::BeginPass();
  ForEach(LiveComponents(), Running, EngineAccess::CallGUIPass);
  GUI::EndPass();

  ResumeEndOfFrameRoutines();
  RunDestructions();
  Time::EndFrame();
  s.inFrame = false;
}

void Engine::StepFrames(int frames, float dt) {
  for (int i = 0; i < frames; ++i) Step(dt);
}

// With maxFrames at 3, `pred` is asked up to four times: before each frame and once after the
// last.
bool Engine::StepUntil(const std::function<bool()>& pred, int maxFrames, float dt) {
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    Step(dt);
  }
  return pred();
}

bool Engine::RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                      float dt) {
  auto& s = State();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    // Asked once more at the deadline, so work that finished just after the first check still
    // counts. A zero timeout runs no frame.
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    Step(dt);
    std::unique_lock<std::mutex> lock(s.postMu);
    // The condition is tested before sleeping, so work posted during the Step above ends the wait
    // at once even though its notification has passed.
    s.postCv.wait_for(lock, std::chrono::milliseconds(1),
                      [&] { return !s.posted.empty() || s.woken; });
    s.woken = false;
  }
}

int Engine::Run(int maxFrames) {
  using Clock = std::chrono::steady_clock;
  int frames = 0;
  auto last = Clock::now();
  auto next = last;
  for (;;) {
    // With vertical sync on, frames follow the screen's refreshes and the target rate is moot.
    const int vSync = App::vSyncCount();
    // The division is in whole numbers: at a refresh rate of 60, a vSync count of 2 gives 30
    // frames a second. Without vertical sync, a target rate of zero or less means 60.
    const int fps = vSync > 0 ? kScreenRefreshRate / vSync
                              : (Time::targetFrameRate() > 0 ? Time::targetFrameRate() : 60);
    const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    const auto now = Clock::now();
    // The first frame has no earlier one to measure from, so it takes the nominal length, 1/60 s
    // at 60 frames a second.
    const float dt = frames == 0 ? 1.0f / static_cast<float>(fps)
                                 : std::chrono::duration<float>(now - last).count();
    last = now;
    Step(dt);
    ++frames;
    // Checked after the step, so at least one frame runs, and a quit in the last permitted frame
    // still decides the exit code.
    if (App::quitRequested()) return App::quitExitCode();
    if (maxFrames > 0 && frames >= maxFrames) return 0;
    // Counted from the planned time, not from now, so small oversleeps do not add up.
    next += frame;
    if (next < Clock::now()) next = Clock::now();  // fell behind: do not race to catch up
    std::this_thread::sleep_until(next);           // pacing to the wall clock
  }
}

bool Engine::InFrame() { return State().inFrame; }

std::uint64_t Engine::AddPreStep(std::function<void()> fn) {
  auto& s = State();
  // The counter starts at 1 and is shared with AddSceneLoaded. Reset leaves it alone, so a token
  // from before a Reset cannot remove a callback added after it.
  const auto t = s.nextToken++;
  s.preSteps.emplace_back(t, std::move(fn));
  return t;
}

void Engine::RemovePreStep(std::uint64_t token) {
  std::erase_if(State().preSteps, [&](const auto& p) { return p.first == token; });
}

// ---------------------------------------------------------------- objects

namespace {
bool Live(const SceneObject& o) { return !o.IsDestroyed() && !o.isTemplate(); }
}  // namespace

SceneObject* Engine::Find(std::string_view path) {
  if (path.empty()) return nullptr;
  auto& objs = State().objects;
  if (path.find('/') == std::string_view::npos) {
    for (auto& o : objs)
      if (Live(*o) && o->name() == path && o->activeInHierarchy()) return o.get();
    return nullptr;
  }
  // The slash is dropped only after the test above, so "/Menu" looks among roots alone, while
  // "Menu" matches an object at any depth.
  if (path.front() == '/') path.remove_prefix(1);
  const auto slash = path.find('/');
  // "/Menu/Panel/Button" gives the root name "Menu" and the rest "Panel/Button", which FindChild
  // resolves. If the match is inactive, the search goes on to the next root of that name.
  const std::string_view rootName = path.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash + 1);
  for (auto& o : objs) {
    if (!Live(*o) || o->parent() || o->name() != rootName) continue;
    SceneObject* found = rest.empty() ? o.get() : o->FindChild(rest);
    if (found && found->activeInHierarchy()) return found;
  }
  return nullptr;
}

std::vector<SceneObject*> Engine::AllObjects() {
  std::vector<SceneObject*> out;
  for (auto& o : State().objects) {
    if (!Live(*o)) continue;
    // An object can hang below a template without being marked as one itself, so the top of its
    // chain is checked too.
    const SceneObject* r = o.get();
    while (r->parent()) r = r->parent();
    if (!r->isTemplate()) out.push_back(o.get());
  }
  return out;
}

std::vector<SceneObject*> Engine::RootObjects() {
  std::vector<SceneObject*> out;
  for (auto& o : State().objects)
    if (Live(*o) && !o->parent()) out.push_back(o.get());
  return out;
}

void Engine::Destroy(EngineObject* obj) {
  if (!obj || obj->IsDestroyed() || obj->IsPendingDestroy() || EngineAccess::Destroying(*obj))
    return;
  EngineAccess::SetPending(*obj, true);
  // A weak reference, so the queue neither keeps the object alive nor dangles if it is destroyed
  // sooner.
  State().pendingDestroy.push_back(obj->weak_from_this());
}

void Engine::Destroy(EngineObject* obj, float delaySeconds) {
  // Written as a negation so that NaN, like zero and negative delays, means a plain Destroy.
  if (!(delaySeconds > 0)) return Destroy(obj);
  if (!obj || obj->IsDestroyed()) return;
  // The object is not marked pending, so a plain Destroy can still overtake this. At time 2.0 a
  // delay of 1.5 falls due at 3.5, and the first frame to reach that time destroys the object.
  State().delayedDestroy.emplace_back(obj->weak_from_this(),
                                      static_cast<double>(Time::time()) + delaySeconds);
}

void Engine::DestroyImmediate(EngineObject* obj) {
  if (!obj || obj->IsDestroyed()) return;
  if (auto* o = EngineAccess::AsSceneObject(*obj)) EngineAccess::DestroyObjectNow(*o);
  else if (auto* c = EngineAccess::AsComponent(*obj)) EngineAccess::DestroyComponentNow(*c);
}

void Engine::DontDestroyOnLoad(SceneObject* obj) {
  if (!obj || obj->IsDestroyed()) return;
  SceneObject* r = obj->root();
  if (r != obj) EngineLog::Warning("DontDestroyOnLoad only works for root objects; keeping its root " + r->name());
  // Set on the root because LoadScene looks at this flag on roots alone; the children stay with
  // it.
  EngineAccess::Kept(*r) = true;
}

// ---------------------------------------------------------------- scenes

void Engine::RegisterScene(const std::string& name, std::function<void()> builder) {
  State().sceneBuilders[name] = std::move(builder);
}

void Engine::LoadScene(const std::string& name, LoadSceneMode mode) {
  auto& s = State();
  if (mode == LoadSceneMode::Single) {
    for (SceneObject* r : RootObjects()) {
      if (!EngineAccess::Kept(*r)) EngineAccess::DestroyObjectNow(*r);
    }
    // Set before the builder runs, so ActiveScene() already answers the new name inside it.
    s.activeScene = name;
  }
  auto it = s.sceneBuilders.find(name);
  if (it != s.sceneBuilders.end()) {
    // A builder may load another scene; restoring the name puts the outer builder's later objects
    // back in its own scene.
    const std::string saved = s.buildingScene;
    s.buildingScene = name;
    // A copy, since the builder may register its own name again and so replace the stored function
    // while it runs.
    auto builder = it->second;
    Guarded("scene builder", builder);
    s.buildingScene = saved;
  }
  auto listeners = s.sceneLoaded;
  for (auto& entry : listeners) {
    auto& fn = entry.second;
    Guarded("scene loaded", [&] { fn(name, mode); });
  }
}

bool Engine::UnloadScene(const std::string& name) {
  bool any = false;
  for (SceneObject* r : RootObjects()) {
    // The kept flag is not consulted, so roots marked by DontDestroyOnLoad go as well. The active
    // scene's name stays as it is.
    if (r->scene() == name) {
      EngineAccess::DestroyObjectNow(*r);
      any = true;
    }
  }
  return any;
}

std::string Engine::ActiveScene() { return State().activeScene; }

std::uint64_t Engine::AddSceneLoaded(std::function<void(const std::string&, LoadSceneMode)> fn) {
  auto& s = State();
  const auto t = s.nextToken++;
  s.sceneLoaded.emplace_back(t, std::move(fn));
  return t;
}

void Engine::RemoveSceneLoaded(std::uint64_t token) {
  std::erase_if(State().sceneLoaded, [&](const auto& p) { return p.first == token; });
}

// ---------------------------------------------------------------- messages

bool Engine::SendMessage(const std::string& objectName, const std::string& method,
                         const std::any& arg, bool requireReceiver) {
  SceneObject* o = Find(objectName);
  if (!o) {
    EngineLog::Error("SendMessage: object " + objectName + " not found");
    return false;
  }
  return o->SendMessage(method, arg, requireReceiver);
}

void Engine::PostMessage(std::string objectName, std::string method, std::any arg) {
  // The name is looked up on delivery, so the target may be made after posting; if it is missing
  // then, the error is logged at that point.
  RunOnMainThread([objectName = std::move(objectName), method = std::move(method),
                   arg = std::move(arg)] { SendMessage(objectName, method, arg); });
}

void Engine::RunOnMainThread(std::function<void()> fn) {
  if (!fn) return;
  auto& s = State();
  {
    std::lock_guard<std::mutex> lock(s.postMu);
    s.posted.push_back(std::move(fn));
  }
  s.postCv.notify_all();
}

void Engine::WakeUp() {
  auto& s = State();
  {
    std::lock_guard<std::mutex> lock(s.postMu);
    // Remembered in case RunUntil is not waiting yet: its next wait returns at once, unless a new
    // frame's DrainPosted clears the flag first.
    s.woken = true;
  }
  s.postCv.notify_all();
}

// ---------------------------------------------------------------- tests

void Engine::Reset() {
  auto& s = State();
  s.inFrame = false;
  // Everything, templates too, with their callbacks.
  for (int rounds = 0; !s.objects.empty() && rounds < 100; ++rounds) {
    auto objs = s.objects;
    for (auto& o : objs)
      if (!o->parent()) EngineAccess::DestroyObjectNow(*o);
  }
  s.objects.clear();
  DropAllRoutines();
  s.components.clear();
  // Tells a ForEach still running further up the stack to stop instead of indexing the emptied
  // list.
  ++s.componentsEpoch;
  s.pendingDestroy.clear();
  s.delayedDestroy.clear();
  s.invokes.clear();
  s.preSteps.clear();
  s.sceneBuilders.clear();
  s.sceneLoaded.clear();
  s.activeScene = "Scene";
  s.buildingScene.clear();
  s.fixedPasses = 0;
  s.endOfFramePasses = 0;
  {
    std::lock_guard<std::mutex> lock(s.postMu);
    s.posted.clear();
    s.woken = false;
  }
  s.mainThread = std::this_thread::get_id();
  detail::keptBlocks.keeper = detail::ThreadMark();
  GUI::Reset();
  Time::Reset();
}

bool Engine::IsMainThread() { return std::this_thread::get_id() == State().mainThread; }
std::size_t Engine::RoutineCount() { return State().routines.size(); }
std::size_t Engine::PendingInvokeCount() {
  std::size_t n = 0;
  // Cancelled calls can still be in the list, so its size would count too many.
  for (auto& e : State().invokes)
    if (!e.cancelled) ++n;
  return n;
}

}  // namespace platform
