// The music transport's per-frame step with 8 layered tracks playing, beside a bare loop that
// reads the same sources' positions and compares them with the same thresholds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/music/music_transport.h"
#include "audio/runtime/audio_manager.h"
#include "platform/app/prefs.h"
#include "platform/engine/engine.h"
#include "platform/media/audio_source.h"

namespace {

// The transport run and the bare run both set up eight playing 12-second clips, advance the engine
// by two seconds, and then time only the polling. Neither timed loop steps the engine, so each
// iteration measures a frame's check rather than the start of playback. The engine is global
// state: each run resets it before building its scene and again at the end, so nothing is left
// playing for the next benchmark.
std::shared_ptr<Sonivo::MusicLayerContainer> EightLayers() {
  auto layer = std::make_shared<Sonivo::MusicLayerContainer>();
  layer->SetName("Layers");
  for (int i = 0; i < 8; ++i) {
    auto t = std::make_shared<Sonivo::MusicTrack>();
    // Each track gets its own name and its own clip of 576,000 samples per channel, given an empty
    // sample vector. The children must be in place before OnValidate is called on the container.
    t->SetName("L" + std::to_string(i));
    t->Clip = std::make_shared<platform::AudioClip>(t->name(), 48000, 2, 48000 * 12, std::vector<std::int16_t>{});
    t->ExitPosition = {4, 0};
    layer->ChildEvents.push_back(t);
  }
  layer->OnValidate();
  return layer;
}

void BM_MusicStep8Layers(benchmark::State& state) {
  platform::Engine::Reset();
  platform::Prefs::DeleteAll();
  // Engine, preferences and audio manager are reset before the transport is fetched, so settings
  // stored by an earlier run do not carry into this one.
  AudioManager::ResetForTests();
  auto layers = EightLayers();
  auto* transport = Sonivo::MusicTransport::Instance();
  transport->SetMusicQueue(layers, 0);
  platform::Engine::StepFrames(100, 1.0f / 50);  // two seconds in: beats and grid at rest
  for (auto _ : state) {
    transport->UpdateMusicPlayback();
    benchmark::DoNotOptimize(transport->PlayingStatus);
  }
  platform::Engine::Reset();
}
BENCHMARK(BM_MusicStep8Layers);

void BM_BareLoopSameSources(benchmark::State& state) {
  platform::Engine::Reset();
  auto* obj = platform::SceneObject::Create("Sources");
  std::vector<platform::AudioSource*> sources;
  auto clip = std::make_shared<platform::AudioClip>("c", 48000, 2, 48000 * 12, std::vector<std::int16_t>{});
  for (int i = 0; i < 8; ++i) {
    auto* s = obj->AddComponent<platform::AudioSource>();
    s->SetClip(clip);
    s->Play();
    sources.push_back(s);
  }
  platform::Engine::StepFrames(100, 1.0f / 50);
  // At 48,000 Hz these are 1.5, 2 and 8 seconds. The 100 steps of 1/50 s make 2 seconds, or 96,000
  // samples, which is also beatSample + 24000.
  int beatSample = 72000, grid = 96000, exitPosition = 384000;
  for (auto _ : state) {
    const int cur = sources[0]->timeSamples();
    int alive = 0;
    for (auto* s : sources) alive += s->isPlaying() ? 1 : 0;
    benchmark::DoNotOptimize(beatSample + 24000 < cur);
    benchmark::DoNotOptimize(grid < cur);
    benchmark::DoNotOptimize(exitPosition < cur);
    benchmark::DoNotOptimize(alive);
  }
  platform::Engine::Reset();
}
BENCHMARK(BM_BareLoopSameSources);

}  // namespace
