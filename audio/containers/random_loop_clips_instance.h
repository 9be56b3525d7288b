// RandomLoopClipsInstance: the instance of a leaf under a looping random container. It chains
// clips chosen by the container's play logic without end on two alternating sources: the next
// link starts CrossFadeTime seconds of playing time before the current clip ends (the cross-fade
// start: ceil(samples - CrossFadeTime x rate x |pitch|)), or when the current source wrapped.
// A looping current source stops when the next link starts; a non-looping one plays out its tail.
// The chain ends only when stopped or with its object.
//
// Decision: the container's parameter mappings are bound at the start (and unbound at the end),
// as for a plain instance. A chosen child that is not a clip leaves the chain on its current link.
//
// Ownership, threads, failure: as SoundClipInstance (event_instance_kinds.h).
#pragma once

#include <memory>

#include "audio/model/event_instance_kinds.h"

namespace Sonivo {

class SoundRandomContainer;

class RandomLoopClipsInstance : public SoundClipInstance {
 public:
  void Init(Sonivo::SoundClip* clip, platform::SceneObject* emitter) override;
  void UpdatePlayingStatus() override;
  void SetOutputBus(std::shared_ptr<platform::AudioMixerGroup> group) override;
  void SetVolume(float volume) override;
  void SetPitch(float pitch) override;
  void SetPan(float pan) override;
  std::string TypeName() const override { return "RandomLoopClipsInstance"; }

  // The source of the current link (tests).
  platform::AudioSource* CurrentSource() const { return AudioSource.Get(); }

 protected:
  void OnDestroy() override;

 private:
  std::weak_ptr<SoundRandomContainer> _clipPool;
  std::weak_ptr<Sonivo::SoundClip> _originalClip;
  platform::Handle<platform::AudioSource> _source1, _source2;
  float _volume = 1;
};

}  // namespace Sonivo
