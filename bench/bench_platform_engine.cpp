// Cost of one engine frame with many components, routines and delayed calls.
#include <benchmark/benchmark.h>

#include "platform/engine/engine.h"

namespace {

// Gives each object a component with per-frame callbacks, an endless coroutine and a repeating
// call, then times fixed 0.02 s engine steps. The engine is reset before and after, so the load is
// only the objects made here.
struct Busy : platform::Component {
  int n = 0;
  Busy() { RegisterMessage("Tick", &Busy::Tick); }
  void Tick() { ++n; }
  void Update() override { ++n; }
  void LateUpdate() override { ++n; }
  void FixedUpdate() override { ++n; }
  platform::Routine Loop() {
    for (;;) co_await platform::NextFrame{};
  }
};

void BM_StepFrame(benchmark::State& state) {
  platform::Engine::Reset();
  const int count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    auto* b = platform::SceneObject::Create("o" + std::to_string(i))->AddComponent<Busy>();
    b->StartCoroutine(b->Loop());
    b->InvokeRepeating("Tick", 0.0f, 0.02f);
  }
  for (auto _ : state) platform::Engine::Step(0.02f);
  // Items are components, not callbacks: 1,000 components stepped once count as 1,000 items.
  state.SetItemsProcessed(state.iterations() * count);
  platform::Engine::Reset();
}
BENCHMARK(BM_StepFrame)->Arg(100)->Arg(1000);

}  // namespace
