/*
 * Runs socket handlers on two threads that share one io_context, and posted tasks on a pool of two
 * threads. IoContextPtr, Pool and Post start what they need under one mutex; Shutdown takes it all
 * out of the shared state and joins it. As both completion threads run the same context, handlers
 * that share data need a strand. Two thread-local flags mark the service's own threads, so that
 * Shutdown can refuse to join itself.
 */
#include "platform/net_service.h"

#include <pthread.h>

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "platform/log.h"

namespace platform {
namespace {

namespace asio = boost::asio;
using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

thread_local bool tOnCompletion = false;
thread_local bool tOnPool = false;

struct ServiceState {
  std::mutex mu;
  std::shared_ptr<asio::io_context> io;   // guarded by mu
  std::optional<WorkGuard> guard;          // guarded by mu
  std::vector<std::thread> ioThreads;      // guarded by mu
  std::unique_ptr<asio::thread_pool> pool; // guarded by mu
};

ServiceState& S() {
  static ServiceState* s = new ServiceState;  // threads may still log during exit
  return *s;
}

void RunCompletion(std::shared_ptr<asio::io_context> io, int index) {
  const std::string name = "socket-compl-" + std::to_string(index);
  pthread_setname_np(pthread_self(), name.c_str());
  tOnCompletion = true;
  // The work guard keeps run() from returning just because the context is idle, so a return means
  // it was stopped. A handler's exception leaves run(), which may then be called again without a
  // restart, so the loop keeps the thread.
  for (;;) {
    try {
      io->run();
      return;
    } catch (const std::exception& e) {
      EngineLog::Exception(std::string("socket completion thread: ") + e.what());
    } catch (...) {
      EngineLog::Exception("socket completion thread: unknown exception");
    }
  }
}

void StartIoLocked(ServiceState& s) {
  if (!s.ioThreads.empty()) return;
  s.io = std::make_shared<asio::io_context>(NetService::kCompletionThreads);
  s.guard.emplace(asio::make_work_guard(*s.io));
  for (int i = 0; i < NetService::kCompletionThreads; ++i)
    s.ioThreads.emplace_back(RunCompletion, s.io, i);
}

void StartPoolLocked(ServiceState& s) {
  if (!s.pool) s.pool = std::make_unique<asio::thread_pool>(NetService::kPoolThreads);
}

}  // namespace

asio::io_context& NetService::IoContext() { return *IoContextPtr(); }

std::shared_ptr<asio::io_context> NetService::IoContextPtr() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  StartIoLocked(s);
  return s.io;
}

asio::thread_pool& NetService::Pool() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  StartPoolLocked(s);
  return *s.pool;
}

void NetService::Post(std::function<void()> fn) {
  if (!fn) return;
  auto& s = S();
  // Held until the task is queued, so that Shutdown cannot take the pool away between start and
  // post. asio::post never runs the task inline, so the task does not run under this lock.
  std::lock_guard<std::mutex> lock(s.mu);
  StartPoolLocked(s);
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

void NetService::Shutdown() {
  if (tOnCompletion || tOnPool) {
    EngineLog::Error("NetService::Shutdown called from one of its own threads; ignored");
    return;
  }
  auto& s = S();
  std::vector<std::thread> threads;
  std::shared_ptr<asio::io_context> io;
  std::unique_ptr<asio::thread_pool> pool;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.guard.reset();
    if (s.io) s.io->stop();
    // Emptying the state lets the next call start new threads, even while the old ones are still
    // being joined.
    threads.swap(s.ioThreads);
    io = std::move(s.io);
    pool = std::move(s.pool);
  }
  // Joined outside the lock: a handler still running may use the service.
  for (auto& t : threads) t.join();
  if (pool) {
    pool->stop();
    pool->join();
  }
}

bool NetService::IsRunning() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  return !s.ioThreads.empty() || s.pool != nullptr;
}

bool NetService::OnCompletionThread() { return tOnCompletion; }
bool NetService::OnPoolThread() { return tOnPool; }

}  // namespace platform
