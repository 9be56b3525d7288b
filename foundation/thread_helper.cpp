#include "foundation/thread_helper.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/engine/engine.h"
#include "platform/net/net_service.h"

namespace Core {
namespace {

struct MainQueue {
  std::atomic<std::thread::id> mainThread{};
  std::atomic<int> running{0};        // Update calls in progress (a nested one is a caller error)

  std::mutex mu;
  std::vector<CallBack<>> callBacks;  // guarded by mu
  std::atomic<std::size_t> pending{0};  // callBacks.size(), readable without mu
};

MainQueue& Q() {
  static MainQueue* q = [] {
    auto* made = new MainQueue();  // never destroyed: worker threads may queue during exit
    made->callBacks.reserve(32);
    return made;
  }();
  return *q;
}

void Report(const std::string& text) {
  if (!ThreadHelper::OnException.IsEmpty()) {
    ThreadHelper::OnException(text);
  } else {
    Logger::LogException(text);
  }
}

}  // namespace

CallBack<const std::string&> ThreadHelper::OnException;

void ThreadHelper::Init() { Q().mainThread = std::this_thread::get_id(); }

bool ThreadHelper::IsMainThread() { return Q().mainThread.load() == std::this_thread::get_id(); }

void ThreadHelper::QueueOnMainThread(CallBack<> callback) {
  if (IsMainThread()) {
    callback();
    return;
  }
  MainQueue& q = Q();
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(q.mu);
    first = q.callBacks.empty();
    q.callBacks.push_back(std::move(callback));
    q.pending.store(q.callBacks.size(), std::memory_order_release);
  }
  // A main thread idling between frames hears of the first callback at once rather than at its
  // next frame; the rest of a batch finds it awake.
  if (first) platform::Engine::WakeUp();
}

void ThreadHelper::QueueOnThreadPool(CallBack<std::any> work, std::any state) {
  platform::NetService::Post([work = std::move(work), state = std::move(state)]() {
    try {
      work(state);
    } catch (...) {
      Logger::LogException(CurrentExceptionText());
    }
  });
}

void ThreadHelper::QueueOnThreadPool(std::function<void()> work) {
  platform::NetService::Post([work = std::move(work)]() {
    try {
      if (work) work();
    } catch (...) {
      Logger::LogException(CurrentExceptionText());
    }
  });
}

void ThreadHelper::Update() {
  MainQueue& q = Q();
  Logger::Assert(q.running.load() == 0);
  Logger::Assert(IsMainThread());
  if (q.pending.load(std::memory_order_acquire) == 0) return;

  // The batch is local, so an Update nested inside a callback (already reported above) runs
  // its own batch instead of growing this one under the walk.
  std::vector<CallBack<>> excuteings;
  excuteings.reserve(32);
  {
    std::lock_guard<std::mutex> lock(q.mu);
    excuteings.swap(q.callBacks);
    q.pending.store(0, std::memory_order_release);
  }
  q.running.fetch_add(1);
  for (const CallBack<>& cb : excuteings) {
    if (cb.IsEmpty()) continue;
    try {
      cb();
    } catch (...) {
      try {
        Report(CurrentExceptionText());
      } catch (...) {
        // a throwing sink must not stop the batch
      }
    }
  }
  q.running.fetch_sub(1);
}

std::size_t ThreadHelper::PendingCount() { return Q().pending.load(std::memory_order_acquire); }

}  // namespace Core
