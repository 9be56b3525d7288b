/*
 * Loads authored audio assets from JSON and registers their classes with the engine under their
 * type names. Loading enters at ReadFields, which hands one AssetFields reader to the virtual
 * ReadAudioFields; an event class reads its base's fields first and then its own. During the load
 * name() still holds the asset path, which labels the readers, and the short name replaces it at
 * the end. CompareTo and ToString work on whatever name() holds when they are called.
 */
#include "audio/model/audio_config.h"

#include <mutex>

#include "audio/containers/sound_clip.h"
#include "audio/containers/sound_container_kinds.h"
#include "audio/containers/voice_event.h"
#include "audio/containers/voice_limiter.h"
#include "audio/model/audio_parameter.h"
#include "audio/model/audio_switch.h"
#include "audio/model/sound_bank.h"
#include "audio/model/start_up_lists.h"
#include "audio/music/music_assets.h"

namespace Sonivo {

namespace {

// Folds only A to Z and compares as unsigned char, so bytes above 127 sort after ASCII whatever
// the platform's char sign. If one text is a prefix of the other, the shorter sorts first: "Bass"
// against "bass_2" matches for four characters and gives -1.
int CompareIgnoringCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    const int x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Cuts after the last '/' or '$', whichever comes later: "sfx/ui$Click" gives "Click". A path
// without either is returned whole, and one ending in a separator gives an empty name.
std::string LastSegment(const std::string& path) {
  const auto cut = path.find_last_of("/$");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

int AudioConfig::CompareTo(const std::shared_ptr<platform::Asset>& other) const {
  auto config = std::dynamic_pointer_cast<AudioConfig>(other);
  // A null pointer also fails the cast, so 0 can mean "not comparable" as well as "same name"; do
  // not use it as an equality test.
  if (!config || config->destroyed()) return 0;
  return CompareIgnoringCase(name(), config->name());
}

std::string AudioConfig::ToString() const { return name() + " (Sonivo." + ClassName() + ")"; }

void AudioConfig::ReadFields(const nlohmann::json& fields) {
  // A copy, because SetName below replaces the name while the path is still needed for the labels.
  const std::string path = name();
  AssetReadScope scope(path);
  std::string shortName = LastSegment(path);
  AssetFields reader(fields, std::string(ClassName()) + " '" + path + "'");
  // The last path segment is the starting value here, and a "name" field in the JSON takes its
  // place.
  reader.Read("name", shortName);
  ReadAudioFields(reader);
  reader.WarnUnknown();
  SetName(std::move(shortName));
}

void AudioEvent::ReadAudioFields(AssetFields& f) {
  AudioConfig::ReadAudioFields(f);
  f.Read("IndependentEvent", IndependentEvent);
  f.Read("OverrideControls", OverrideControls);
  f.Read("Volume", Volume, 0, 1);
  f.Read("Pitch", Pitch, -3, 3);
  f.Read("Pan", Pan, -1, 1);
  f.Read("LowPassFilter", LowPassFilter);
  f.Read("LowPassResonance", LowPassResonance, 1, 10);
  f.Read("UseCustomCurve", UseCustomCurve);
  f.Read("LowPassCurve", LowPassCurve);
  f.Read("LowPassCutoff", LowPassCutoff, 10, 22000);
  f.Read("HighPassFilter", HighPassFilter);
  f.Read("HighPassResonance", HighPassResonance, 1, 10);
  f.Read("HighPassCutoff", HighPassCutoff, 10, 22000);
  f.Read("SubMixer", SubMixer);
  f.Read("AudioMixer", AudioMixer);
  f.Read("FadeInTime", FadeInTime, 0);
  f.Read("FadeOutTime", FadeOutTime, 0);
  if (const auto* list = f.Array("Mappings")) {
    // A present array replaces the whole list, even when it is empty; without one the list stays
    // as it was.
    Mappings.clear();
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto& m = (*list)[i];
      if (m.is_null()) {
        // Null entries keep their slot, so positions match the JSON; code that walks Mappings must
        // expect null pointers.
        Mappings.push_back(nullptr);
        continue;
      }
      if (!m.is_object()) f.Fail("Mappings[" + std::to_string(i) + "]", "must be an object or null");
      auto mapping = std::make_shared<ParameterMapping>();
      // The nested reader carries the entry's index in its owner text, such as "... Mappings[2]",
      // so a message points at the exact entry.
      AssetFields mf(m, f.owner() + " Mappings[" + std::to_string(i) + "]");
      mapping->Read(mf);
      mf.WarnUnknown();
      Mappings.push_back(std::move(mapping));
    }
  }
  f.Read("EnableMixerControll", EnableMixerControll);
  if (const auto* list = f.Array("ControlData")) {
    ControlData.clear();
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto& m = (*list)[i];
      // Unlike Mappings, a null entry is refused here, since ControlData holds values and has no
      // empty slot to store.
      if (!m.is_object()) f.Fail("ControlData[" + std::to_string(i) + "]", "must be an object");
      AssetFields cf(m, f.owner() + " ControlData[" + std::to_string(i) + "]");
      MixerControlData d;
      cf.Read("paramName", d.paramName);
      cf.ReadEnum("paramType", d.paramType, {"Volume", "LowPass", "HightPass"});
      cf.Read("value", d.value);
      cf.Read("fadeTime", d.fadeTime, 0);
      cf.WarnUnknown();
      ControlData.push_back(std::move(d));
    }
  }
}

void RegisterAudioAssetTypes() {
  static std::once_flag once;
  // If a registration throws, call_once leaves the flag unset and the next call runs the whole
  // list again.
  std::call_once(once, [] {
    platform::DataObjectTypes::Register<AudioParameter>("AudioParameter");
    platform::DataObjectTypes::Register<AudioSwitch>("AudioSwitch");
    platform::DataObjectTypes::Register<SoundBank>("SoundBank");
    platform::DataObjectTypes::Register<AudioInitLoadData>("AudioInitLoadData");
    platform::DataObjectTypes::Register<SoundClip>("SoundClip");
    platform::DataObjectTypes::Register<SoundRandomContainer>("SoundRandomContainer");
    platform::DataObjectTypes::Register<SoundSequenceContainer>("SoundSequenceContainer");
    platform::DataObjectTypes::Register<SoundSwitchContainer>("SoundSwitchContainer");
    platform::DataObjectTypes::Register<SoundBlendContainer>("SoundBlendContainer");
    platform::DataObjectTypes::Register<VoiceEvent>("VoiceEvent");
    platform::DataObjectTypes::Register<VoiceLimiter>("VoiceLimiter");
    RegisterMusicAssetTypes();
  });
}

}  // namespace Sonivo
