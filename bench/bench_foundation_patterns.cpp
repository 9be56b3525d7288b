// Callback invocation against std::function, a callback grown by two watched targets (as a
// voice-limited play's end callback) against two bare std::function, the binary heap against std::priority_queue, and
// the bundle scrambler against memcpy bandwidth.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

#include "foundation/binary_heap.h"
#include "foundation/callback.h"
#include "foundation/custom_encryption.h"

namespace {

// Times each foundation primitive next to a standard counterpart doing matching work: calling a
// callback, building one with two targets, filling and draining a heap, and passing over a block
// of bytes. Objects that should not count towards the cost are made before the timed loop. Results
// go through DoNotOptimize so that the compiler cannot drop the work, and both sides of a pair
// share their sizes and inputs, which must be changed together.
struct Adder {
  std::int64_t sum = 0;
  void Add(int v) { sum += v; }
};

void BM_CallBackInvoke(benchmark::State& state) {
  Adder a;
  const auto cb = Core::CallBack<int>::Bind(&a, &Adder::Add);
  int i = 0;
  for (auto _ : state) cb(++i);
  benchmark::DoNotOptimize(a.sum);
}
BENCHMARK(BM_CallBackInvoke);

void BM_StdFunctionInvoke(benchmark::State& state) {
  Adder a;
  const std::function<void(int)> fn = [&a](int v) { a.Add(v); };
  int i = 0;
  for (auto _ : state) fn(++i);
  benchmark::DoNotOptimize(a.sum);
}
BENCHMARK(BM_StdFunctionInvoke);

// A play's end callback: empty, then two lambdas appended, each watching an object a shared_ptr
// owns; dropped at the end of the play.
struct Watched : std::enable_shared_from_this<Watched> {
  std::int64_t sum = 0;
};

// The callback is built and destroyed in each iteration but not called, so this measures
// construction, appending and teardown. The lambdas hold a raw pointer; the weak_ptr beside it is
// what watches the owner.
void BM_CallBackAppendTwoWatched(benchmark::State& state) {
  const auto owner = std::make_shared<Watched>();
  for (auto _ : state) {
    Core::CallBack<int> cb;
    cb += Core::CallBack<int>::Lambda(std::weak_ptr<Watched>(owner), [w = owner.get()](int v) { w->sum += v; });
    cb += Core::CallBack<int>::Lambda(std::weak_ptr<Watched>(owner), [w = owner.get()](int v) { w->sum -= v; });
    benchmark::DoNotOptimize(cb);
  }
}
BENCHMARK(BM_CallBackAppendTwoWatched);

// The same two targets built in place, each watching the object through its own weak reference.
void BM_CallBackAddLambdaTwoSelf(benchmark::State& state) {
  const auto owner = std::make_shared<Watched>();
  // The object must be owned by a shared_ptr, as it is here: that is what sets the weak reference
  // inside enable_shared_from_this.
  Watched* w = owner.get();
  for (auto _ : state) {
    Core::CallBack<int> cb;
    cb.AddLambda(Core::WatchSelf(w), [w](int v) { w->sum += v; });
    cb.AddLambda(Core::WatchSelf(w), [w](int v) { w->sum -= v; });
    benchmark::DoNotOptimize(cb);
  }
}
BENCHMARK(BM_CallBackAddLambdaTwoSelf);

// The lower bound for the two benchmarks above: the same captures in two separate functions, with
// no lifetime watch and no joining.
void BM_StdFunctionTwoLocal(benchmark::State& state) {
  const auto owner = std::make_shared<Watched>();
  for (auto _ : state) {
    std::function<void(int)> fns[2] = {[w = owner.get()](int v) { w->sum += v; },
                                       [w = owner.get()](int v) { w->sum -= v; }};
    benchmark::DoNotOptimize(fns);
  }
}
BENCHMARK(BM_StdFunctionTwoLocal);

struct Node {
  int cost;
  // Positive when a is cheaper: costs 3 and 5 give 5 - 3 = 2. The subtraction cannot overflow
  // because the costs inserted below lie between 0 and 2^24 - 1.
  int Compare(const Node& a, const Node& b) const { return b.cost - a.cost; }
};

constexpr int kHeap = 4096;

void BM_BinaryHeap(benchmark::State& state) {
  Core::BinaryHeap<Node> heap(kHeap);
  for (auto _ : state) {
    // Restarting from the same value gives each pass, here and in the priority_queue run, the same
    // costs. The unsigned arithmetic wraps modulo 2^32 by definition, and the shift by 8 leaves a
    // value that fits a non-negative int.
    std::uint32_t x = 12345;
    for (int i = 0; i < kHeap; ++i) {
      x = x * 1664525u + 1013904223u;
      heap.Insert(Node{static_cast<int>(x >> 8)});
    }
    std::int64_t sum = 0;
    while (heap.Count() > 0) sum += heap.PopRoot().cost;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BinaryHeap);

void BM_PriorityQueue(benchmark::State& state) {
  // std::priority_queue keeps the largest element on top, so the comparison is reversed to pop the
  // smallest cost first. The queue outlives the loop, so its vector keeps its capacity after the
  // first pass.
  auto cmp = [](const Node& a, const Node& b) { return a.cost > b.cost; };
  std::priority_queue<Node, std::vector<Node>, decltype(cmp)> heap(cmp);
  for (auto _ : state) {
    std::uint32_t x = 12345;
    for (int i = 0; i < kHeap; ++i) {
      x = x * 1664525u + 1013904223u;
      heap.push(Node{static_cast<int>(x >> 8)});
    }
    std::int64_t sum = 0;
    while (!heap.empty()) {
      sum += heap.top().cost;
      heap.pop();
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PriorityQueue);

constexpr std::size_t kBlock = 64 * 1024;

void BM_Shift(benchmark::State& state) {
  std::vector<std::uint8_t> data(kBlock, 7);
  for (auto _ : state) {
    // The buffer is not refilled between iterations; each call gets it as the previous one left
    // it.
    Core::CustomEncryption::Shift(data.data(), data.size(), 2020);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_Shift);

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> src(kBlock, 7), dst(kBlock);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kBlock);
    benchmark::DoNotOptimize(dst.data());
  }
  // The same 65,536 bytes per iteration as in BM_Shift, so the two bytes-per-second figures
  // compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_Memcpy);

}  // namespace
