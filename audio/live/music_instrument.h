// Sampled instruments: MusicInstrument (the settings asset: sample type, voice count, attack and
// release, velocity curve and key zones), its per-note table, and MusicInstrumentInstance, the
// component on the instrument rack that plays the notes of the MIDI step.
//
// Key zones: a multi-note mapping fills the notes LowestNote up to but not including
// HighestNote (127 at most) with its samples at the pitch 2^((n - CenterNote) / 12); a single-
// note mapping fills CenterNote at pitch 1; later mappings overwrite earlier ones.
//
// Playing (each frame, from the note stacks the MIDI step left, so the notes of the previous
// frame): OneShotTrigger plays each note-on of its channel (0: all), newest first, once on the
// one source at the note's pitch (the last one processed sets the pitch for the frame) and at the
// volume VelocityCurve(velocity / 127). The sustain types release the voices whose note got a
// note-off (a fade over Release ms, or at once), then give each note-on, newest first, to the
// first idle voice; when none is idle the rest are dropped (no stealing). Only a playing voice is
// released, so a release never reaches a voice that a later note takes.
//
// Ownership: the asset owns its mappings and shares its clips; the instance component is owned
// by the engine (on the rack object) and holds the asset weakly through a shared pointer kept by
// the asset's owner. Thread-safety: main thread only. Failure: a note without clips plays
// nothing; a clip is drawn with the engine's random source.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/animation_clip.h"
#include "platform/assets/assets.h"
#include "platform/engine/component.h"
#include "platform/media/audio_source.h"

namespace Sonivo {

class MusicInstrumentInstance;

enum class InstrumentSampleType : int { OneShotTrigger = 0, SustainSingle = 1, SustainLooping = 2 };

struct KeyboardMapping {
  bool MultiNote = false;
  std::uint8_t LowestNote = 0;
  std::uint8_t CenterNote = 0;
  std::uint8_t HighestNote = 0;
  std::vector<std::shared_ptr<platform::AudioClip>> Samples;
};

struct KeyMapping {
  std::vector<std::shared_ptr<platform::AudioClip>> NoteClips;
  float Pitch = 1;
};

struct MidiVoice {
  platform::Handle<platform::AudioSource> AudioSource;
  std::uint8_t Note = 0;
};

class MusicInstrument : public platform::DataObject {
 public:
  static constexpr const char* kShortName = "MusicInstrument";
  MusicInstrument();

  InstrumentSampleType SampleType = InstrumentSampleType::OneShotTrigger;
  std::uint8_t MaxPolyphonicVoices = 4;
  int Attack = 0;     // milliseconds
  int Release = 100;  // milliseconds
  platform::AnimationCurve VelocityCurve;
  std::vector<KeyboardMapping> KeyboardMappings;

  // Builds the note table and adds the playing component to `rack` for `channel` (0: all).
  // Without a live rack only the table is built.
  void Init(std::uint8_t channel, platform::SceneObject* rack);
  // Unloads the clips' data and destroys the playing component (and with it its sources).
  void Dispose();
  // The note's entry (an empty one for notes past 127).
  const KeyMapping& GetClip(std::uint8_t note) const;
  KeyboardMapping& GetMappingByCenterNote(std::uint8_t centerNote);
  MusicInstrumentInstance* instance() const;

 protected:
  void ReadFields(const nlohmann::json& fields) override;

 private:
  platform::Handle<MusicInstrumentInstance> _instrument;
  std::array<KeyMapping, 128> _keyMappings{};
};

class MusicInstrumentInstance : public platform::Component {
 public:
  void Init(const MusicInstrument* instrument, std::uint8_t channel);
  const std::vector<MidiVoice>& voices() const { return _voices; }
  platform::AudioSource* source() const { return _source.Get(); }
  std::string TypeName() const override { return "MusicInstrumentInstance"; }

 protected:
  void Update() override;
  void OnDestroy() override;

 private:
  void PlayOneShots();
  void PlaySustained();
  const std::shared_ptr<platform::AudioClip>* Draw(const KeyMapping& key) const;

  std::uint8_t _channel = 0;
  const MusicInstrument* _instrument = nullptr;  // the asset outlives the component (Dispose)
  std::vector<MidiVoice> _voices;
  platform::Handle<platform::AudioSource> _source;
};

}  // namespace Sonivo
