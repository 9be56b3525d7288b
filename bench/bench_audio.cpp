// Audio middleware costs beside the bare loops they must match: a filtered-out log record
// against an empty call (and the record's formatting against fmt::format: the toolchain has no std::format), the frame driver over
// 1,000 live instances against a plain loop over the same objects, and posting an event by
// reference against a bare map lookup.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/model/audio_parameter.h"
#include "audio/model/audio_switch.h"
#include "audio/model/event_instance_kinds.h"
#include "audio/model/references.h"
#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/emitter_manager.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"

namespace {

using namespace Sonivo;
using namespace Sonivo::Tools;

// Takes the same argument types as the real record call, so both benchmarks pay for passing them.
// Being noinline keeps the call itself, and the memory clobber gives the body an effect the
// optimiser must respect.
[[gnu::noinline]] void EmptyRecord(Severity, AudioObjectType, AudioAction, AudioTriggerSource, std::string_view,
                                   const platform::SceneObject*, std::string_view) {
  benchmark::ClobberMemory();
}

void BM_RecordFilteredOut(benchmark::State& state) {
  // The library may run a benchmark function several times while it settles on an iteration count,
  // so each setup starts from a reset engine.
  platform::Engine::Reset();
  auto* obj = platform::SceneObject::Create("Hero");
  // A Notification record is below this level, so the loop measures the early exit and no
  // formatting.
  SvEngineHelper::DebugLogLevel = Severity::Error;
  for (auto _ : state)
    SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::SFX, AudioAction::Play,
                                    AudioTriggerSource::Code, "UI_Click", obj, "SFX is Loading");
}
BENCHMARK(BM_RecordFilteredOut);

void BM_EmptyCall(benchmark::State& state) {
  platform::Engine::Reset();
  auto* obj = platform::SceneObject::Create("Hero");
  for (auto _ : state)
    EmptyRecord(Severity::Notification, AudioObjectType::SFX, AudioAction::Play, AudioTriggerSource::Code, "UI_Click",
                obj, "SFX is Loading");
}
BENCHMARK(BM_EmptyCall);

void BM_RecordWritten(benchmark::State& state) {
  platform::Engine::Reset();
  platform::EngineLog::Reset();
  auto* obj = platform::SceneObject::Create("Hero");
  // Lowering the threshold to the record's own severity lets it through, so this loop pays for
  // formatting and writing.
  SvEngineHelper::DebugLogLevel = Severity::Notification;
  for (auto _ : state)
    SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::SFX, AudioAction::Play,
                                    AudioTriggerSource::Code, "UI_Click", obj, "SFX is Loading");
  // The level is static and shared by the whole process; left at Notification it would let records
  // through in benchmarks that run later.
  SvEngineHelper::DebugLogLevel = Severity::Error;
}
BENCHMARK(BM_RecordWritten);

void BM_FmtFormatOfTheRecord(benchmark::State& state) {
  for (auto _ : state) {
    // Formats a record from ready-made strings, beginning "AudioNotification: SFX_Play", then the
    // tab-separated fields. Turning enums into names and writing to the log are not in this
    // figure.
    std::string s = fmt::format("Audio{}: {}_{}\tName: {}\tTrigger: {}\tGameObject: {}\tMessage: {}", "Notification",
                                "SFX", "Play", "UI_Click", "Code", "Hero", "SFX is Loading");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FmtFormatOfTheRecord);

// Replaces the playback check with a counter, so the frame benchmarks measure reaching the
// instance and the virtual call rather than audio work. BenchVoice does the same for voices.
class BenchClip : public SoundClipInstance {
 public:
  void UpdatePlayingStatus() override { ++updates; }
  int updates = 0;
};
class BenchVoice : public VoiceEventInstance {
 public:
  void UpdatePlayingStatus() override { ++updates; }
  int updates = 0;
};

// Handles to what Build made. The component pointers are not owned here and must not be used after
// the next engine reset; the shared pointers hold the switch and the parameter for as long as the
// scene is kept.
struct Scene {
  std::vector<BenchClip*> clips;
  std::vector<BenchVoice*> voices;
  std::vector<AudioSwitchInstance*> switches;
  std::vector<AudioParameterInstance*> parameters;
  std::shared_ptr<AudioSwitch> sw;
  std::shared_ptr<AudioParameter> param;
};

// 200 sounds, 50 voices, 650 controller instances and 100 emitters: 1,000 live objects.
Scene Build() {
  // Both resets come first so that instances registered by an earlier run do not add to the 1,000.
  platform::Engine::Reset();
  AudioManager::ResetForTests();
  Scene s;
  s.sw = std::make_shared<AudioSwitch>();
  s.sw->SetName("Surface");
  s.sw->SwitchNames = {"A", "B"};
  s.sw->CooldownTime = 1;
  s.sw->Init();
  s.param = std::make_shared<AudioParameter>();
  s.param->SetName("Speed");
  s.param->Init();
  for (int i = 0; i < 200; ++i) {
    auto* c = platform::SceneObject::Create("s" + std::to_string(i))->AddComponent<BenchClip>();
    // Registration is what brings the clip into the driver's pass; the vector beside it serves the
    // bare loop.
    EmitterManager::AddSoundInstance(c);
    s.clips.push_back(c);
  }
  for (int i = 0; i < 50; ++i) {
    auto* v = platform::SceneObject::Create("v" + std::to_string(i))->AddComponent<BenchVoice>();
    EmitterManager::AddVoiceInstance(v);
    s.voices.push_back(v);
  }
  for (int i = 0; i < 325; ++i) {
    auto* obj = platform::SceneObject::Create("c" + std::to_string(i));
    s.switches.push_back(s.sw->GetOrAddSwitchInstance(obj));
    // Called for its side effect, with the value dropped: it gives the object its parameter
    // instance, which the next statement fetches. In the other order a null pointer would enter
    // the list and the bare loop would dereference it.
    s.param->GetValue(obj);
    s.parameters.push_back(obj->GetComponent<AudioParameterInstance>());
  }
  for (int i = 0; i < 100; ++i) {
    auto* obj = platform::SceneObject::Create("e" + std::to_string(i));
    // Each emitter gets its own name, Amb0 to Amb99, so there are 100 separate registrations.
    EmitterManager::AddEmitter("Amb" + std::to_string(i), obj->AddComponent<EmitterSound>());
  }
  return s;
}

void BM_FrameDriver1000(benchmark::State& state) {
  Scene s = Build();
  // The driver takes no argument and works from what Build registered; the scene is kept for the
  // read of a counter after the loop.
  for (auto _ : state) EmitterManager::UpdateAudioInstances();
  benchmark::DoNotOptimize(s.clips[0]->updates);
}
BENCHMARK(BM_FrameDriver1000);

// Does by hand the per-instance steps over 200 clips, 50 voices, 325 switches and 325 parameters.
// The emitters have no step here, so 900 objects are visited.
void BM_BareLoopSameObjects(benchmark::State& state) {
  Scene s = Build();
  int frame = 0;
  for (auto _ : state) {
    for (auto* c : s.clips) c->UpdatePlayingStatus();
    for (auto* v : s.voices) v->UpdatePlayingStatus();
    for (auto* w : s.switches) w->CheckPendingSwitch();
    // Idle parameters cost a check and no update.
    for (auto* p : s.parameters)
      if (p->isSlewing()) p->UpdateSlewValues();
    // A counter that wraps at 30 adds one small branch per frame to the baseline.
    if (++frame == 30) frame = 0;
    // Forces the counters to be written on each pass, so the compiler cannot merge many frames
    // into one addition.
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(s.clips[0]->updates);
}
BENCHMARK(BM_BareLoopSameObjects);

// An event whose operations do nothing except count plays, which leaves the cost of posting as the
// cost of finding and dispatching it. It reports itself valid and has the SFX type.
class QuietEvent : public AudioEvent {
 public:
  explicit QuietEvent(std::string name = "Boom") { SetName(std::move(name)); }
  int plays = 0;
  void CleanUp() override {}
  bool IsValid() const override { return true; }
  void Init() override {}
  void Dispose() override {}
  std::string Play(platform::SceneObject*, float, AudioEndCallback) override {
    ++plays;
    // The returned string is empty, so no allocation for it enters the measurement.
    return {};
  }
  void Stop(platform::SceneObject*, float) override {}
  void StopAll(float) override {}
  void Mute(platform::SceneObject*, float) override {}
  void UnMute(platform::SceneObject*, float) override {}
  void Pause(platform::SceneObject*, float) override {}
  void Resume(platform::SceneObject*, float) override {}
  AudioObjectType GetEventType() const override { return AudioObjectType::SFX; }
  const char* ClassName() const override { return "QuietEvent"; }
};

void BM_PostByReference(benchmark::State& state) {
  platform::Engine::Reset();
  AudioManager::ResetForTests();
  auto evt = std::make_shared<QuietEvent>();
  SvAssetLoader::RegisterEvent(evt);
  // Another 200 events surround "Boom", so the lookup works against 201 names, as many as the bare
  // map holds.
  for (int i = 0; i < 200; ++i) SvAssetLoader::RegisterEvent(std::make_shared<QuietEvent>("Event_" + std::to_string(i)));
  auto* obj = platform::SceneObject::Create("Hero");
  // The reference is built once outside the loop, as game code would keep it; the loop measures
  // Post alone.
  PostEventReference post("Boom");
  for (auto _ : state) post.Post(obj, AudioTriggerSource::EffectSound);
  benchmark::DoNotOptimize(evt->plays);
}
BENCHMARK(BM_PostByReference);

void BM_BareMapLookup(benchmark::State& state) {
  std::map<std::string, std::shared_ptr<QuietEvent>> registry;
  for (int i = 0; i < 200; ++i) registry.emplace("Event_" + std::to_string(i), std::make_shared<QuietEvent>());
  registry.emplace("Boom", std::make_shared<QuietEvent>());
  // A ready std::string avoids building a temporary key on each find. "Boom" sorts before the
  // "Event_" keys and differs from them in the first character, so comparisons along the way end
  // at once.
  const std::string name = "Boom";
  for (auto _ : state) {
    auto it = registry.find(name);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_BareMapLookup);

}  // namespace
