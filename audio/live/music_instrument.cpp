/*
 * Loads sampled instruments from JSON and plays them from the note events of MidiManager.
 * ReadFields fills the settings; Init expands the key zones into a table with one entry per note
 * and adds the playing component to the rack. Each frame the component looks up the note events in
 * that table, draws a clip and starts a source. Playing reads the table and not KeyboardMappings,
 * so a changed mapping needs a new Init. Dispose must run before the asset goes away, because the
 * component keeps a plain pointer to it.
 */
#include "audio/live/music_instrument.h"

#include <cmath>

#include "audio/live/midi_manager.h"
#include "audio/model/asset_fields.h"
#include "audio/model/audio_source_extension.h"
#include "platform/base/random.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"

namespace Sonivo {

namespace {

// A static object, so that GetClip can return a reference for notes past 127 too.
const KeyMapping& EmptyKey() {
  static const KeyMapping empty;
  return empty;
}

bool OnChannel(const MidiMessage& m, std::uint8_t channel) { return channel == 0 || m.Channel() == channel; }

}  // namespace

// Until an asset brings its own curve, volume is simply velocity / 127.
MusicInstrument::MusicInstrument() : VelocityCurve(platform::AnimationCurve::Linear(0, 0, 1, 1)) {}

void MusicInstrument::ReadFields(const nlohmann::json& fields) {
  AssetFields f(fields, "MusicInstrument");
  f.ReadEnum("SampleType", SampleType, {"OneShotTrigger", "SustainSingle", "SustainLooping"});
  // Read works on int, so the value passes through a local that starts at the default. The 0..255
  // limit keeps the cast back from losing anything.
  int voices = MaxPolyphonicVoices;
  f.Read("MaxPolyphonicVoices", voices, 0, 255);
  MaxPolyphonicVoices = static_cast<std::uint8_t>(voices);
  f.Read("Attack", Attack, 0);
  f.Read("Release", Release, 0);
  std::vector<std::pair<float, float>> curve;
  f.Read("VelocityCurve", curve);
  // A missing or empty list keeps the curve already set.
  if (!curve.empty()) {
    std::vector<platform::Keyframe> keys;
    for (std::size_t i = 0; i < curve.size(); ++i) {
      // Tangents are slopes: keys (0, 0) and (0.5, 1) give 2 for the first key's outTangent and
      // the second key's inTangent. The outer tangents of the first and last key stay 0. The
      // strict comparisons below avoid a division by zero when two keys share a time.
      platform::Keyframe k{curve[i].first, curve[i].second, 0, 0};
      // Straight segments between the authored points.
      if (i + 1 < curve.size() && curve[i + 1].first > curve[i].first)
        k.outTangent = (curve[i + 1].second - curve[i].second) / (curve[i + 1].first - curve[i].first);
      if (i > 0 && curve[i].first > curve[i - 1].first)
        k.inTangent = (curve[i].second - curve[i - 1].second) / (curve[i].first - curve[i - 1].first);
      keys.push_back(k);
    }
    platform::AnimationCurve c(std::move(keys));
    // Checked before the assignment: Fail throws, so an invalid curve never replaces
    // VelocityCurve.
    if (!c.IsValid()) f.Fail("VelocityCurve", "keys must rise in time and be finite");
    VelocityCurve = std::move(c);
  }
  if (const auto* list = f.Array("KeyboardMappings")) {
    // A list in the asset replaces the mappings as a whole, and an empty list leaves none.
    KeyboardMappings.clear();
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto& item = (*list)[i];
      const std::string where = "KeyboardMappings[" + std::to_string(i) + "]";
      if (!item.is_object()) f.Fail(where, "must be an object");
      AssetFields m(item, where);
      KeyboardMapping km;
      m.Read("MultiNote", km.MultiNote);
      int low = 0, centre = 0, high = 0;
      m.Read("LowestNote", low, 0, 127);
      m.Read("CenterNote", centre, 0, 127);
      m.Read("HighestNote", high, 0, 127);
      km.LowestNote = static_cast<std::uint8_t>(low);
      km.CenterNote = static_cast<std::uint8_t>(centre);
      km.HighestNote = static_cast<std::uint8_t>(high);
      if (const auto* samples = m.Array("Samples")) {
        for (std::size_t s = 0; s < samples->size(); ++s) {
          // ReadClip looks a clip up by key, so each list element is wrapped in a one-field
          // object. The object must outlive its reader, which keeps only a reference to it.
          nlohmann::json one = {{"clip", (*samples)[s]}};
          AssetFields c(one, where + ".Samples[" + std::to_string(s) + "]");
          std::shared_ptr<platform::AudioClip> clip;
          c.ReadClip("clip", clip);
          // A null entry leaves the pointer empty and is dropped, so Draw does not pick an empty
          // clip from an authored list.
          if (clip) km.Samples.push_back(std::move(clip));
        }
      }
      m.WarnUnknown();
      KeyboardMappings.push_back(std::move(km));
    }
  }
  f.WarnUnknown();
}

// Dispose comes before a second Init with a rack, since _instrument tracks just one component.
void MusicInstrument::Init(std::uint8_t channel, platform::SceneObject* rack) {
  _keyMappings.fill(KeyMapping{});
  for (const auto& mapping : KeyboardMappings) {
    for (const auto& clip : mapping.Samples) platform::AudioClipData::LoadAudioData(clip);
    if (mapping.MultiNote) {
      // Lowest 48, centre 60 and highest 72 fill notes 48 to 71: note 48 gets pitch 0.5, note 60
      // gets 1 and note 71 about 1.89. The cap keeps the index inside the table when code sets a
      // larger HighestNote.
      const int high = std::min<int>(mapping.HighestNote, 127);
      for (int n = mapping.LowestNote; n < high; ++n)
        _keyMappings[n] = {mapping.Samples, std::pow(2.0f, static_cast<float>(n - mapping.CenterNote) / 12.0f)};
    } else if (mapping.CenterNote < 128) {
      // LowestNote and HighestNote play no part in a single-note mapping.
      _keyMappings[mapping.CenterNote] = {mapping.Samples, 1.0f};
    }
  }
  if (!rack || rack->IsDestroyed()) return;
  auto* instance = rack->AddComponent<MusicInstrumentInstance>();
  if (!instance) return;
  // Until this call the component has no instrument, and its Update returns at once.
  instance->Init(this, channel);
  _instrument = platform::Handle<MusicInstrumentInstance>(instance);
}

// Unloads only the clips' data; the mappings and the note table go on sharing the clip objects.
void MusicInstrument::Dispose() {
  for (const auto& mapping : KeyboardMappings)
    for (const auto& clip : mapping.Samples) platform::AudioClipData::UnloadAudioData(clip);
  if (auto* instance = _instrument.Get()) platform::Engine::Destroy(instance);
  _instrument = nullptr;
}

const KeyMapping& MusicInstrument::GetClip(std::uint8_t note) const {
  return note < 128 ? _keyMappings[note] : EmptyKey();
}

// The reference points into KeyboardMappings, so a later call that appends an entry can invalidate
// it.
KeyboardMapping& MusicInstrument::GetMappingByCenterNote(std::uint8_t centerNote) {
  for (auto& m : KeyboardMappings)
    if (m.CenterNote == centerNote) return m;
  KeyboardMappings.emplace_back();
  return KeyboardMappings.back();
}

MusicInstrumentInstance* MusicInstrument::instance() const { return _instrument.Get(); }

// One-shots share a single source, while sustained notes need one per voice, because each sets its
// own clip, pitch, volume and loop flag. The number of voices is fixed here; with
// MaxPolyphonicVoices 0 a sustain instrument stays silent.
void MusicInstrumentInstance::Init(const MusicInstrument* instrument, std::uint8_t channel) {
  _instrument = instrument;
  _channel = channel;
  if (instrument->SampleType == InstrumentSampleType::OneShotTrigger) {
    _source = platform::Handle<platform::AudioSource>(gameObject().AddComponent<platform::AudioSource>());
    return;
  }
  for (int i = 0; i < instrument->MaxPolyphonicVoices; ++i)
    _voices.push_back({platform::Handle<platform::AudioSource>(gameObject().AddComponent<platform::AudioSource>()), 0});
}

const std::shared_ptr<platform::AudioClip>* MusicInstrumentInstance::Draw(const KeyMapping& key) const {
  if (key.NoteClips.empty()) return nullptr;
  // The index relies on the upper bound being exclusive: three clips give 0, 1 or 2.
  const int i = platform::Random::Range(0, static_cast<int>(key.NoteClips.size()));
  return &key.NoteClips[static_cast<std::size_t>(i)];
}

void MusicInstrumentInstance::Update() {
  if (!_instrument) return;
  // SampleType is read every frame, but the sources were made for the type seen in Init, so
  // changing the type needs a new Init.
  if (_instrument->SampleType == InstrumentSampleType::OneShotTrigger)
    PlayOneShots();
  else
    PlaySustained();
}

void MusicInstrumentInstance::PlayOneShots() {
  platform::AudioSource* source = _source.Get();
  if (!source) return;
  for (const auto& m : MidiManager::Instance().GetAllNotesOn(0)) {  // newest first
    if (!OnChannel(m, _channel)) continue;
    const KeyMapping& key = _instrument->GetClip(m.DataByte1);
    const auto* clip = Draw(key);
    if (!clip) continue;
    source->SetPitch(key.Pitch);
    // A note-on's velocity is 1..127, so the curve is evaluated above 0 and up to 1: velocity 64
    // gives about 0.504.
    source->PlayOneShot(*clip, _instrument->VelocityCurve.Evaluate(m.DataByte2 / 127.0f));
  }
}

// Note-offs are handled before note-ons, so a voice stopped at once can take a new note in the
// same step.
void MusicInstrumentInstance::PlaySustained() {
  auto& midi = MidiManager::Instance();
  // Fades run as coroutines on this component; while it is inactive or disabled, notes start and
  // stop without them.
  const bool fades = isActiveAndEnabled();
  for (const auto& m : midi.GetAllNotesOff(0)) {
    if (!OnChannel(m, _channel)) continue;
    // The search does not end at the first match: a note struck repeatedly may sound on several
    // voices, and its note-off releases them all.
    for (auto& voice : _voices) {
      platform::AudioSource* source = voice.AudioSource.Get();
      // An idle voice keeps its last note; releasing it could stop a note it takes later.
      if (!source || voice.Note != m.DataByte1 || !source->isPlaying()) continue;
      if (fades && _instrument->Release > 0)
        StartCoroutine(AudioSourceExtension::Stop(voice.AudioSource, _instrument->Release / 1000.0f, {}));
      else
        source->Stop();
    }
  }
  for (const auto& m : midi.GetAllNotesOn(0)) {  // newest first
    if (!OnChannel(m, _channel)) continue;
    MidiVoice* idle = nullptr;
    for (auto& voice : _voices) {
      platform::AudioSource* source = voice.AudioSource.Get();
      if (source && !source->isPlaying()) {
        idle = &voice;
        break;
      }
    }
    // Nothing further down the loop frees a voice, so looking on is pointless. With four idle
    // voices and six playable note-ons, the two oldest go unplayed.
    if (!idle) break;  // voices are never stolen
    const KeyMapping& key = _instrument->GetClip(m.DataByte1);
    const auto* clip = Draw(key);
    if (!clip) continue;
    platform::AudioSource* source = idle->AudioSource.Get();
    // The note-off loop finds the voice again by this number.
    idle->Note = m.DataByte1;
    // The voice still carries the settings of its last note, so each of them is written anew
    // before it starts.
    source->SetClip(*clip);
    source->SetPitch(key.Pitch);
    source->SetVolume(_instrument->VelocityCurve.Evaluate(m.DataByte2 / 127.0f));
    source->SetLoop(_instrument->SampleType == InstrumentSampleType::SustainLooping);
    if (fades && _instrument->Attack > 0)
      StartCoroutine(AudioSourceExtension::Play(idle->AudioSource, _instrument->Attack / 1000.0f));
    else
      source->Play();
  }
}

// The sources are components beside this one on the rack object, so they have to be destroyed one
// by one.
void MusicInstrumentInstance::OnDestroy() {
  for (auto& voice : _voices)
    if (auto* s = voice.AudioSource.Get()) platform::Engine::Destroy(s);
  if (auto* s = _source.Get()) platform::Engine::Destroy(s);
  _voices.clear();
}

}  // namespace Sonivo
