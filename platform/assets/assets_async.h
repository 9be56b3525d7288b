// The engine's asynchronous operations (bundle, asset, resource and scene loads, unused-asset
// unloads) and the loader that runs them.
//
// An operation completes on the main thread inside AssetLoader::Tick(), which runs at the start of
// each frame that has something due (the loader posts it with Engine::RunOnMainThread); tests
// without frames may call Tick by hand. Its completion handlers run there, in the order added. A handler added to an
// operation that is already done runs at once, inside the call that adds it. A handler that
// throws is logged as an engine exception; the remaining handlers still run.
//
// The loader has two modes:
//  - deterministic (the default): no threads; a job runs, work then completion, in submission
//    order, at the start of the next frame (one submitted between frames: the coming frame); a
//    hand-driven Tick outside a frame runs every job submitted before it; jobs submitted from
//    inside a completion wait for the next frame (or the next hand-driven Tick);
//  - threaded: two loader threads run the jobs' work; each finished job's completion runs at the
//    first Tick after it finished, in the order the jobs finished.
//
// Thread-safety: AsyncOperation and its handlers are main-thread objects. AssetLoader::Submit,
// Tick, SetThreaded and Shutdown are called on the main thread; work functions run on a loader
// thread (threaded mode) or inside Tick, and must only touch state that is theirs or locked.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
 public:
  using Handler = std::function<void(AsyncOperation&)>;
  virtual ~AsyncOperation() = default;

  bool isDone() const { return done_; }
  float progress() const { return done_ ? 1.0f : 0.0f; }
  // Runs `handler` when the operation completes (at once when it already has).
  void OnCompleted(Handler handler);

  // Marks the operation done and runs its handlers; later calls do nothing. Main thread.
  void Complete();

 private:
  bool done_ = false;
  std::vector<Handler> handlers_;
};

class AssetLoader {
 public:
  AssetLoader() = delete;

  // `work` runs on a loader thread or inside Tick; `complete` runs on the main thread inside
  // Tick. An exception from `work` is logged as an engine exception and `complete` still runs;
  // an exception from `complete` is logged the same way.
  static void Submit(std::function<void()> work, std::function<void()> complete);

  // Delivers what is due (see above). Main thread; the frame loop calls it once per frame.
  static void Tick();

  // Switching modes first lets the loader threads finish every job they have.
  static void SetThreaded(bool threaded);
  static bool threaded();

  // Jobs submitted whose completion has not run yet.
  static std::size_t pending();

  // Joins the loader threads after they finish their queue (their completions stay due).
  // Safe to call twice; a later threaded Submit starts them again.
  static void Shutdown();

  // A new process's loader: deterministic, with no job. Lets the loader threads finish the work
  // they have, then drops every job whose completion has not run, without running it (its
  // operation never completes). For a process that starts the client more than once (tests,
  // benchmarks); a job left from the last run would otherwise read streams that run has closed.
  static void Reset();
};

}  // namespace platform
