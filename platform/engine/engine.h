// The headless engine: object registry, scenes, the frame driver, engine messages and the two
// ways of running frames (a deterministic test driver and a real-time runner).
//
// One frame, Engine::Step(dt):
//   1. Time advances by dt (scaled by the time scale); tasks and messages posted from other
//      threads are delivered; the pre-step callbacks run (the audio step hangs here);
//   2. fixed ticks: while a whole fixed step (0.02 s) of scaled time is due, FixedUpdate on every
//      started, active and enabled component, then the routines waiting for a fixed tick (none
//      at time scale 0);
//   3. Start for components not started yet, then Update;
//   4. delayed calls (Invoke) that are due, earliest first, ties in the order they were made;
//   5. routines waiting a frame, scaled or real seconds, or a condition;
//   6. LateUpdate;
//   7. the GUI pass: OnGUIPass on every started, active and enabled component, each drawing
//      with platform::GUI; when it ends, GUI::labels() answers what this pass drew;
//   8. routines waiting for the end of the frame;
//   9. deferred destructions (also those asked for by step 9 itself);
//  10. frameCount + 1.
//
// Ownership: the engine owns all scene objects and components (see platform/engine_object.h).
//
// Thread-safety: everything is main-thread only, except PostMessage, RunOnMainThread and
// WakeUp, which may be called from any thread. The main thread is the one that first uses the
// engine (Reset makes the caller the main thread).
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/engine_object.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene_object.h"

namespace platform {

enum class LoadSceneMode { Single, Additive };

class Engine {
 public:
  Engine() = delete;

  // --- frames ---
  static void Step(float dt);
  // Deterministic driver: `frames` frames of `dt` each.
  static void StepFrames(int frames, float dt = 1.0f / 60);
  // Steps frames of `dt` until `pred` answers true (checked before each frame) or `maxFrames`
  // frames have run; answers pred's last answer.
  static bool StepUntil(const std::function<bool()>& pred, int maxFrames, float dt = 1.0f / 60);
  // For work finishing on other threads: steps frames of `dt`, and between frames waits (at most
  // 1 ms of wall clock, less when something is posted to the main thread) until `pred` answers
  // true or `timeout` of wall clock has passed; answers pred's last answer.
  static bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                       float dt = 1.0f / 60);
  // Real-time runner: steps at Time::targetFrameRate() on the wall clock (with vertical sync on,
  // App::vSyncCount(), at kScreenRefreshRate / vSyncCount instead), with the measured
  // frame time as dt, until App::Quit() is requested or `maxFrames` (> 0) frames have run.
  // Answers App::quitExitCode() (0 when stopped by the frame limit).
  static int Run(int maxFrames = 0);
  static bool InFrame();  // true while Step runs

  // Runs before the fixed ticks of every frame, in the order added. Answers a token (never 0).
  static std::uint64_t AddPreStep(std::function<void()> fn);
  static void RemovePreStep(std::uint64_t token);

  // --- objects ---
  // Active objects only (templates never): by name, or by '/'-separated path from a root.
  static SceneObject* Find(std::string_view nameOrPath);
  // Every live, non-template object (active or not) in creation order.
  static std::vector<SceneObject*> AllObjects();
  static std::vector<SceneObject*> RootObjects();  // live non-template roots, in creation order
  template <class T> static T* FindObjectOfType(bool includeInactive = false);
  template <class T> static std::vector<T*> FindObjectsOfType(bool includeInactive = false);

  // Deferred to the end of the frame (or of the next frame when called between frames).
  // Idempotent; null and destroyed objects are ignored.
  static void Destroy(EngineObject* obj);
  static void Destroy(EngineObject* obj, float delaySeconds);  // scaled time
  static void DestroyImmediate(EngineObject* obj);
  // Keeps the object's root across scene loads.
  static void DontDestroyOnLoad(SceneObject* obj);

  // --- scenes ---
  // Builders make a scene's objects when it is loaded; a scene without one loads empty.
  static void RegisterScene(const std::string& name, std::function<void()> builder);
  // Single: destroys at once every object that is not kept, then builds the scene and makes it
  // the active one; Additive: builds it beside the others. Then the scene-loaded listeners run.
  static void LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
  // Destroys at once the objects of that scene. False when no object belongs to it.
  static bool UnloadScene(const std::string& name);
  static std::string ActiveScene();
  static std::uint64_t AddSceneLoaded(std::function<void(const std::string&, LoadSceneMode)> fn);
  static void RemoveSceneLoaded(std::uint64_t token);

  // --- messages ---
  // SendMessage to the active object found by Find(objectName). A missing object logs the engine
  // error "SendMessage: object <name> not found" and answers false.
  static bool SendMessage(const std::string& objectName, const std::string& method,
                          const std::any& arg = {}, bool requireReceiver = true);
  // From any thread: delivered by SendMessage on the main thread at the start of the next frame.
  static void PostMessage(std::string objectName, std::string method, std::any arg = {});
  // From any thread: runs `fn` on the main thread at the start of the next frame, in order. An
  // exception is logged as an engine Exception.
  static void RunOnMainThread(std::function<void()> fn);
  // From any thread: ends a RunUntil wait early.
  static void WakeUp();

  // --- tests ---
  // Destroys every object at once (with OnDisable/OnDestroy), drops all routines, delayed calls,
  // pre-steps, scene builders and listeners and posted work, resets Time and the GUI labels, and
  // makes the caller the main thread.
  static void Reset();
  static bool IsMainThread();
  // Counts for tests and diagnostics.
  static std::size_t RoutineCount();
  static std::size_t PendingInvokeCount();
};

template <class T>
T* Engine::FindObjectOfType(bool includeInactive) {
  for (SceneObject* o : AllObjects()) {
    if (!includeInactive && !o->activeInHierarchy()) continue;
    if (T* t = o->GetComponent<T>()) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> Engine::FindObjectsOfType(bool includeInactive) {
  std::vector<T*> out;
  for (SceneObject* o : AllObjects()) {
    if (!includeInactive && !o->activeInHierarchy()) continue;
    for (T* t : o->GetComponents<T>()) out.push_back(t);
  }
  return out;
}

}  // namespace platform
