// AnimationSound: plays, stops and filters events named by the animated object's animation events;
// the animator's states set its animation audio state (AudioState below), which filters the
// events that carry an integer parameter or conditions.
//
// PlaySound(evt): the text "E" plays E when the integer is 0 or equals state + 1 (None 1, Show 2,
// Battle 3); the text "E.C1.C2..." plays E once for every condition that names the current state
// or the firing animator state. PlayVoice filters conditions the same way; a single name with a
// non-zero integer plays nothing. disablesound blocks plays, never stops. StopMusic fades out
// over 0.5 s whatever name it carries.
//
// AudioState: an animator state's behaviour: on enter it sets EnterSwitches and posts EnterEvents
// on the animator's object, then sets the animation sound's state (added when missing); on exit
// the Exit lists, then the state back to None when ResetStateOnExit.
//
// Ownership: engine components (AudioState is a plain object the animator owns; it holds the
// sound by handle). Thread-safety: main thread only. Failure: none.
#pragma once

#include <string>
#include <vector>

#include "audio/components/audio_emitter_3d.h"
#include "platform/assets/animation_clip.h"
#include "platform/assets/animation_event.h"

namespace Sonivo::Components {

enum class AnimationAudioState : int { None = 0, Show = 1, Battle = 2 };
const char* Name(AnimationAudioState state);

class AnimationSound : public AudioEmitter3D {
 public:
  bool disablesound = false;

  // The animation event receivers.
  void PlaySound(const platform::AnimationEvent& evt);
  void PlayVoice(const platform::AnimationEvent& evt);
  void PlayMusic(const std::string& eventName);
  void StopSound(const std::string& eventName);
  void StopVoice(const std::string& eventName);
  void StopMusic(const std::string& eventName);
  void SetAnimationState(AnimationAudioState newState);
  AnimationAudioState animationAudioState() const { return _animationAudioState; }

  bool IsValid() const override;
  const char* ClassName() const override { return "AnimationSound"; }

 private:
  // How many times the event's text asks for its first part to play.
  int Plays(const platform::AnimationEvent& evt, bool voice) const;
  AnimationAudioState _animationAudioState = AnimationAudioState::None;
};

struct AnimationAudioEvent {
  std::string ClipName;
  int Frame = 0;
  PostEventReference AudioEvent{std::string()};
  bool operator==(const AnimationAudioEvent& o) const {
    return AudioEvent.Equals(o.AudioEvent) && ClipName == o.ClipName && Frame == o.Frame;
  }
};

// LegacyAnimationSound: writes its events into the legacy clips of its object at its start (at
// Frame / FrameRate s, the receiver chosen by action and type: Play -> PlaySound / PlayMusic /
// PlayVoice, Stop -> StopSound / StopMusic / StopVoice, other actions none), once per clip and
// name however many objects share the clip. The clips are shared, so at destruction it removes
// only an event it (or a component sharing it) added, and only when the last of those goes;
// an event that was authored in the clip is never removed.
class LegacyAnimationSound : public AnimationSound {
 public:
  int FrameRate = 30;
  std::vector<AnimationAudioEvent> AudioEvents;
  bool IsValid() const override;
  const char* ClassName() const override { return "LegacyAnimationSound"; }
  // The receiver's name for a reference, empty when the action adds none.
  static std::string FunctionName(const PostEventReference& ref);

 protected:
  void Start() override;
  void OnDestroy() override;

 private:
  std::vector<std::pair<std::weak_ptr<platform::AnimationClip>, std::string>> added_;
};

class AudioState {
 public:
  std::vector<PostEventReference> EnterEvents;
  std::vector<PostEventReference> ExitEvents;
  std::vector<SetSwitchReference> EnterSwitches;
  std::vector<SetSwitchReference> ExitSwitches;
  bool ResetStateOnExit = true;
  Components::AnimationAudioState AnimationAudioState = Components::AnimationAudioState::None;

  void OnStateEnter(platform::SceneObject* animator);
  void OnStateExit(platform::SceneObject* animator);
  bool IsValid() const;

 private:
  platform::Handle<AnimationSound> _animationSound;
};

}  // namespace Sonivo::Components
