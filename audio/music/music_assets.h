// The authored music tree: MusicContainer and its kinds (layer, random, sequence, switch,
// stinger, track), the tempo markers, the transition rules and the key flags.
//
// Every music event forwards play, stop, mute, pause and resume to the music transport
// (music_transport.h); the containers only answer which child plays (GetEvent / GetNextEvent,
// which draw, step or read the switch) and carry the rules. A parent shares its two rule arrays
// with the children that do not override them: the arrays are one shared object (RuleList), so
// editing the parent's rules reaches those children. Children are owned by their parent
// (shared); a child names its parent weakly, so a tree never keeps itself alive.
//
// Trees built by hand may hold cycles (A -> B -> A): every walk over the tree (OnValidate,
// CleanUp, Init, Dispose, track resolution) keeps a visited set and enters each container once.
// The random and step counters are plain ints (-1: nothing played yet), so containers with more
// than 255 children reach all of them.
//
// Ownership: assets belong to the loader and the banks (shared). Thread-safety: main thread only.
// Failure: missing children and clips are engine error lines and are skipped; nothing throws
// except the asset reader, which rejects a bad asset (asset_fields.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/model/audio_config.h"
#include "audio/model/references.h"
#include "audio/model/switch_event_mapping.h"
#include "audio/music/bar_and_beat.h"
#include "platform/assets/assets.h"

namespace Sonivo {

class MusicTrack;
class MusicTrackInstance;

// Key flags: a stinger clip plays when its keys share a bit with the current key.
enum class MusicKey : int {
  None = 0, C = 1, Db = 2, D = 4, Eb = 8, E = 16, F = 32, Gb = 64, G = 128, Ab = 256, A = 512, Bb = 1024,
  B = 2048, All = -1
};
constexpr MusicKey operator&(MusicKey a, MusicKey b) { return static_cast<MusicKey>(static_cast<int>(a) & static_cast<int>(b)); }
constexpr MusicKey operator|(MusicKey a, MusicKey b) { return static_cast<MusicKey>(static_cast<int>(a) | static_cast<int>(b)); }
// "None", "All", one name, or the set members joined by ", " ("C, Db").
std::string MusicKeyText(MusicKey key);

class MusicMarker {
 public:
  int BarNumber = 0;
  float Tempo = 120;
  std::uint8_t BeatsPerBar = 4;
  ::Sonivo::BeatDuration BeatDuration = ::Sonivo::BeatDuration::_4;
  MusicKey KeyCenter = MusicKey::C;

  // 60, 30 or 15 over the tempo, by the beat's note value; 0 for a tempo of 0 or less.
  float BeatDurationInSeconds() const;
  float BarDurationInSeconds() const { return BeatDurationInSeconds() * static_cast<float>(BeatsPerBar); }
  float TotalDurationInSeconds(float endBarNumber) const {
    return BarDurationInSeconds() * (endBarNumber - static_cast<float>(BarNumber));
  }
};

// The name a by-name reference holds; empty for none.
inline const std::string& RefName(const AudioObjectReference& ref) {
  static const std::string kNone;
  return ref.Name ? *ref.Name : kNone;
}

class TransitionEntryData {
 public:
  MusicTransitionReference Source;  // empty: from any track
  float FadeInTime = 0;
  float EntryOffset = 1;
  MusicSegmentReference TransitionSegment;
};

class TransitionExitData {
 public:
  MusicTransitionReference Target;  // empty: to any music
  float FadeOutTime = 1;
  float ExitOffset = 0;
  TransitionInterval Interval = TransitionInterval::Immediate;
  BarAndBeat GridLength;
};

template <class T>
using RuleList = std::shared_ptr<std::vector<std::shared_ptr<T>>>;

class KeyAssignment {
 public:
  MusicKey Keys = MusicKey::All;
  std::shared_ptr<platform::AudioClip> Clip;
};

class MusicContainer : public AudioEvent {
 public:
  std::weak_ptr<MusicContainer> ParentContainer;
  std::uint8_t LoopCount = 0;  // 0: endless; only a track's own count is used
  std::vector<std::shared_ptr<MusicContainer>> ChildEvents;
  bool OverrideTransition = false;
  RuleList<TransitionEntryData> TransitionEntryConditions = DefaultEntryRules();
  RuleList<TransitionExitData> TransitionExitConditions = DefaultExitRules();

  // Drops self-children and hands every child this container's settings (CopySettings), then
  // validates the child: the settings flow down the whole tree.
  void OnValidate() override;
  void CleanUp() override;
  bool IsValid() const override;
  void Init() override;
  void Dispose() override;
  // Queues this music on the transport (SetMusicQueue(this, 0)); answers its answer.
  std::string Play(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback) override;
  void Stop(platform::SceneObject* soundSource, float fadeOutTime) override;
  void StopAll(float fadeOutTime) override;
  void Mute(platform::SceneObject* soundSource, float fadeOutTime) override;
  void UnMute(platform::SceneObject* soundSource, float fadeInTime) override;
  void Pause(platform::SceneObject* soundSource, float fadeOutTime) override;
  void Resume(platform::SceneObject* soundSource, float fadeInTime) override;
  Tools::AudioObjectType GetEventType() const override { return Tools::AudioObjectType::Music; }
  // The child to play now; none in this base (tracks, layers, stingers).
  virtual std::shared_ptr<MusicContainer> GetEvent() { return nullptr; }
  // The top of the parent chain (stops at an independent container or a gone parent).
  std::shared_ptr<MusicContainer> GetParentContainer();
  const char* ClassName() const override { return "MusicContainer"; }

  static RuleList<TransitionEntryData> DefaultEntryRules();
  static RuleList<TransitionExitData> DefaultExitRules();

 protected:
  using Visited = std::set<const MusicContainer*>;
  virtual void ValidateTree(Visited& visited);
  virtual void CleanUpTree(Visited& visited);
  virtual void InitTree(Visited& visited);
  virtual void DisposeTree(Visited& visited);
  void ReadAudioFields(AssetFields& fields) override;

 private:
  void CopySettings(MusicContainer& child);
};

class MusicLayerContainer : public MusicContainer {
 public:
  const char* ClassName() const override { return "MusicLayerContainer"; }
};

class MusicRandomContainer : public MusicContainer {
 public:
  bool AvoidRepeat = true;
  bool RandomOnLoop = false;
  std::shared_ptr<MusicContainer> GetEvent() override;
  int lastPlayedIndex() const { return _lastPlayedIndex; }
  const char* ClassName() const override { return "MusicRandomContainer"; }

 protected:
  void ReadAudioFields(AssetFields& fields) override;

 private:
  int _lastPlayedIndex = -1;
};

class MusicSequenceContainer : public MusicContainer {
 public:
  bool SequenceByStep = false;
  bool LoopEntireSequence = false;
  std::shared_ptr<MusicContainer> GetEvent() override;
  // The next child of a plain sequence; none past the end unless the whole sequence loops.
  std::shared_ptr<MusicContainer> GetNextEvent();
  const char* ClassName() const override { return "MusicSequenceContainer"; }

 protected:
  void ReadAudioFields(AssetFields& fields) override;

 private:
  int _lastPlayedIndex = -1;
};

class MusicSwitchContainer : public MusicContainer {
 public:
  ::Sonivo::AudioSwitchReference AudioSwitchReference{std::string()};
  std::vector<SwitchEventMapping> SwitchEventMappings;
  bool SwitchImmediately = false;
  bool SwitchToSamePosition = false;
  float CrossFadeTime = 0.5f;

  // The mapped child for the global switch value (first mapping as the fallback; none without
  // mappings, or when the mapped event is no music container). Subscribes to the switch's
  // changes when SwitchImmediately is set (once: an identity test).
  std::shared_ptr<MusicContainer> GetEvent() override;
  void Init() override;
  void Dispose() override;
  const char* ClassName() const override { return "MusicSwitchContainer"; }

 protected:
  void ValidateTree(Visited& visited) override;
  void ReadAudioFields(AssetFields& fields) override;

 private:
  void OnSwitchValueChanged(platform::SceneObject* obj);
  Core::CallBack<platform::SceneObject*> _onSwitchChanged;
};

class MusicStinger : public MusicContainer {
 public:
  float PickUpLength = 0;
  std::vector<KeyAssignment> KeyAssignments = std::vector<KeyAssignment>(1);
  TransitionInterval TriggerSync = TransitionInterval::Immediate;
  // Queues the stinger on the transport; answers its name.
  std::string Play(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback) override;
  const char* ClassName() const override { return "MusicStinger"; }

 protected:
  void ReadAudioFields(AssetFields& fields) override;
};

class MusicTrack : public MusicContainer {
 public:
  std::vector<MusicMarker> Markers = std::vector<MusicMarker>(1);
  float PickupBeats = 0;
  BarAndBeat ExitPosition;
  bool UseDefaultLoopStyle = false;
  std::shared_ptr<platform::AudioClip> Clip;

  bool IsValid() const override { return Clip != nullptr; }
  void AddInstance(MusicTrackInstance* instance);
  void RemoveInstance(MusicTrackInstance* instance);
  // Called on every active track at each loop start; no effect.
  void OnPlay() {}
  // The loop's length in samples, in single precision; 0 without a clip, and for a marker-looped
  // track without markers.
  int LoopDurationSamples() const;
  const char* ClassName() const override { return "MusicTrack"; }

 protected:
  void CleanUpTree(Visited& visited) override;
  void InitTree(Visited& visited) override;
  void DisposeTree(Visited& visited) override;
  void ReadAudioFields(AssetFields& fields) override;
};

// Registers the music asset kinds with the engine's data-object types (RegisterAudioAssetTypes
// calls it).
void RegisterMusicAssetTypes();

}  // namespace Sonivo
