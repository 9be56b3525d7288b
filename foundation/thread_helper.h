// The main thread's identity and its queue of callbacks handed over from other threads.
//
// QueueOnMainThread on the main thread runs the callback at once, unguarded (its exception reaches
// the caller); on any other thread it appends the callback to the queue, which Update (once per
// frame, on the main thread) runs in queue order. Update takes the whole batch out under the lock
// and runs it without the lock, so a callback queued while the batch runs waits for the next
// Update. Each callback of a batch runs guarded: an exception's text goes to OnException when set,
// else to Logger::LogException, and the rest of the batch still runs.
//
// QueueOnThreadPool runs a work item on the process thread pool (platform::NetService); an
// exception it throws is reported with Logger::LogException and goes no further.
//
// Thread-safety: QueueOnMainThread, IsMainThread and QueueOnThreadPool may be called from any
// thread (mu_ guards the queue). Init, Update and OnException belong to the main thread.
#pragma once

#include <any>
#include <functional>
#include <string>

#include "foundation/callback.h"

namespace Core {

class ThreadHelper {
 public:
  ThreadHelper() = delete;

  // Records the calling thread as the main thread. Formatting is locale-free everywhere, so
  // there is no thread culture to set.
  static void Init();
  // False before Init.
  static bool IsMainThread();

  static void QueueOnMainThread(CallBack<> callback);
  static void QueueOnThreadPool(CallBack<std::any> work, std::any state);
  static void QueueOnThreadPool(std::function<void()> work);

  // Main thread, once per frame: runs the callbacks queued since the last Update.
  static void Update();

  // Receives the text of an exception thrown by a queued callback. Main thread.
  static CallBack<const std::string&> OnException;

  // Callbacks waiting for the next Update (for tests and diagnostics).
  static std::size_t PendingCount();
};

}  // namespace Core
