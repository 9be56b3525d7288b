// What a component costs the engine beside the bare work it must match: making, attaching,
// enabling and destroying a component (at the end of a frame, as a sound that ended is taken
// away) beside a bare loop allocating and freeing a block of the same size; and a Handle made
// from a component's pointer and read, beside a plain weak_ptr copy and read; a stored switch
// read through the preferences facade (by a key made once, and by name) beside a bare lookup
// in a hashed map.
#include <benchmark/benchmark.h>

#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/player_prefs.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"

namespace {

// About the size of a sound's source: a few settings and an owned clip reference.
struct Probe : platform::Component {
  std::shared_ptr<int> clip;
  float settings[24] = {};
  int awoken = 0;
  void Awake() override { ++awoken; }
  void OnEnable() override { ++awoken; }
};

constexpr int kBatch = 256;

// kBatch components made, attached and enabled on one object, then destroyed at the end of the
// frame that follows; per component.
void BM_ComponentLifecycle(benchmark::State& state) {
  platform::Engine::Reset();
  platform::EngineLog::SetLogEnabled(false);
  auto* obj = platform::SceneObject::Create("Hero");
  std::vector<Probe*> made;
  made.reserve(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) made.push_back(obj->AddComponent<Probe>());
    for (Probe* p : made) platform::Engine::Destroy(p);
    platform::Engine::Step(1.0f / 60);
    made.clear();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  platform::Engine::Reset();
  platform::EngineLog::SetLogEnabled(true);
}
BENCHMARK(BM_ComponentLifecycle);

// The bare loop: kBatch blocks of the component's size allocated (shared, as the engine owns
// them) and freed; per block.
void BM_BareAllocation(benchmark::State& state) {
  struct Same {
    unsigned char bytes[sizeof(Probe)];
  };
  std::vector<std::shared_ptr<Same>> made;
  made.reserve(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) made.push_back(std::make_shared<Same>());
    benchmark::DoNotOptimize(made.data());
    made.clear();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareAllocation);

// What a play asks of the engine: two components (a sound's instance, then its source) made,
// attached and enabled on one object; every 256 pairs, outside the measure, they are destroyed
// at the end of a frame. Per pair.
struct SmallProbe : platform::Component {
  float settings[12] = {};
  void OnEnable() override { settings[0] = 1; }
};

void BM_AddTwoComponents(benchmark::State& state) {
  platform::Engine::Reset();
  platform::EngineLog::SetLogEnabled(false);
  auto* obj = platform::SceneObject::Create("Hero");
  std::vector<platform::Component*> made;
  made.reserve(2 * kBatch);
  for (auto _ : state) {
    made.push_back(obj->AddComponent<SmallProbe>());
    made.push_back(obj->AddComponent<Probe>());
    if (made.size() == 2 * kBatch) {
      state.PauseTiming();
      for (auto* c : made) platform::Engine::Destroy(c);
      platform::Engine::Step(1.0f / 60);
      made.clear();
      state.ResumeTiming();
    }
  }
  platform::Engine::Reset();
  platform::EngineLog::SetLogEnabled(true);
}
BENCHMARK(BM_AddTwoComponents);

// The bare form: two blocks of the same sizes taken from free lists and constructed, given
// back in the same pattern.
void BM_BarePooledPair(benchmark::State& state) {
  struct Small {
    unsigned char bytes[sizeof(SmallProbe)];
  };
  struct Large {
    unsigned char bytes[sizeof(Probe)];
  };
  std::vector<void*> freeSmall, freeLarge;
  std::vector<std::pair<Small*, Large*>> made;
  made.reserve(kBatch);
  for (auto _ : state) {
    void* a = freeSmall.empty() ? ::operator new(sizeof(Small)) : freeSmall.back();
    if (!freeSmall.empty()) freeSmall.pop_back();
    void* b = freeLarge.empty() ? ::operator new(sizeof(Large)) : freeLarge.back();
    if (!freeLarge.empty()) freeLarge.pop_back();
    made.emplace_back(new (a) Small{}, new (b) Large{});
    benchmark::DoNotOptimize(made.back());
    if (made.size() == kBatch) {
      state.PauseTiming();
      for (auto& [x, y] : made) {
        freeSmall.push_back(x);
        freeLarge.push_back(y);
      }
      made.clear();
      state.ResumeTiming();
    }
  }
  for (void* p : freeSmall) ::operator delete(p);
  for (void* p : freeLarge) ::operator delete(p);
  for (auto& [x, y] : made) {
    ::operator delete(x);
    ::operator delete(y);
  }
}
BENCHMARK(BM_BarePooledPair);

// A Handle made from a live component's pointer and read twice (as the play path does).
void BM_HandleFromPointer(benchmark::State& state) {
  platform::Engine::Reset();
  auto* p = platform::SceneObject::Create("Hero")->AddComponent<Probe>();
  for (auto _ : state) {
    platform::Handle<Probe> h(p);
    benchmark::DoNotOptimize(h.Get());
    benchmark::DoNotOptimize(h.Get());
  }
  platform::Engine::Reset();
}
BENCHMARK(BM_HandleFromPointer);

// The bare form: a weak_ptr copied from one the caller holds, checked twice.
void BM_BareWeakCopy(benchmark::State& state) {
  auto owner = std::make_shared<int>(1);
  const std::weak_ptr<int> held = owner;
  for (auto _ : state) {
    std::weak_ptr<int> w = held;
    benchmark::DoNotOptimize(w.expired());
    benchmark::DoNotOptimize(w.expired());
  }
}
BENCHMARK(BM_BareWeakCopy);

// The sound switch as a play reads it: through the facade, by a key made once.
void BM_SwitchReadThroughKey(benchmark::State& state) {
  static const Core::PlayerPrefs::Key key("AUDIO_SOUND");
  Core::PlayerPrefs::SetInt("AUDIO_SOUND", 1);
  for (auto _ : state) benchmark::DoNotOptimize(Core::PlayerPrefs::GetInt(key, 1));
}
BENCHMARK(BM_SwitchReadThroughKey);

// The same read by name.
void BM_SwitchReadByName(benchmark::State& state) {
  const std::string name = "AUDIO_SOUND";
  Core::PlayerPrefs::SetInt(name, 1);
  for (auto _ : state) benchmark::DoNotOptimize(Core::PlayerPrefs::GetInt(name, 1));
}
BENCHMARK(BM_SwitchReadByName);

// The bare form: a find in a hashed map of strings, as many keys as a game stores.
void BM_BareHashLookup(benchmark::State& state) {
  std::unordered_map<std::string, int> values;
  for (int i = 0; i < 40; ++i) values.emplace("KEY_" + std::to_string(i), i);
  values.emplace("AUDIO_SOUND", 1);
  const std::string name = "AUDIO_SOUND";
  for (auto _ : state) {
    auto it = values.find(name);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_BareHashLookup);

}  // namespace
