// Sound playback costs beside the bare loops they must match: PlaySound of a loaded two-level
// event (random container over clips: lookup, rolls, instance, source, start), with the voice
// limit off and, as authored events have it, on (counts per level and their release on the end
// callback), against a bare registry lookup, and the per-frame pass over 1,000 sounding voices under a limiter against
// a bare loop reading the same sources.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/containers/sound_clip.h"
#include "audio/containers/sound_container_kinds.h"
#include "audio/containers/voice_limiter.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/emitter_manager.h"
#include "audio/runtime/global_audio_emitter.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/app/prefs.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"
#include "platform/media/audio_action_log.h"

namespace {

using namespace Sonivo;

std::shared_ptr<platform::AudioClip> Clip(const std::string& name, int frames) {
  return std::make_shared<platform::AudioClip>(name, 1000, 1, frames, std::vector<std::int16_t>(frames, 1));
}

std::shared_ptr<SoundRandomContainer> TwoLevel(const std::string& name, bool voiceLimit = false) {
  auto root = std::make_shared<SoundRandomContainer>();
  root->SetName(name);
  for (int i = 0; i < 3; ++i) {
    auto leaf = std::make_shared<SoundClip>();
    leaf->SetName(name + "_" + std::to_string(i));
    leaf->Clip = Clip(leaf->name(), 100000);
    leaf->Loop = true;
    root->ChildEvents.push_back(leaf);
  }
  root->EnableVoiceLimit = voiceLimit;
  root->VoiceLimitGlobal = root->VoiceLimitGameObject = 255;  // wide enough to admit every play below
  root->OnValidate();
  root->Init();
  return root;
}

void Fresh() {
  platform::Engine::Reset();
  AudioManager::ResetForTests();
  platform::EngineLog::SetLogEnabled(false);
  // As in the client: nothing reads the sources' action log (the tests turn neither off).
  platform::AudioActionLog::SetRecording(false);
  platform::SceneObject::Create("Global Audio Emitter")->AddComponent<GlobalAudioEmitter>();
}

void BM_PlaySoundTwoLevel(benchmark::State& state) {
  Fresh();
  for (int i = 0; i < 200; ++i) SvAssetLoader::RegisterEvent(TwoLevel("Event_" + std::to_string(i)));
  SvAssetLoader::RegisterEvent(TwoLevel("Boom"));
  auto* obj = platform::SceneObject::Create("Hero");
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AudioManager::PlaySound("Boom", obj, 0, nullptr, AudioManager::Trigger::EffectSound));
    if (++n == 256) {
      // Outside the measure: stop them and let the engine take the ended instances away.
      state.PauseTiming();
      AudioManager::StopAll(obj, 0);
      platform::Engine::Step(1.0f / 60);
      n = 0;
      state.ResumeTiming();
    }
  }
  platform::EngineLog::SetLogEnabled(true);
}
BENCHMARK(BM_PlaySoundTwoLevel);

// The same event with the voice limit on, played in turn on four objects so every play is
// admitted (at most 128 counted at once, against limits of 255).
void BM_PlaySoundTwoLevelVoiceLimited(benchmark::State& state) {
  Fresh();
  for (int i = 0; i < 200; ++i) SvAssetLoader::RegisterEvent(TwoLevel("Event_" + std::to_string(i), true));
  const auto boom = TwoLevel("Boom", true);
  SvAssetLoader::RegisterEvent(boom);
  std::vector<platform::SceneObject*> objs;
  for (int i = 0; i < 4; ++i) objs.push_back(platform::SceneObject::Create("Hero" + std::to_string(i)));
  int n = 0;
  for (auto _ : state) {
    if (AudioManager::PlaySound("Boom", objs[static_cast<std::size_t>(n & 3)], 0, nullptr,
                                AudioManager::Trigger::EffectSound)
            .empty()) {
      state.SkipWithError("a play was refused");
      break;
    }
    if (++n == 128) {
      state.PauseTiming();
      for (auto* obj : objs) AudioManager::StopAll(obj, 0);
      platform::Engine::Step(1.0f / 60);
      n = 0;
      if (boom->CurrentVoicesGlobal() != 0) state.SkipWithError("counts not released at the end");
      state.ResumeTiming();
    }
  }
  platform::EngineLog::SetLogEnabled(true);
}
BENCHMARK(BM_PlaySoundTwoLevelVoiceLimited);

void BM_BareRegistryLookup(benchmark::State& state) {
  std::map<std::string, std::shared_ptr<AudioEvent>> registry;
  for (int i = 0; i < 200; ++i) registry.emplace("Event_" + std::to_string(i), nullptr);
  registry.emplace("Boom", nullptr);
  const std::string name = "Boom";
  for (auto _ : state) {
    auto it = registry.find(name);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_BareRegistryLookup);

// 1,000 looping sounds on 100 objects, admitted by five limiters of 200 voices.
std::vector<platform::AudioSource*> ThousandVoices() {
  Fresh();
  std::vector<std::shared_ptr<SoundClip>> leaves;
  for (int i = 0; i < 5; ++i) {
    auto leaf = std::make_shared<SoundClip>();
    leaf->SetName("voice" + std::to_string(i));
    leaf->Clip = Clip(leaf->name(), 100000);
    leaf->Loop = true;
    leaf->VoiceLimiter = std::make_shared<VoiceLimiter>();  // a limiter holds at most 255
    leaf->VoiceLimiter->MaxVoicesLimit = 200;
    leaf->VoiceLimitGlobal = leaf->VoiceLimitGameObject = 255;
    leaf->Init();
    leaves.push_back(leaf);
  }
  std::vector<platform::AudioSource*> sources;
  for (int o = 0; o < 100; ++o) {
    auto* obj = platform::SceneObject::Create("o" + std::to_string(o));
    for (int k = 0; k < 10; ++k) leaves[static_cast<std::size_t>(k % 5)]->Play(obj, 0, nullptr);
    for (auto* s : obj->GetComponents<platform::AudioSource>()) sources.push_back(s);
  }
  static std::vector<std::shared_ptr<SoundClip>> keep;
  keep = std::move(leaves);
  return sources;
}

void BM_ThousandVoicesPerFrame(benchmark::State& state) {
  const auto sources = ThousandVoices();
  if (EmitterManager::GetSoundInstancesList().size() != 1000) state.SkipWithError("not 1000 voices");
  for (auto _ : state) EmitterManager::UpdateAudioInstances();
  platform::EngineLog::SetLogEnabled(true);
}
BENCHMARK(BM_ThousandVoicesPerFrame);

void BM_BareLoopSameSources(benchmark::State& state) {
  const auto sources = ThousandVoices();
  std::vector<int> last(sources.size(), -1);
  for (auto _ : state) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const int now = sources[i]->timeSamples();
      if (now < last[i] && !sources[i]->isPlaying()) benchmark::DoNotOptimize(now);
      last[i] = now;
    }
    benchmark::ClobberMemory();
  }
  platform::EngineLog::SetLogEnabled(true);
}
BENCHMARK(BM_BareLoopSameSources);

}  // namespace
