// Fixture of the sound container, clip, limiter and voice tests: the audio fixture plus a global
// emitter, emitter objects and authored trees built in code, driven frame by frame.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "audio/containers/random_loop_clips_instance.h"
#include "audio/containers/sound_clip.h"
#include "audio/containers/sound_container_kinds.h"
#include "audio/containers/voice_event.h"
#include "audio/containers/voice_limiter.h"
#include "platform/base/random.h"
#include "../audio_test_support.h"

namespace audio_test {

class ContainersTest : public AudioTest {
 public:
  void SetUp() override {
    AudioTest::SetUp();
    global_ = MakeGlobalEmitter();
    platform::Random::Seed(7);
  }

  // A mono clip of `frames` samples at `rate` Hz (data present, level 1000).
  static std::shared_ptr<platform::AudioClip> MakeClip(const std::string& name, int frames = 1000, int rate = 1000) {
    return std::make_shared<platform::AudioClip>(name, rate, 1, frames, std::vector<std::int16_t>(frames, 1000));
  }
  static std::shared_ptr<Sonivo::SoundClip> Leaf(const std::string& name, int frames = 1000) {
    auto leaf = std::make_shared<Sonivo::SoundClip>();
    leaf->SetName(name);
    leaf->Clip = MakeClip(name + ".wav", frames);
    return leaf;
  }
  template <class T>
  static std::shared_ptr<T> Node(const std::string& name, std::vector<std::shared_ptr<Sonivo::SoundContainer>> children) {
    auto node = std::make_shared<T>();
    node->SetName(name);
    node->ChildEvents = std::move(children);
    return node;
  }
  // Authoring and loading, as a bank does: the settings copy, then Init.
  static void Load(const std::shared_ptr<Sonivo::SoundContainer>& root) {
    root->OnValidate();
    root->Init();
  }
  static platform::SceneObject* Object(const std::string& name) { return platform::SceneObject::Create(name); }

  // Clip names of the engine's Play actions, in order.
  static std::vector<std::string> Played() {
    std::vector<std::string> out;
    for (const auto& a : platform::AudioActionLog::Of("Play")) out.push_back(a.clip);
    return out;
  }
  // An end callback counting its calls.
  Sonivo::AudioEndCallback Counter(int& n) {
    return Sonivo::AudioEndCallback::Lambda([&n](platform::SceneObject*) { ++n; });
  }
  // A counter that lives as long as the test: an instance that is still sounding calls back when
  // the engine destroys it later (at a reset or the test's end), after a loop's locals are gone.
  int& NewCounter() { return counters_.emplace_back(0); }
  static void Frames(int n) { platform::Engine::StepFrames(n); }

  platform::SceneObject* global_ = nullptr;
  std::deque<int> counters_;
};

}  // namespace audio_test
