// The four kinds of sound container, each a play logic over its children (sound_container.h):
//   SoundRandomContainer   random (optionally never the same child twice running) or cyclic;
//                          with `loop`, its leaves play as one endless two-source chain;
//   SoundSequenceContainer the next child on each play, wrapping;
//   SoundSwitchContainer   the child mapped to the object's switch value (first mapping when the
//                          switch is not loaded or no mapping names the value); with
//                          SwitchImmediately, a change of the value restarts it on that object;
//   SoundBlendContainer    all children at once; the end callback follows the first child.
//
// Random draws come from the engine's seedable random source (platform/base/random.h). The chosen
// index is run-time state of the shared asset. Ownership, threads, failure: as SoundContainer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/containers/sound_container.h"
#include "audio/model/references.h"
#include "audio/model/switch_event_mapping.h"

namespace Sonivo {

class SoundRandomContainer : public SoundContainer {
 public:
  bool AvoidRepeat = true;
  bool RandomOnLoop = false;
  bool random = true;
  bool loop = false;
  float CrossFadeTime = 0.5f;

  SoundContainer* GetChildByPlayLogic(platform::SceneObject* soundSource) override;
  bool PlaysLoopChain() const override { return loop; }
  std::uint8_t lastPlayedIndex() const { return _lastPlayedIndex; }
  const char* ClassName() const override { return "SoundRandomContainer"; }

 protected:
  void ReadAudioFields(AssetFields& fields) override;

 private:
  std::uint8_t _lastPlayedIndex = 255;
};

class SoundSequenceContainer : public SoundContainer {
 public:
  SoundContainer* GetChildByPlayLogic(platform::SceneObject* soundSource) override;
  const char* ClassName() const override { return "SoundSequenceContainer"; }

 private:
  std::uint8_t _lastPlayedIndex = 255;
};

class SoundSwitchContainer : public SoundContainer {
 public:
  Sonivo::AudioSwitchReference AudioSwitchReference{std::string()};
  std::vector<SwitchEventMapping> SwitchEventMappings;
  bool SwitchImmediately = false;
  float CrossFadeTime = 0.5f;

  void OnValidate() override;
  void Init() override;
  SoundContainer* GetChildByPlayLogic(platform::SceneObject* soundSource) override;
  const char* ClassName() const override { return "SoundSwitchContainer"; }

 protected:
  void ReadAudioFields(AssetFields& fields) override;

 private:
  void OnSwitchChanged(platform::SceneObject* obj);
  // The children rebuilt from the mappings (a mapping's event when it is a SoundContainer).
  void ChildrenFromMappings();
  Core::CallBack<platform::SceneObject*> _onSwitchChanged;
};

class SoundBlendContainer : public SoundContainer {
 public:
  const char* ClassName() const override { return "SoundBlendContainer"; }

 protected:
  SoundClip* GetChild(platform::SceneObject* soundSource, float fadeInTime, const AudioEndCallback& endCallback,
                      Reached& reached, int depth) override;
};

}  // namespace Sonivo
