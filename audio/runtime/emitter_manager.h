// EmitterManager: the process-wide registry of everything that sounds (live sound, voice and
// music-track instances, switch and parameter instances, looping ambient emitters) and its
// per-frame pass, run from the global audio emitter's late update:
//   sounds' and voices' UpdatePlayingStatus; the music transport (only while a track is live);
//   switch instances' pending switches under _switchlock, then the instances parked meanwhile;
//   one slew step of every slewing parameter; every 30th call, the distance pass.
//
// Each step walks a snapshot of its list, so callbacks may add or end instances during the pass;
// instances ending in it leave the lists when their components are destroyed. Every switch
// instance created during the switch step is parked and appended after it (all of them, in order:
// parking only one would lose the pending switch of the others).
//
// Ownership: the lists hold Handles (weak references) to components the engine owns; a destroyed instance is
// skipped and never reached. The sound list also keeps the contiguous record its pass reads
// (sound_frame_list.h). Thread-safety: main thread only. Failure: records and warnings only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "audio/components/audio_listener_3d.h"
#include "audio/components/emitter_sound.h"
#include "audio/model/audio_parameter.h"
#include "audio/model/audio_switch.h"
#include "audio/model/event_instance_kinds.h"
#include "audio/runtime/sound_frame_list.h"

namespace Sonivo {

class EmitterManager {
 public:
  EmitterManager() = delete;

  static void AddSoundInstance(SoundClipInstance* instance);
  static void RemoveSoundInstance(SoundClipInstance* instance, const std::string& soundClipName);
  static void AddVoiceInstance(VoiceEventInstance* instance);
  static void RemoveVoiceInstance(VoiceEventInstance* instance);
  static void AddMusicInstance(MusicTrackInstance* instance);
  static void RemoveMusicInstance(MusicTrackInstance* instance);
  static void AddSwitchInstance(AudioSwitchInstance* instance);
  static void RemoveSwitchInstance(AudioSwitchInstance* instance);
  static void AddParameterInstance(AudioParameterInstance* instance);
  static void RemoveParameterInstance(AudioParameterInstance* instance);
  // False (with an error line) when the key is taken; the first registration stays.
  static bool AddEmitter(const std::string& name, EmitterSound* emitter);
  static void RemoveEmitter(const std::string& name);
  // The emitter key: event name + the object's instance id in decimal.
  static std::string EmitterKey(const std::string& eventName, const platform::SceneObject& obj);

  static void UpdateAudioInstances();
  static void UpdateEmittersDis();

  // The music transport's per-frame update (set by the transport when it exists).
  static inline std::function<void()> UpdateMusicPlayback;

  static std::vector<std::string> GetSoundInstances();
  static std::vector<std::string> GetVoiceInstances();
  static std::vector<std::string> GetMusicInstances();
  static std::vector<std::string> GetSwitchInstances();
  static std::vector<std::string> GetParameterInstances();
  // The live sound list itself (the sound setting stops these).
  static const std::vector<platform::Handle<SoundClipInstance>>& GetSoundInstancesList();

  static int framecount() { return framecount_; }
  // Forgets every list (tests).
  static void Reset();

 private:
  static inline SoundFrameList _globalSoundInstances;
  static inline std::vector<platform::Handle<VoiceEventInstance>> _globalVoiceInstances;
  static inline std::vector<platform::Handle<MusicTrackInstance>> _globalMusicInstances;
  static inline std::vector<platform::Handle<AudioSwitchInstance>> _globalSwitchInstances;
  static inline std::vector<platform::Handle<AudioParameterInstance>> _globalParameterInstances;
  static inline std::map<std::string, platform::Handle<EmitterSound>> _globalEmitters;
  static inline bool _switchlock = false;
  static inline std::vector<platform::Handle<AudioSwitchInstance>> asitoadd;
  static inline int framecount_ = 0;
};

class ListenerManager {
 public:
  ListenerManager() = delete;
  static void AssignAudioListener(AudioListener3D* listener);
  static void RemoveAudioListener(AudioListener3D* listener);
  static void UpdateListenerPositions();
  // Distance from the emitter object to the global object; 1000 when either is missing.
  static float GetListenerDistance(const platform::SceneObject* emitter);
  static void Reset() { _listeners.clear(); }

 private:
  static inline std::vector<platform::Handle<AudioListener3D>> _listeners;
};

}  // namespace Sonivo
