#include "platform/net/net_service.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "platform/base/log.h"

namespace platform {
namespace {

namespace asio = boost::asio;
using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

thread_local bool tOnCompletion = false;
thread_local bool tOnPool = false;
// Completion threads only: until when the thread polls instead of sleeping (see PollBriefly).
thread_local std::chrono::steady_clock::time_point tPollUntil{};

struct ServiceState {
  std::mutex mu;
  std::vector<std::shared_ptr<asio::io_context>> ios;  // guarded by mu: one per completion thread
  std::vector<WorkGuard> guards;                       // guarded by mu
  std::size_t nextIo = 0;                              // guarded by mu: the context answered next
  std::vector<std::thread> ioThreads;                  // guarded by mu
  std::unique_ptr<asio::thread_pool> pool; // guarded by mu
  bool stopping = false;                   // guarded by mu: Shutdown is joining
  std::mutex shutdownMu;                   // one Shutdown at a time

  struct Hold {
    std::shared_ptr<void> close;
    std::chrono::steady_clock::time_point deadline;
  };
  std::mutex closeMu;
  std::condition_variable closesEnded;     // a hold was released
  std::map<std::uint64_t, Hold> closes;    // guarded by closeMu
  std::uint64_t nextClose = 1;             // guarded by closeMu
};

ServiceState& S() {
  static ServiceState* s = new ServiceState;  // threads may still log during exit
  return *s;
}

// Runs the context until it is stopped, a handler at a time, so that after a handler asked for it
// (PollBriefly) the thread can poll the context without sleeping until that deadline (the
// reactor's wait with no timeout, and whatever it or a post brings is run at once) before it
// blocks again. A handler at a time costs some 30 ns over run() (the handler memory Boost.Asio
// recycles per run call is given back each time).
void RunLoop(asio::io_context& io) {
  for (;;) {
    if (tPollUntil != std::chrono::steady_clock::time_point{}) {
      if (std::chrono::steady_clock::now() < tPollUntil) {
        if (io.poll_one() == 0 && io.stopped()) return;
        continue;
      }
      tPollUntil = {};
    }
    if (io.run_one() == 0) return;  // stopped: the work guard keeps it from running out
  }
}

void RunCompletion(std::shared_ptr<asio::io_context> io, int index) {
  const std::string name = "socket-compl-" + std::to_string(index);
  pthread_setname_np(pthread_self(), name.c_str());
  tOnCompletion = true;
  for (;;) {
    try {
      RunLoop(*io);
      return;
    } catch (const std::exception& e) {
      EngineLog::Exception(std::string("socket completion thread: ") + e.what());
    } catch (...) {
      EngineLog::Exception("socket completion thread: unknown exception");
    }
  }
}

// Each completion thread runs a context of its own, told to expect one thread. Two threads on one
// context made every completion first wake the other thread so that it would take the epoll wait
// over while the first ran the handler: a futex wake and a context switch per completion, paid
// before the handler ran, with the two threads trading the wait on every round trip. With a
// context each, the thread that polled runs what it found and polls again, and a connection's
// completions stay on one thread; the two threads still serve different connections side by side.
std::shared_ptr<asio::io_context> MakeIoContext() { return std::make_shared<asio::io_context>(1); }

void StartIoLocked(ServiceState& s) {
  if (!s.ioThreads.empty() || s.stopping) return;
  s.ios.clear();
  s.guards.clear();
  for (int i = 0; i < NetService::kCompletionThreads; ++i) {
    s.ios.push_back(MakeIoContext());
    s.guards.push_back(asio::make_work_guard(*s.ios.back()));
    s.ioThreads.emplace_back(RunCompletion, s.ios.back(), i);
  }
}

void StartPoolLocked(ServiceState& s) {
  // While stopping, the old (stopped) pool takes the work and drops it.
  if (!s.pool && !s.stopping) s.pool = std::make_unique<asio::thread_pool>(NetService::kPoolThreads);
}

}  // namespace

asio::io_context& NetService::IoContext() { return *IoContextPtr(); }

std::shared_ptr<asio::io_context> NetService::IoContextPtr() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  StartIoLocked(s);
  if (s.ios.empty()) s.ios.push_back(MakeIoContext());  // while stopping: one that never runs
  return s.ios[s.nextIo++ % s.ios.size()];
}

asio::thread_pool& NetService::Pool() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  StartPoolLocked(s);
  if (!s.pool) s.pool = std::make_unique<asio::thread_pool>(NetService::kPoolThreads);
  return *s.pool;
}

void NetService::Post(std::function<void()> fn) {
  if (!fn) return;
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  StartPoolLocked(s);
  if (!s.pool) return;
  asio::post(*s.pool, [fn = std::move(fn)]() {
    tOnPool = true;
    try {
      fn();
    } catch (const std::exception& e) {
      EngineLog::Exception(std::string("thread pool task: ") + e.what());
    } catch (...) {
      EngineLog::Exception("thread pool task: unknown exception");
    }
    tOnPool = false;
  });
}

namespace {

// Waits, while the service's threads go on, until no close is held or the latest deadline of the
// held ones has passed.
void WaitForCloses(ServiceState& s) {
  std::unique_lock<std::mutex> lock(s.closeMu);
  while (!s.closes.empty()) {
    auto latest = std::chrono::steady_clock::time_point::min();
    for (const auto& [id, hold] : s.closes) latest = std::max(latest, hold.deadline);
    if (std::chrono::steady_clock::now() >= latest) return;
    s.closesEnded.wait_until(lock, latest);
  }
}

}  // namespace

std::uint64_t NetService::HoldClose(std::shared_ptr<void> close, std::chrono::steady_clock::time_point deadline) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.closeMu);
  const std::uint64_t id = s.nextClose++;
  s.closes.emplace(id, ServiceState::Hold{std::move(close), deadline});
  return id;
}

void NetService::ReleaseClose(std::uint64_t id) {
  auto& s = S();
  std::shared_ptr<void> last;  // destroyed after the lock is released
  {
    std::lock_guard<std::mutex> lock(s.closeMu);
    auto it = s.closes.find(id);
    if (it == s.closes.end()) return;
    last = std::move(it->second.close);
    s.closes.erase(it);
  }
  s.closesEnded.notify_all();
}

int NetService::PendingCloses() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.closeMu);
  return static_cast<int>(s.closes.size());
}

void NetService::Shutdown() {
  if (tOnCompletion || tOnPool) {
    EngineLog::Error("NetService::Shutdown called from one of its own threads; ignored");
    return;
  }
  auto& s = S();
  std::lock_guard<std::mutex> serial(s.shutdownMu);
  // Sockets disposed just before must still reach their end: their closes run on the threads
  // about to be stopped.
  WaitForCloses(s);
  std::vector<std::thread> threads;
  asio::thread_pool* pool = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.stopping = true;
    s.guards.clear();
    for (auto& io : s.ios) io->stop();
    threads.swap(s.ioThreads);
    pool = s.pool.get();
  }
  // Joined outside the lock: a handler still running may use the service (it gets the stopped
  // context and pool, whose work is dropped).
  for (auto& t : threads) t.join();
  if (pool) {
    pool->stop();
    pool->join();
  }
  std::vector<std::shared_ptr<asio::io_context>> ios;
  std::unique_ptr<asio::thread_pool> oldPool;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    ios.swap(s.ios);
    oldPool = std::move(s.pool);
    s.stopping = false;
  }
  // What the wait left (past its deadline, or begun while stopping) ends now: the steps that
  // would have ended it were dropped with the threads.
  std::map<std::uint64_t, ServiceState::Hold> left;
  {
    std::lock_guard<std::mutex> lock(s.closeMu);
    left.swap(s.closes);
  }
  left.clear();
  s.closesEnded.notify_all();
}

bool NetService::IsRunning() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  return !s.ioThreads.empty() || s.pool != nullptr;
}

void NetService::PollBriefly(std::chrono::microseconds d) {
  if (!tOnCompletion || d.count() <= 0) return;
  const auto until = std::chrono::steady_clock::now() + std::min(d, kMaxPollBriefly);
  tPollUntil = std::max(tPollUntil, until);
}

bool NetService::OnCompletionThread() { return tOnCompletion; }
bool NetService::OnPoolThread() { return tOnPool; }

}  // namespace platform
