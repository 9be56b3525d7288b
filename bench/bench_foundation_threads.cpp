// Main-thread services under load: callbacks queued from 8 threads with one pump per frame, and
// a timer pump over 10,000 timers of which few are due.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "platform/base/time.h"

namespace {

struct Sink {
  int runs = 0;
  void Run() { ++runs; }
};

// Each iteration is one frame: 8 producers call `enqueue` 64 times each, then the main thread
// calls `pump`. Both queues below are measured through this same harness.
template <class Enqueue, class Pump>
void ProducerFrames(benchmark::State& state, Enqueue enqueue, Pump pump) {
  constexpr int kThreads = 8, kPerFrame = 64;
  std::atomic<int> frame{0};
  std::atomic<int> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&] {
      int seen = 0;
      while (!stop.load(std::memory_order_acquire)) {
        if (frame.load(std::memory_order_acquire) == seen) {
          std::this_thread::yield();
          continue;
        }
        ++seen;
        for (int i = 0; i < kPerFrame; ++i) enqueue();
        done.fetch_add(1, std::memory_order_acq_rel);
      }
    });
  }
  for (auto _ : state) {
    done.store(0);
    frame.fetch_add(1, std::memory_order_acq_rel);
    while (done.load(std::memory_order_acquire) < kThreads) std::this_thread::yield();
    pump();
  }
  stop.store(true);
  for (auto& p : producers) p.join();
  state.SetItemsProcessed(state.iterations() * kThreads * kPerFrame);
}

void BM_QueueOnMainThread8Threads(benchmark::State& state) {
  Core::ThreadHelper::Init();
  Sink sink;
  const Core::CallBack<> cb = Core::CallBack<>::Bind(&sink, &Sink::Run);
  ProducerFrames(
      state, [&] { Core::ThreadHelper::QueueOnMainThread(cb); }, [] { Core::ThreadHelper::Update(); });
  Core::ThreadHelper::Update();
  benchmark::DoNotOptimize(sink.runs);
}
BENCHMARK(BM_QueueOnMainThread8Threads)->UseRealTime();

// The fair comparison: the same producers on a bare mutex + vector queue.
void BM_MutexQueueBaseline8Threads(benchmark::State& state) {
  std::mutex mu;
  std::vector<std::function<void()>> queue;
  int runs = 0;
  ProducerFrames(
      state,
      [&] {
        std::lock_guard<std::mutex> lock(mu);
        queue.emplace_back([&runs] { ++runs; });
      },
      [&] {
        std::vector<std::function<void()>> batch;
        {
          std::lock_guard<std::mutex> lock(mu);
          batch.swap(queue);
        }
        for (auto& f : batch) f();
      });
  benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_MutexQueueBaseline8Threads)->UseRealTime();

// 10,000 timers, 10 of them due each frame.
void BM_TimerUpdate10kFewDue(benchmark::State& state) {
  Core::ThreadHelper::Init();
  platform::Time::Reset();
  Core::TimerManager::Dispose();
  Sink sink;
  const Core::CallBack<> cb = Core::CallBack<>::Bind(&sink, &Sink::Run);
  for (int i = 0; i < 9990; ++i) Core::TimerManager::AddTimer(1e6f, cb, false, false, false);
  for (int i = 0; i < 10; ++i) Core::TimerManager::AddTimer(0.0f, cb, false, false, false);
  for (auto _ : state) {
    platform::Time::AdvanceFrame(1.0f / 60);
    Core::TimerManager::Update();
  }
  Core::TimerManager::Dispose();
  benchmark::DoNotOptimize(sink.runs);
}
BENCHMARK(BM_TimerUpdate10kFewDue);

// Without a sink nothing may be formatted.
void BM_LogFormatNoSink(benchmark::State& state) {
  Core::Logger::OnLog.Clear();
  for (auto _ : state) Core::Logger::LogFormat("value {0} of {1}", 42, 3.5);
}
BENCHMARK(BM_LogFormatNoSink);

}  // namespace
