#include "platform/assets/assets_async.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/engine/engine.h"
#include "platform/base/log.h"
#include "platform/base/time.h"

namespace platform {

namespace {

void LogHandlerException(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    EngineLog::Exception(std::string(where) + ": " + e.what());
  } catch (...) {
    EngineLog::Exception(std::string(where) + ": unknown exception");
  }
}

struct Job {
  std::function<void()> work;
  std::function<void()> complete;
  int dueFrame = 0;  // deterministic mode: the first frame whose Tick may run it
};

void PostTick() {
  Engine::RunOnMainThread([] { AssetLoader::Tick(); });
}

class Loader {
 public:
  static Loader& Get() {
    static Loader* loader = new Loader();  // lives for the process; threads joined by Shutdown
    return *loader;
  }

  void Submit(Job job) {
    if (!threaded_) {
      // A job submitted inside a frame is due in the next one; one submitted between frames is
      // due in the coming frame.
      job.dueFrame = Time::frameCount() + (Engine::InFrame() ? 1 : 0);
      queued_.push_back(std::move(job));
      ++pending_;
      // One post per job: a test's Engine::Reset may drop posted work, so no earlier post is
      // assumed to survive. A Tick that finds nothing due costs little.
      PostTick();
      return;
    }
    StartThreads();
    {
      std::lock_guard<std::mutex> lock(mu_);
      work_.push_back(std::move(job));
    }
    ++pending_;
    cv_.notify_one();
  }

  void Tick() {
    if (Engine::InFrame()) {
      const int frame = Time::frameCount();
      // Due: submitted before this frame (or stale after the frame counter was reset).
      while (!queued_.empty() &&
             (queued_.front().dueFrame <= frame || queued_.front().dueFrame > frame + 1)) {
        Job job = std::move(queued_.front());
        queued_.pop_front();
        RunWork(job);
        RunComplete(job);
      }
    } else {
      // Driven by hand: everything submitted before this call.
      for (std::size_t n = queued_.size(); n > 0 && !queued_.empty(); --n) {
        Job job = std::move(queued_.front());
        queued_.pop_front();
        RunWork(job);
        RunComplete(job);
      }
    }
    std::deque<Job> finished;
    {
      std::lock_guard<std::mutex> lock(mu_);
      finished.swap(done_);
    }
    for (Job& job : finished) RunComplete(job);
  }

  void SetThreaded(bool on) {
    if (on == threaded_) return;
    if (!on) {
      JoinThreads();
    }
    threaded_ = on;
  }

  bool threaded() const { return threaded_; }

  void Reset() {
    JoinThreads();  // a job's work may still be running; it must not finish into the next run
    queued_.clear();
    {
      std::lock_guard<std::mutex> lock(mu_);
      work_.clear();
      done_.clear();
    }
    pending_ = 0;
    threaded_ = false;
  }

  std::size_t pending() const { return pending_; }

  void JoinThreads() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = false;
  }

 private:
  void StartThreads() {
    if (!threads_.empty()) return;
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { Run(); });
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !work_.empty(); });
      if (work_.empty()) return;  // stop requested and the queue is drained
      Job job = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      RunWork(job);
      lock.lock();
      done_.push_back(std::move(job));
      lock.unlock();
      PostTick();  // outside our lock: the engine takes its own
      lock.lock();
    }
  }

  static void RunWork(Job& job) {
    try {
      if (job.work) job.work();
    } catch (...) {
      LogHandlerException("asset loader");
    }
  }

  void RunComplete(Job& job) {
    --pending_;
    try {
      if (job.complete) job.complete();
    } catch (...) {
      LogHandlerException("asset loader completion");
    }
  }

  // main thread only
  bool threaded_ = false;
  std::deque<Job> queued_;   // deterministic mode
  std::size_t pending_ = 0;
  std::vector<std::thread> threads_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> work_;  // guarded by mu_
  std::deque<Job> done_;  // guarded by mu_
  bool stop_ = false;     // guarded by mu_
};

}  // namespace

void AsyncOperation::OnCompleted(Handler handler) {
  if (!handler) return;
  if (done_) {
    try {
      handler(*this);
    } catch (...) {
      LogHandlerException("completion handler");
    }
    return;
  }
  handlers_.push_back(std::move(handler));
}

void AsyncOperation::Complete() {
  if (done_) return;
  done_ = true;
  auto keep = shared_from_this();
  std::vector<Handler> handlers;
  handlers.swap(handlers_);
  for (auto& h : handlers) {
    try {
      h(*this);
    } catch (...) {
      LogHandlerException("completion handler");
    }
  }
}

void AssetLoader::Submit(std::function<void()> work, std::function<void()> complete) {
  Loader::Get().Submit(Job{std::move(work), std::move(complete)});
}
void AssetLoader::Tick() { Loader::Get().Tick(); }
void AssetLoader::SetThreaded(bool threaded) { Loader::Get().SetThreaded(threaded); }
bool AssetLoader::threaded() { return Loader::Get().threaded(); }
std::size_t AssetLoader::pending() { return Loader::Get().pending(); }
void AssetLoader::Shutdown() { Loader::Get().JoinThreads(); }
void AssetLoader::Reset() { Loader::Get().Reset(); }

}  // namespace platform
