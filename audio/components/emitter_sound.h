// EffectSound and EmitterSound: the 3D emitters that post events of their own.
//
// EffectSound: posts AwakeEvents at creation (no emptiness warning there), EnableEvents on each
// enable (after DelayTime s of game time when set; only with AutoEnable), DisableEvents on each
// disable; the trigger-handler activation runs on enable too.
//
// EmitterSound (ambient): SingleLoop registers with the frame driver under "<first event name>
// <object instance id>" from enable to disable; the distance pass posts AudioEvents while it is
// within 65 units and not triggered, and stops them beyond. PeriodTrigger posts after
// InitialDelay, then every MinInterval..MaxInterval s (engine random source) while active and
// enabled. PauseIfInvisible pauses (and resumes) every event on its sound source with 0.1 s fades.
// Disabling clears the periodic flag, so a later enable starts the routine again.
//
// Ownership: engine components. Thread-safety: main thread only. Failure: none.
#pragma once

#include <vector>

#include "audio/components/audio_emitter_3d.h"
#include "platform/engine/routine.h"

namespace Sonivo::Components {

enum class EventPlayMode : int { SingleLoop = 0, PeriodTrigger = 1 };

class EffectSound : public AudioEmitter3D {
 public:
  std::vector<PostEventReference> AwakeEvents;
  std::vector<PostEventReference> EnableEvents;
  std::vector<PostEventReference> DisableEvents;
  float DelayTime = 0;
  bool AutoEnable = true;

  bool IsValid() const override;
  const char* ClassName() const override { return "EffectSound"; }

 protected:
  void Awake() override;
  void HandleEnableEvent() override;
  void HandleDisableEvent() override;

 private:
  platform::Routine DelayedEnable(float seconds);
};

class EmitterSound : public AudioEmitter3D {
 public:
  std::vector<PostEventReference> AudioEvents;
  float InitialDelay = 0;
  float MinInterval = 5;
  float MaxInterval = 10;
  EventPlayMode PlayMode = EventPlayMode::SingleLoop;
  bool PauseIfInvisible = false;
  bool isTriggered = false;  // kept by the frame driver

  virtual void PlaySound();
  virtual void StopSound();
  // The frame driver's post: every event on its sound source.
  virtual void PostEvents3D(Trigger trigger);
  // The renderers' visibility notices.
  void OnBecameVisible();
  void OnBecameInvisible();

  bool IsValid() const override;
  const char* ClassName() const override { return "EmitterSound"; }
  bool isPlaying() const { return _isPlaying; }

 protected:
  void HandleEnableEvent() override;
  void HandleDisableEvent() override;

 private:
  std::string Key() const;
  platform::Routine Periodic();
  bool _isPlaying = false;
  bool registered_ = false;
};

}  // namespace Sonivo::Components

namespace Sonivo {
using Components::EmitterSound;  // the frame driver's name for it
}
