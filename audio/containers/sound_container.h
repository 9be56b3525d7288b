// SoundContainer: a node of a sound-effect tree whose leaves are SoundClips. Play walks from the
// node to one leaf: probability roll, live object, per-node voice counting, then the child by the
// node's play logic (the kinds in sound_container_kinds.h), recursively; the other requests fan
// out to every child.
//
// Voice counts are per node and per emitter object (keyed by the object's instance id, so an
// object destroyed meanwhile still gives its count back); a count taken by Play is released by
// the end callback, which every leaf runs exactly once per request it receives.
//
// Sound forms chosen where the play path would lose a count or answer wrongly: a node that
// reaches no leaf (no children, a missing chosen child, a switch without mappings) runs the end
// callback once and answers the empty text; a leaf that refused answers the empty text at every
// level (so the facade writes no Play record for a refused sound). A child that leads back to
// one of its ancestors is reported as a missing child by Init and dropped from the tree.
//
// Ownership: authored assets shared by the loader's registries, their banks and their parents;
// a child holds its parent weakly. Thread-safety: main thread only. Failure: records and engine
// log lines; nothing throws.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/containers/voice_counts.h"
#include "audio/model/audio_config.h"
#include "platform/media/audio_source.h"

namespace Sonivo {

class SoundClip;
class VoiceLimiter;

class SoundContainer : public AudioEvent {
 public:
  SoundContainer() = default;
  // What a leaf choice did besides answering a leaf: a blend node plays its children itself and
  // hands the end callback to the first one, which either sounded or refused (and called back).
  // The node that chose the leaf answered (alive for the play, as the leaf is).
  struct Reached {
    bool blended = false;
    bool sounded = false;
    SoundContainer* chooser = nullptr;
  };
  std::vector<std::shared_ptr<SoundContainer>> ChildEvents;
  std::weak_ptr<SoundContainer> ParentContainer;
  bool OverrideSpatial = false;
  bool Is3D = false;
  float MinDistance = 1;
  float MaxDistance = 50;
  float SpatialBlend = 1;
  float SpreadWidth = 0;
  platform::AudioRolloffMode RollOffMode = platform::AudioRolloffMode::Logarithmic;
  std::vector<std::pair<float, float>> AttenuationCurve;
  bool RandomizeVolume = false;
  float VolumeRandomRange = 0.1f;
  bool RandomizePitch = false;
  float PitchRandomRange = 0.1f;
  std::uint8_t Probability = 100;
  bool EnableVoiceLimit = true;
  std::shared_ptr<Sonivo::VoiceLimiter> VoiceLimiter;
  std::uint8_t VoiceLimitGlobal = 8;
  std::uint8_t VoiceLimitGameObject = 2;
  std::uint8_t Priority = 127;

  void OnValidate() override;
  void CleanUp() override;
  bool IsValid() const override;
  void Init() override;
  void Dispose() override;
  std::string Play(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback) override;
  void Stop(platform::SceneObject* soundSource, float fadeOutTime) override;
  void StopAll(float fadeOutTime) override;
  void Mute(platform::SceneObject* soundSource, float fadeOutTime) override;
  void UnMute(platform::SceneObject* soundSource, float fadeInTime) override;
  void Pause(platform::SceneObject* soundSource, float fadeOutTime) override;
  void Resume(platform::SceneObject* soundSource, float fadeInTime) override;
  Tools::AudioObjectType GetEventType() const override { return Tools::AudioObjectType::SFX; }

  // A play request from a parent node (a blend container): a refusal here runs the end callback
  // once, so the counts the parents took for it are released.
  virtual std::string PlayNested(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback);
  // This node as a leaf, or null. Not virtual: asked at every level of every play (defined in
  // sound_clip.h).
  inline SoundClip* AsLeaf();
  // Its leaves play as one endless two-source chain (a looping random container).
  virtual bool PlaysLoopChain() const { return false; }
  // The child chosen by this node's play logic (none for a plain node); this node (its children
  // or mappings) owns it.
  virtual SoundContainer* GetChildByPlayLogic(platform::SceneObject* soundSource);
  // The root of the tree (the parent link followed while it leads to a live node).
  std::string Name() const;
  std::shared_ptr<SoundContainer> GetParentContainer();
  void MixerControll();

  // This node's own weak reference (empty while no shared_ptr owns it), made once: compared by
  // owner, it tells whether a child's ParentContainer is this node without locking it.
  const std::weak_ptr<platform::Asset>& WeakNode();
  // Whether `ref` refers to this node (false for an empty one): no lock, no count.
  bool IsReferredBy(const std::weak_ptr<SoundContainer>& ref);

  // Per-object voice counts (tests and the leaf).
  int CurrentVoicesGlobal() const;
  int CurrentVoicesGameObject(platform::SceneObject* soundSource);

  const char* ClassName() const override { return "SoundContainer"; }

 protected:
  struct LeafKind {};
  // The leaf kind's.
  explicit SoundContainer(LeafKind) : isLeaf_(true) {}
  // The leaf to play, or none when a blend node played its children itself (`reached.blended`)
  // or no leaf was reached.
  virtual SoundClip* GetChild(platform::SceneObject* soundSource, float fadeInTime, const AudioEndCallback& endCallback,
                              Reached& reached, int depth);
  std::string PlayNode(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback, bool nested);
  bool WillPlayByProbability() const;
  bool ReachVoiceLimit(platform::SceneObject* soundSource);
  // Counts a voice on the object and appends its release to `endCallback`.
  void AddVoicing(platform::SceneObject* soundSource, AudioEndCallback& endCallback);
  void RemoveVoicing(int objectId);
  // Runs `endCallback` once for `soundSource`, each target guarded (see RunEndCallback).
  static void Refuse(const AudioEndCallback& endCallback, platform::SceneObject* soundSource);
  // The settings copy of the authoring rule, parent to `child`.
  void CopySettingsTo(SoundContainer& child);
  void ReadAudioFields(AssetFields& fields) override;
  // Whether `ref` was never set (an expired reference still names its owner): tells the node's
  // own references still to be made from made ones without reading a count.
  template <class T>
  static bool NeverSet(const std::weak_ptr<T>& ref) {
    const std::weak_ptr<T> none;
    return !ref.owner_before(none) && !none.owner_before(ref);
  }

 private:
  friend class SoundBlendContainer;
  bool isLeaf_ = false;
  VoiceCounts _voiceCount;
  // See WeakNode. Not copied with the node: a copy is another node, with an owner of its own.
  struct OwnRef {
    std::weak_ptr<platform::Asset> ref;
    OwnRef() = default;
    OwnRef(const OwnRef&) noexcept {}
    OwnRef& operator=(const OwnRef&) noexcept { return *this; }
  };
  OwnRef node_;
};

// Runs each target of `callback` with `obj` on its own: an exception from one is logged (engine
// error) and the next still runs, so a game callback cannot skip the release of a voice count.
void RunEndCallback(const AudioEndCallback& callback, platform::SceneObject* obj);

// A byte field of an authored asset (0..255; out of range rejects the asset).
void ReadByte(AssetFields& fields, const char* key, std::uint8_t& out);

}  // namespace Sonivo
