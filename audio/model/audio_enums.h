// The audio middleware's shared enumerations: the playing state of instances and the four kinds
// named in every log record. Member names appear in records exactly as written here.
//
// Thread-safety: constants only. Failure: a value outside an enumeration names itself as its
// number ("7").
#pragma once

#include <string>

namespace Sonivo {

enum class PlayingStatus : int {
  PreEntry = 0, Playing = 1, PreEntryAgain = 2, PendingPostExit = 3, PostExit = 4, Stopping = 5, Idle = 6
};

namespace Tools {

enum class Severity : int { Notification = 0, Warning = 1, Error = 2, None = 3 };

enum class AudioObjectType : int {
  SFX = 0, Music = 1, Voice = 2, Instrument = 3, Switch = 4, AudioState = 5, Parameter = 6, SoundBank = 7,
  Listener = 8, Language = 9, AudioMixer = 10, Component = 11
};

enum class AudioAction : int {
  Play = 0, End = 1, Stop = 2, Pause = 3, Resume = 4, Mute = 5, UnMute = 6, Load = 7, Unload = 8, SetValue = 9,
  GetValue = 10, SetQueue = 11, Stinger = 12, TransitionEnter = 13, TransitionExit = 14, SequenceEnter = 15,
  SequenceExit = 16, PreEntry = 17, Loop = 18, PostExit = 19, VoiceLimit = 20, Activate = 21, Deactivate = 22
};

enum class AudioTriggerSource : int {
  Code = 0, InspectorAudition = 1, Initialization = 2, AnimationSound = 3, AudioListener3D = 4, AudioState = 5,
  ButtonSound = 6, ColliderSound = 7, DropdownSound = 8, EffectSound = 9, EmitterSound = 10, EventSound = 11,
  LoadBank = 12, MenuSound = 13, ScrollSound = 14, SetSwitch = 15, SliderSound = 16, TimelineSound = 17,
  ToggleSound = 18, AudioTimelineClip = 19
};

// Member names, as the records print them.
const char* Name(Severity v);
const char* Name(AudioObjectType v);
const char* Name(AudioAction v);
const char* Name(AudioTriggerSource v);

}  // namespace Tools
}  // namespace Sonivo
