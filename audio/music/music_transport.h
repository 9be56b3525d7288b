// MusicTransport: the one sequencer that plays music. It resolves a music container into the
// tracks to play, makes one MusicTrackInstance per track on its kept object "Music Transport",
// and once per frame follows the sample position of the first track's source: beats and bars,
// the transition grid, pick-ups, loop points, the post-exit tail, and the due moments of
// transitions, sequence changes, switch cross-fades and stingers (music_transitions.cpp).
//
// The clock is the engine source's position read in the frame's late step; sources start by
// plain play calls, so each point is detected up to one frame late and at most one beat, grid
// line and stinger is taken per frame. Delayed steps are the engine's delayed calls by name on
// this component: "ResetAll", "TransitionEnter", "TransitionExit", "OnTransitionEnd",
// "SequenceExit", "CancelSwitch" and "Stop" (Stop with fade 0).
//
// Decisions where the plain reading goes wrong: new music cancels the pending "Stop" and
// "ResetAll" timers (either would kill the music that just started); markers do not advance
// during a pick-up (the first beat of a new pass would otherwise move the marker of the pass
// that starts); queued music is resolved into tracks once, when it is queued, and what was
// resolved is what enters (a second walk would draw or step again), and music that resolves to no
// track is refused at once ("<name> has no music tracks.", answer "") and the current music
// keeps playing; a random re-queue that the facade refuses stops the music; a pitch of 0 counts
// as 1 in the time conversions; a grid of 0 samples means Immediate; a beat or bar stinger
// without a beat length is dropped with "Stinger won't play without music"; a marker-looped
// track under a random container without RandomOnLoop loops by its count; transition segments
// nest at most kMaxSegmentDepth deep; when a marker loop restarts, the due positions still
// pending (transition, switch, stinger, the grid line) move back with the play head, so one due
// past the restart point is taken at the same moment in the next pass instead of never.
//
// Ownership: the engine owns the component, its object and the track instances on it; the
// transport shares the assets and holds the instances by handle in two shared list objects
// (while a change runs, the exiting list may be the playing list itself). The callbacks are
// game code, run synchronously inside the step that raises them; they may queue or stop music,
// so state is read again after each. Thread-safety: main thread only. Failure: log records and
// engine log lines; nothing throws; absent pieces read as 0.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/model/audio_enums.h"
#include "audio/music/bar_and_beat.h"
#include "audio/music/music_assets.h"
#include "audio/music/music_track_instance.h"
#include "platform/engine/component.h"

namespace Sonivo {

enum class TransitioningStatus : int { None = 0, PendingTransition = 1, Transitioning = 2 };
enum class SequencingStatus : int { None = 0, PendingSequence = 1, ChangingSequence = 2 };
enum class SwitchingStatus : int { None = 0, PendingSwitch = 1, SwitchCrossFading = 2 };

// Per-track loop state: the marker in effect and the passes left.
class TransportData {
 public:
  explicit TransportData(std::shared_ptr<Sonivo::MusicTrack> track);
  std::shared_ptr<Sonivo::MusicTrack> MusicTrack;
  int RemainingLoops = 0;

  const MusicMarker* CurrentMarker() const;
  int NextMarkerPosition() const;
  int PickUpLengthSamples() const;
  int SampleRate() const;
  void GoToNextMarker();
  void ResetMarker() { _currentMarkerIndex = 0; }
  int currentMarkerIndex() const { return _currentMarkerIndex; }

 private:
  int _currentMarkerIndex = 0;
};

class MusicTransport : public platform::Component {
 public:
  using InstanceList = std::shared_ptr<std::vector<platform::Handle<MusicTrackInstance>>>;
  static constexpr int kMaxSegmentDepth = 8;

  MusicTransport();
  ~MusicTransport() override;

  // The singleton, made on first use on the kept object "Music Transport".
  static MusicTransport* Instance();
  // The singleton when it exists; never makes one.
  static MusicTransport* Existing();

  std::unique_ptr<TransportData> ActiveMusicData;
  std::unique_ptr<TransportData> QueuedMusicData;
  std::shared_ptr<MusicContainer> CurrentEvent;
  std::shared_ptr<MusicContainer> QueuedEvent;
  std::shared_ptr<MusicContainer> CurrentContainer;
  std::vector<std::shared_ptr<MusicTrack>> ActiveTracks;
  std::vector<std::shared_ptr<MusicTrack>> QueuedTracks;
  ::Sonivo::PlayingStatus PlayingStatus = ::Sonivo::PlayingStatus::Idle;
  std::function<void()> PlayCallback, LoopCallback, ExitCallback, StopCallback, BeatCallback, BarCallback;
  ::Sonivo::TransitioningStatus TransitioningStatus = ::Sonivo::TransitioningStatus::None;
  int TransitionExitSample = 0, TransitionEnterSample = 0;
  ::Sonivo::SwitchingStatus SwitchingStatus = ::Sonivo::SwitchingStatus::None;
  int SwitchEnterSample = 0;
  ::Sonivo::SequencingStatus SequencingStatus = ::Sonivo::SequencingStatus::None;
  int SequenceEnterSample = 0, SequenceExitSample = 0;
  BarAndBeat PlayHeadPosition;

  // Queues music; answers the first track that starts, the new music's name when a transition
  // was prepared, the first queued track's name when it was queued already, or "".
  std::string SetMusicQueue(std::shared_ptr<MusicContainer> newMusic, float fadeInTime);
  void Play(float fadeInTime);
  void Stop(float fadeOutTime);
  void ResetAll();
  void Mute(float fadeTime);
  void UnMute(float fadeTime);
  void Pause(float fadeTime);
  void Resume(float fadeTime);
  void SetOutputBus(std::shared_ptr<platform::AudioMixerGroup> group);
  void SetVolume(float volume);
  void SetPan(float pan);
  void SetLowPassCutoff(float cutoff);
  void SetHighPassCutoff(float cutoff);
  void OnSwitchChanged(bool switchImmediately, bool toSamePosition, float crossFadeTime);
  void QueueStinger(std::shared_ptr<MusicStinger> stinger);

  int CurrentSample() const;
  const MusicMarker* CurrentMarker() const;
  BarAndBeat ExitPosition() const;
  MusicKey CurrentKey() const;
  platform::AudioSource* PlayHeadAudioSource() const;

  // The per-frame step (the frame driver runs it while a music track instance is live).
  void UpdateMusicPlayback();

  // Read-only views for tests and tools.
  int SampleRate() const;
  int BeatDurationSamples() const;
  int GridLengthSamples() const;
  int ExitPositionSamples() const;
  int PickUpLengthSamples() const;
  int TrackLengthSamples() const;
  bool exitFirst() const { return _exitFirst; }
  int beatSample() const { return _beatSample; }
  int transitionGridSample() const { return _transitionGridSample; }
  int triggerStingerSample() const { return _triggerStingerSample; }
  const InstanceList& playingInstances() const { return _playingInstances; }
  const InstanceList& exitingInstances() const { return _exitingInstances; }
  const TransitionEntryData& currentEntryRule() const { return *_currentTransitionEntryData; }
  const TransitionExitData& currentExitRule() const { return *_currentTransitionExitData; }

  std::string TypeName() const override { return "MusicTransport"; }

 protected:
  void OnDestroy() override;

 private:
  // --- clock and loops (music_transport.cpp) ---
  float SamplesToTime(int samples) const;
  int TimeToSamples(float seconds) const;
  float PitchFactor() const;
  void GetTracks(const std::shared_ptr<MusicContainer>& evt, std::vector<std::shared_ptr<MusicTrack>>& list,
                 std::shared_ptr<MusicContainer>* container);
  void CreatePlayingInstances(float fadeInTime, int timeSamples);
  void PreEntry();
  void OnLoopStartPosition();
  void OnPreEntryAgainPosition();
  void RebaseDuePositions(int restart);
  void OnDefaultLoopStyleEndPosition();
  void OnPostExitPosition();
  void OnBeat();
  void OnTransitionGrid();
  void RandomRequeue();
  void StopNow() { Stop(0); }
  void Record(Tools::Severity severity, Tools::AudioAction action, const std::string& name, const std::string& message);
  std::string FirstTrackName() const;
  void ForEachPlaying(const std::function<void(MusicTrackInstance&)>& fn) const;
  void StopInstances(const InstanceList& list, float fade) const;
  bool AnyLiveMusicInstance() const;

  // --- transitions, sequences, switches, stingers (music_transitions.cpp) ---
  std::shared_ptr<TransitionExitData> GetTransitionExitCondition(const std::shared_ptr<MusicContainer>& newMusic,
                                                                 const std::shared_ptr<MusicContainer>& resolved);
  std::shared_ptr<TransitionEntryData> GetTransitionEntryCondition(const std::shared_ptr<MusicContainer>& newMusic,
                                                                   const std::shared_ptr<MusicContainer>& resolved);
  std::shared_ptr<MusicContainer> GetContainer(const std::shared_ptr<MusicContainer>& evt);
  void PrepareTransition();
  void TransitionEnter();
  void TransitionExit();
  void OnTransitionEnd();
  void CancelTransition();
  // `resolved`: the tracks `nextMusic` was already resolved to (a segment's follower), else empty.
  void SetSequence(std::shared_ptr<MusicContainer> nextMusic, std::vector<std::shared_ptr<MusicTrack>> resolved = {},
                   std::shared_ptr<MusicContainer> resolvedContainer = nullptr);
  void SequenceEnter();
  void SequenceExit();
  void CancelSequence();
  void SwitchCrossFadeStart();
  void CancelSwitch();
  void PlayStinger();

  InstanceList _playingInstances;
  InstanceList _exitingInstances;
  std::shared_ptr<TransitionEntryData> _currentTransitionEntryData;
  std::shared_ptr<TransitionExitData> _currentTransitionExitData;
  int _transitionGridSample = 0;
  bool _exitFirst = true;
  bool _switchToSamePosition = false;
  float _crossFadeTime = 0;
  std::shared_ptr<MusicStinger> _queuedStinger;
  int _triggerStingerSample = 0;
  int _beatSample = 0;
  // What the queued music resolved to when it was queued (entered as it is).
  std::vector<std::shared_ptr<MusicTrack>> _queuedEventTracks;
  std::shared_ptr<MusicContainer> _queuedEventContainer;
  // The music a segment leads to: the current event once it enters.
  std::shared_ptr<MusicContainer> _afterSegment;
  // The container the pending sequence child resolved through (CurrentContainer once it enters).
  std::shared_ptr<MusicContainer> _queuedSequenceContainer;
  int _segmentDepth = 0;
};

// Binds the facade's music seam and the frame driver's music step to the transport.
void BindMusicTransport();

}  // namespace Sonivo
