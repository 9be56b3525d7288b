// GlobalAudioEmitter: the component of the object "Global Audio Emitter". It plays every sound
// without an object of its own, runs the mixer ramps, and drives the middleware once per frame
// from its late update: the per-frame actions, the listener position, EmitterManager's pass.
// Creating it replaces an earlier global object at once; the object is kept across scenes.
//
// Mixer ramps (routines of this component, resumed after each fixed tick, on scaled time):
//   timed ramp (SetAudioMixerVolume): linear from the current to the target over the fade, ends
//     exactly at the target; at most one per parameter, a new one replaces the old;
//   rate ramp (SetAudioMixerParameter): moves by rate x fixed step per tick and ends when it is
//     within |rate| x 0.01 of the target or reaches or passes it (then it writes the target), so
//     a long fixed step cannot carry it away. Rate ramps are not tracked.
// Without a live emitter (or with a fade of 0) the target is written at once.
//
// Ownership: the engine owns the component and its object; the statics are handles (weak).
// Thread-safety: main thread only. Failure: a parameter the mixer does not expose is not written.
#pragma once

#include <map>
#include <string>

#include "foundation/callback.h"
#include "platform/engine/component.h"
#include "platform/engine/routine.h"

namespace Sonivo {

class GlobalAudioEmitter : public platform::Component {
 public:
  static inline platform::Handle<platform::SceneObject> GlobalObject;
  static inline platform::Handle<GlobalAudioEmitter> Instance;
  static inline platform::Handle<platform::SceneObject> InstrumentRack;
  // The per-frame actions (the MIDI input's update when MIDI is on).
  static inline Core::CallBack<> _audioUpdate;

  static void AddMicrophone();
  static void AddMidi();
  static void SetAudioMixerParameter(const std::string& parameterName, float currentValue, float targetValue,
                                     float fadeTime);
  static void SetAudioMixerVolume(const std::string& parameterName, float currentValue, float targetValue,
                                  float fadeTime);
  // Whether a timed ramp runs on the parameter.
  static bool HasRamp(const std::string& parameterName);

  std::string TypeName() const override { return "GlobalAudioEmitter"; }

 protected:
  void Awake() override;
  void LateUpdate() override;

 private:
  static platform::Routine RateRamp(std::string parameter, float current, float target, float rate);
  static platform::Routine TimedRamp(platform::Handle<GlobalAudioEmitter> self, std::string parameter, float from,
                                     float to, float fadeTime, std::uint64_t ticket);
  struct Ramp {
    platform::RoutineId id;
    std::uint64_t ticket;
  };
  std::map<std::string, Ramp> ramps_;
  std::uint64_t nextTicket_ = 0;
};

}  // namespace Sonivo
