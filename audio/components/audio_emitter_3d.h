// AudioEmitter3D: where a component's sounds play. The choice is made on first need and kept
// until that object is destroyed:
//   IsUpdatePosition and (StopOnDestroy or not a play)  -> the own object;
//   IsUpdatePosition, not StopOnDestroy, a play          -> a follower object "<name> (AudioSource)"
//                                                           that takes the emitter's position each
//                                                           late step and outlives it;
//   not IsUpdatePosition, StopOnDestroy                  -> the own object;
//   neither                                              -> the global audio emitter's object.
// Later plays on a follower count one more voice there.
//
// AudioTransformFollower: 0.5 s after its start it destroys its object when nothing was started
// on it (no audio source); AudioEnd counts a voice down and destroys the object with its last
// voice, else only the ended instance. Only voices that really started count: a play the facade
// refused (no instance appeared on the follower) takes its count back, so a follower whose plays
// were all refused still goes after 0.5 s.
//
// Ownership: engine components; the follower is a root object owned by the engine, the emitter
// holds it by handle. Thread-safety: main thread only. Failure: none.
#pragma once

#include <vector>

#include "audio/components/sv_component.h"
#include "audio/model/audio_event_instance.h"

namespace Sonivo::Components {

class AudioEmitter3D;

class AudioTransformFollower : public platform::Component, public AudioInstanceFollower {
 public:
  platform::Handle<AudioEmitter3D> Master;
  int VoiceCount = 1;

  void AudioEnd(AudioEventInstance* instance) override;
  void CheckVoiceExistence();
  std::string TypeName() const override { return "AudioTransformFollower"; }

 protected:
  void Start() override;
  void LateUpdate() override;
};

class AudioEmitter3D : public SvTriggerHandler {
 public:
  bool IsUpdatePosition = true;
  bool StopOnDestroy = true;

  platform::SceneObject* GetSoundSource(bool isPlay);
  const char* ClassName() const override { return "AudioEmitter3D"; }

 protected:
  void PostEvents3D(const std::vector<PostEventReference>& events, Trigger trigger);

 private:
  platform::Handle<platform::SceneObject> _emitter;
};

}  // namespace Sonivo::Components
