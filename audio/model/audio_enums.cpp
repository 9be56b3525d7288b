/*
 * Turns the record enumerations into their printed names by using the enum value as an index into
 * a constant table. The Name overloads all go through Pick, which also supplies a text for values
 * outside the table. Table order must therefore follow the numbering in the header.
 */
#include "audio/model/audio_enums.h"

#include <array>
#include <string>

namespace Sonivo::Tools {

namespace {

// N comes from the table, so the bounds check follows its size by itself.
template <std::size_t N>
const char* Pick(const std::array<const char*, N>& names, int v) {
  if (v >= 0 && static_cast<std::size_t>(v) < N) return names[static_cast<std::size_t>(v)];
  // Out-of-range values are rare (a cast from stored data); their text lives per thread.
  thread_local std::string text;
  // The buffer is shared by calls with the same N on one thread: the returned pointer holds only
  // until the next out-of-range value there, so copy the text to keep it.
  text = std::to_string(v);
  return text.c_str();
}

// When adding an enum member, add its name at the same position and raise the size. Too many names
// fail to compile, but too few leave null pointers at the end that Pick would return.
constexpr std::array<const char*, 4> kSeverity{"Notification", "Warning", "Error", "None"};
constexpr std::array<const char*, 12> kObjectType{"SFX",       "Music",     "Voice",    "Instrument",
                                                  "Switch",    "AudioState", "Parameter", "SoundBank",
                                                  "Listener",  "Language",  "AudioMixer", "Component"};
constexpr std::array<const char*, 23> kAction{
    "Play",          "End",           "Stop",          "Pause",        "Resume",         "Mute",
    "UnMute",        "Load",          "Unload",        "SetValue",     "GetValue",       "SetQueue",
    "Stinger",       "TransitionEnter", "TransitionExit", "SequenceEnter", "SequenceExit", "PreEntry",
    "Loop",          "PostExit",      "VoiceLimit",    "Activate",     "Deactivate"};
constexpr std::array<const char*, 20> kTrigger{
    "Code",          "InspectorAudition", "Initialization", "AnimationSound", "AudioListener3D",
    "AudioState",    "ButtonSound",       "ColliderSound",  "DropdownSound",  "EffectSound",
    "EmitterSound",  "EventSound",        "LoadBank",       "MenuSound",      "ScrollSound",
    "SetSwitch",     "SliderSound",       "TimelineSound",  "ToggleSound",    "AudioTimelineClip"};

}  // namespace

const char* Name(Severity v) { return Pick(kSeverity, static_cast<int>(v)); }
const char* Name(AudioObjectType v) { return Pick(kObjectType, static_cast<int>(v)); }
const char* Name(AudioAction v) { return Pick(kAction, static_cast<int>(v)); }
const char* Name(AudioTriggerSource v) { return Pick(kTrigger, static_cast<int>(v)); }

}  // namespace Sonivo::Tools
