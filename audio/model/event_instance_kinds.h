// The three kinds of event instance the frame driver updates: sound clips (SoundClipInstance and
// its two-source chain RandomLoopClipsInstance), voices (VoiceEventInstance) and music tracks.
// Their play logic lives with the events that make them (audio/containers/: sound_clip_instance,
// random_loop_clips_instance, voice_event); the music track's with the music transport (audio/music/music_track_instance.h).
//
// Life of a clip or voice instance: made by its event's Play on the emitter object, set up by
// Init (its own source, filters, mappings, registered with its event and the frame driver),
// started by Play (which asks the voice limiter first), ended by itself (UpdatePlayingStatus),
// a stop, the limiter or its object. At its destruction its end callback runs once (each target
// guarded on its own, so a throwing game callback cannot skip the voice count's release), its
// limiter entry goes (also when its event is gone) and it leaves every list.
//
// Ownership: engine components owned by their objects; the event and the limiter are held weakly
// (an unloaded event does not stay alive for its last sounds). Thread-safety: main thread only.
// Failure: missing pieces are skipped; nothing throws.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/model/audio_event_instance.h"
#include "audio/music/music_track_instance.h"

namespace Sonivo {

class SoundClip;
class VoiceEvent;
class VoiceLimiter;
struct AudioVoiceInstance;

class SoundClipInstance : public AudioEventInstance {
 public:
  // Provided, so that the engine's value-initialisation sets each member as declared instead of
  // clearing the whole object first (one made per play).
  SoundClipInstance() noexcept {}
  // The leaf clip's asset name at creation.
  const std::string& SoundClipName() const { return soundClipName; }
  // The name of what plays: the leaf's root event, the empty text without a leaf.
  std::string Name() const;
  std::shared_ptr<Sonivo::SoundClip> Clip() const { return SoundClip.lock(); }

  // `clip`: the leaf making it (null: none), alive for the call.
  virtual void Init(Sonivo::SoundClip* clip, platform::SceneObject* emitter);
  // False when the voice limiter refused it (the end callback ran once, at once).
  bool Play(float fadeInTime, AudioEndCallback endCallback);
  // The same with the leaf the caller holds alive for the call (null: none).
  bool Play(float fadeInTime, AudioEndCallback endCallback, Sonivo::SoundClip* leaf);
  void UpdatePlayingStatus() override;
  // The same check, with `lastPosition` as the position seen at the frame before (the frame
  // driver keeps it for the instances it watches through their sources).
  void UpdatePlayingStatusFrom(int lastPosition);
  // The source the per-frame check reads (null once it is gone).
  platform::AudioSource* FrameSource() const { return framed_ ? AudioSource.Get() : nullptr; }
  std::string TypeName() const override { return "SoundClipInstance"; }

 protected:
  void InitAudioSource(platform::AudioSource* source, const Sonivo::SoundClip& clip);
  void InitFilters(const Sonivo::SoundClip& clip);
  void InitFiltersAfter(const Sonivo::SoundClip& clip);
  void ClearFilters();
  void SeekPositionAndPlay(float fadeInTime);
  // The same with the leaf the caller holds (null: none).
  void SeekPositionAndPlay(float fadeInTime, const Sonivo::SoundClip* leaf);
  void OnDisable() override;
  void OnDestroy() override;
  // Runs the end callback (once), leaves the limiter; the kinds add their own clean-up.
  void EndOfInstance();

  std::weak_ptr<Sonivo::SoundClip> SoundClip;
  std::string soundClipName;
  std::shared_ptr<Sonivo::AudioVoiceInstance> AudioVoiceInstance;
  std::weak_ptr<VoiceLimiter> limiter_;  // the limiter the voice joined
  // The per-frame check reads AudioSource, the one source of a plain instance (the loop chain
  // moves AudioSource between its two sources and is not read that way).
  bool framed_ = false;

 private:
  friend class SoundFrameList;
  friend class ::Sonivo::SoundClip;
  static constexpr std::size_t kNoSlot = ~std::size_t{0};
  // Where this instance is listed by the frame driver and by its leaf (kept by those lists, so
  // that a removal finds its place without a search); kNoSlot: not listed.
  std::size_t frameSlot_ = kNoSlot;
  std::size_t leafSlot_ = kNoSlot;
  // The settings of the filters ClearFilters took away, for InitFiltersAfter to put back; kept
  // apart, as most instances never have any.
  struct RemovedFilters {
    float cutoffFrequency = 0;
    std::vector<std::pair<float, float>> customCutoffCurve;
    float lowpassResonanceQ = 0;
    float highCutoffFrequency = 0;
    float highpassResonanceQ = 0;
  };
  std::unique_ptr<RemovedFilters> removedFilters_;
};

class VoiceEventInstance : public AudioEventInstance {
 public:
  // The voice event's clip name.
  const std::string& ClipName() const { return clipName; }
  std::shared_ptr<Sonivo::VoiceEvent> Event() const { return VoiceEvent.lock(); }

  void Init(const std::shared_ptr<Sonivo::VoiceEvent>& evt, platform::SceneObject* emitter);
  // False when the voice limiter refused it (the end callback ran once, at once).
  bool Play(float fadeInTime, AudioEndCallback endCallback);
  void UpdatePlayingStatus() override;
  std::string TypeName() const override { return "VoiceEventInstance"; }

 protected:
  void OnDisable() override;
  void OnDestroy() override;

  std::weak_ptr<Sonivo::VoiceEvent> VoiceEvent;
  std::shared_ptr<Sonivo::AudioVoiceInstance> AudioVoiceInstance;
  std::weak_ptr<VoiceLimiter> limiter_;
  std::string clipName;

 private:
  bool started_ = false;  // the source was played (a failed draw leaves it unstarted)
};

}  // namespace Sonivo
