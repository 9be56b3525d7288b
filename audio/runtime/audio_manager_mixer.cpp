// AudioManager: decibels, the mixer, the music fade, and the menu, battle and ambience ducking.
#include <charconv>
#include <cmath>

#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/global_audio_emitter.h"

namespace {

using Sonivo::GlobalAudioEmitter;

// Sets the value at once with no fade, and does nothing while there is no mixer.
void WriteNow(const std::string& parameter, float value) {
  if (AudioManager::AudioMixer) AudioManager::AudioMixer->SetFloat(parameter, value);
}

// The volume fades go through the global emitter, so the ducking methods ask this before starting
// one.
bool EmitterExists() { return GlobalAudioEmitter::Instance.Alive(); }

// The level music returns to, worked out afresh from the music volume on each call: 100 gives 0 dB
// and 50 about -6 dB.
float MusicBase() { return AudioManager::LinearToDecibel(AudioManager::MusicVolume()); }

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// What GetAudioMixer answered per (type, sub-mixer), for the mixer's groups as they stood at
// `stamp`: every sound a play starts asks for its group, and the answer only changes when a
// group is made. Bounded: past kMaxEntries distinct pairs it starts over.
struct GroupCache {
  static constexpr std::size_t kMaxEntries = 64;
  struct Entry {
    std::string type;
    std::string subMixer;  // "" for none
    // Null when the path matched no group. That answer is cached as well, so a missing group is
    // not searched for at every play.
    std::shared_ptr<platform::AudioMixerGroup> group;
  };
  std::uint64_t stamp = 0;  // no mixer has stamp 0
  std::vector<Entry> entries;
};
GroupCache& Groups() {
  static GroupCache cache;  // main thread only, as the mixer
  return cache;
}

}  // namespace

// Takes a volume where 100 means full level: 100 gives 0 dB, 50 about -6 and 1 gives -40. There is
// no upper limit, so 200 gives about +6.
float AudioManager::LinearToDecibel(float linear) {
  // The formula reaches -80 exactly at 0.01, so the cut-off leaves no jump and keeps zero and
  // negative values away from log10.
  if (std::isnan(linear) || linear <= 0.01f) return -80;
  return std::max(-80.0f, 20.0f * std::log10(linear / 100.0f));
}

// Type "A" with sub-mixer "B" looks up "Master/A/B", and without a sub-mixer "Master/A". The first
// match is taken. An absent sub-mixer and an empty one share a cache entry.
std::shared_ptr<platform::AudioMixerGroup> AudioManager::GetAudioMixer(const std::string& type,
                                                                       const std::optional<std::string>& subMixer) {
  if (!AudioMixer) return nullptr;
  const std::string_view sub = subMixer ? std::string_view(*subMixer) : std::string_view();
  GroupCache& cache = Groups();
  // Any change of the stamp drops all entries, since a new group may turn an earlier miss into a
  // match.
  if (cache.stamp != AudioMixer->groupsStamp()) {
    cache.entries.clear();
    cache.stamp = AudioMixer->groupsStamp();
  }
  for (const auto& e : cache.entries)
    if (e.type == type && e.subMixer == sub) return e.group;
  std::string path = "Master/" + type;
  if (!sub.empty()) path.append("/").append(sub);
  auto groups = AudioMixer->FindMatchingGroups(path);
  auto group = groups.empty() ? nullptr : groups.front();
  if (cache.entries.size() >= GroupCache::kMaxEntries) cache.entries.clear();
  cache.entries.push_back({type, std::string(sub), group});
  return group;
}

// Writes the same -80 floor that LinearToDecibel uses and leaves the stored volumes alone, so
// UnmuteAudio can work the levels out again and muting twice does no harm. Disabled categories are
// not written.
void AudioManager::MuteAudio() {
  if (!AudioInitSettings::Initialized) return;
  if (SoundEnabled()) WriteNow("SoundVolume", -80);
  if (VoiceEnabled()) WriteNow("VoiceVolume", -80);
  if (MusicEnabled()) WriteNow("MusicVolume", -80);
}

void AudioManager::UnmuteAudio() {
  if (!AudioInitSettings::Initialized) return;
  if (SoundEnabled()) WriteNow("SoundVolume", LinearToDecibel(SoundVolume()));
  if (VoiceEnabled()) WriteNow("VoiceVolume", LinearToDecibel(VoiceVolume()));
  if (MusicEnabled()) WriteNow("MusicVolume", LinearToDecibel(MusicVolume()));
}

// The fade starts from the mixer's present value, so a call during another fade does not jump. If
// the parameter cannot be read, nothing is changed or logged.
void AudioManager::SetAudioMixerParameter(const std::string& parameterName, float targetValue, float fadeTime) {
  float current = 0;
  if (!AudioMixer || !AudioMixer->GetFloat(parameterName, current)) return;
  GlobalAudioEmitter::SetAudioMixerParameter(parameterName, current, targetValue, fadeTime);
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, targetValue).ptr;
  Sonivo::Tools::SvEngineHelper::DebugToProfiler(
      Sonivo::Tools::Severity::Notification, Sonivo::Tools::AudioObjectType::AudioMixer,
      Sonivo::Tools::AudioAction::SetValue, Trigger::Code, parameterName, nullptr, "Set to " + std::string(text, end));
}

void AudioManager::FadeMusic(bool bout, float resonance, float fadevol, float fadetime) {
  // fadecount works as a 0 or 1 flag here: a second fade-out is ignored, and so is a fade-in with
  // no fade-out before it.
  if (bout ? fadecount > 0 : fadecount <= 0) return;
  fadecount += bout ? 1 : -1;
  WriteNow("MusicCutoff", bout ? 2000.0f : 22000.0f);
  WriteNow("MusicResonance", resonance);
  const float base = MusicBase();
  if (bout) {
    // With a base of 0 and fadevol 6 this runs from 0 to -6, and the fade-in from -6 to 0. Both
    // calls need the same fadevol, or the fade-in starts at a level the music is not at.
    GlobalAudioEmitter::SetAudioMixerVolume("MusicVolume", base, base - fadevol, fadetime);
  } else {
    GlobalAudioEmitter::SetAudioMixerVolume("MusicVolume", base - fadevol, base, fadetime);
  }
}

// Lowers a sub-mixer by volume decibels, or with back set raises it to its base again. Names
// starting with "Ambience" use AmbienceVolume as base, others the music level. The cutoff is
// written at once, even when no emitter exists to run the fade.
void AudioManager::MixerControl(const std::string& subMixerName, float volume, float cutoffFreq, float fadetime,
                                bool back) {
  if (subMixerName.empty()) return;
  WriteNow(subMixerName + "Cutoff", cutoffFreq);
  const float base = StartsWith(subMixerName, "Ambience") ? AmbienceVolume : MusicBase();
  if (!EmitterExists()) return;
  if (back) {
    GlobalAudioEmitter::SetAudioMixerVolume(subMixerName + "Volume", base - volume, base, fadetime);
  } else {
    GlobalAudioEmitter::SetAudioMixerVolume(subMixerName + "Volume", base, base - volume, fadetime);
  }
}

// Each fade goes 60 dB below its own base, so a dragonvol of 3 ends at -57. The bases are not
// changed, which lets RecoverBattle run the same path backwards.
void AudioManager::DuckBattle() {
  if (EmitterExists()) {
    GlobalAudioEmitter::SetAudioMixerVolume("BattleVolume", battlevol, battlevol - 60, 3);
    GlobalAudioEmitter::SetAudioMixerVolume("CommanderSkillVolume", commandervol, commandervol - 60, 3);
    GlobalAudioEmitter::SetAudioMixerVolume("DragonSkillVolume", dragonvol, dragonvol - 60, 3);
  }
  WriteNow("BattleCutoff", 11000);
  bDuckBattle = true;
}

// The fades start at 60 below base whatever the present level is; called while not ducked, this
// would first drop the sound. CheckMixerControl therefore tests bDuckBattle first.
void AudioManager::RecoverBattle() {
  if (EmitterExists()) {
    GlobalAudioEmitter::SetAudioMixerVolume("BattleVolume", battlevol - 60, battlevol, 3);
    GlobalAudioEmitter::SetAudioMixerVolume("CommanderSkillVolume", commandervol - 60, commandervol, 3);
    GlobalAudioEmitter::SetAudioMixerVolume("DragonSkillVolume", dragonvol - 60, dragonvol, 3);
  }
  WriteNow("BattleCutoff", 22000);
  bDuckBattle = false;
}

// Both ambience parameters share one base: from -3 they go to -63.
void AudioManager::DuckAmbience() {
  if (EmitterExists()) {
    GlobalAudioEmitter::SetAudioMixerVolume("AmbienceVolume", AmbienceVolume, AmbienceVolume - 60, 3);
    GlobalAudioEmitter::SetAudioMixerVolume("Ambience3DVolume", AmbienceVolume, AmbienceVolume - 60, 3);
  }
  bDuckAmbience = true;
}

void AudioManager::RecoverAmbience() {
  if (EmitterExists()) {
    GlobalAudioEmitter::SetAudioMixerVolume("AmbienceVolume", AmbienceVolume - 60, AmbienceVolume, 3);
    GlobalAudioEmitter::SetAudioMixerVolume("Ambience3DVolume", AmbienceVolume - 60, AmbienceVolume, 3);
  }
  bDuckAmbience = false;
}

// Event names are compared whole, and other names change nothing.
void AudioManager::CheckMixerControl(const std::string& eventName) {
  static const char* const kMenuOpen[] = {"UI_Menu_Book_Open",   "UI_Menu_Gift_Open", "UI_Menu_Prop_Open",
                                          "UI_Menu_League_Open", "UI_Menu_Task_Open", "UI_Menu_Shop_Open"};
  for (const char* open : kMenuOpen) {
    if (eventName == open) {
      MixerControl("Music", 6, 6000, 6, false);
      bDuck = true;
      return;
    }
  }
  if (eventName == "UI_Menu_Main_Close") {
    // The 6 dB must equal the amount used when a menu opens, so that the return starts where the
    // music was left.
    if (bDuck) MixerControl("Music", 6, 22000, 6, true);
    // Closing the main menu also ends an ambience duck begun by UI_Christmas_Open.
    if (bDuckAmbience) RecoverAmbience();
    bDuck = false;
  } else if (eventName == "UI_Christmas_Open") {
    // The flag keeps a repeated open from starting the fade again at full level.
    if (!bDuckAmbience) DuckAmbience();
  } else if (eventName == "UI_Christmas_Close") {
    if (bDuckAmbience) RecoverAmbience();
  } else if (eventName == "Battle_Volume_Down") {
    if (!bDuckBattle) DuckBattle();
  } else if (eventName == "Battle_Volume_Resume") {
    if (bDuckBattle) RecoverBattle();
  }
}
