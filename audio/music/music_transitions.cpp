// MusicTransport: transitions by exit and entry rules, sequence changes, switch cross-fades and
// stingers.
#include <charconv>
#include <cmath>
#include <set>

#include "audio/music/music_transport.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/base/log.h"
#include "platform/media/audio_source.h"

namespace Sonivo {

using Tools::AudioAction;
using Tools::Severity;

namespace {

// Shortest decimal that reads back as the same float ("0", "0.5", "1").
std::string FloatText(float v) {
  // The shortest form of a float needs far fewer than 32 characters, so the conversion cannot run
  // out of room and its error code is not read.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Rounds down and saturates, because casting a float outside the int range is undefined. 2.7 gives
// 2, -0.5 gives -1 and NaN gives 0. The limits are compared in double, since 2147483647 has no
// exact float.
int Floor(float v) {
  if (!(v == v)) return 0;
  const double f = std::floor(static_cast<double>(v));
  if (f >= 2147483647.0) return 2147483647;
  if (f <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(f);
}

// A rule that names the music wins over a catch-all (empty reference) wherever it stands: with
// rules "", "Battle" and the name "Battle", the second is taken. Without a name only a catch-all
// can match. Null means no match, and the callers then use a default rule.
template <class Rule, class Pick>
std::shared_ptr<Rule> FindRule(const RuleList<Rule>& rules, const std::optional<std::string>& name, Pick ref) {
  if (!rules) return nullptr;
  if (name)
    for (const auto& r : *rules)
      if (r && ref(*r) == *name) return r;
  for (const auto& r : *rules)
    if (r && ref(*r).empty()) return r;
  return nullptr;
}

}  // namespace

// Follows GetEvent down to a track and answers that track's parent. This is no pure query: each
// step may draw from a random container or advance a sequence. The set ends a cyclic tree with
// null, and a layer also ends in null, as its GetEvent has no single child to give.
std::shared_ptr<MusicContainer> MusicTransport::GetContainer(const std::shared_ptr<MusicContainer>& evt) {
  std::set<const MusicContainer*> seen;
  std::shared_ptr<MusicContainer> e = evt;
  while (e && seen.insert(e.get()).second) {
    if (std::dynamic_pointer_cast<MusicTrack>(e)) return e->ParentContainer.lock();
    e = e->GetEvent();
  }
  return nullptr;
}

// The exit rule belongs to the music being left, so it is searched in the first active track's
// list under the name of the new music. With nothing active, the default applies: leave
// immediately with a fade of 1 second.
std::shared_ptr<TransitionExitData> MusicTransport::GetTransitionExitCondition(
    const std::shared_ptr<MusicContainer>& newMusic, const std::shared_ptr<MusicContainer>& resolved) {
  if (ActiveTracks.empty() || !ActiveTracks[0]) return std::make_shared<TransitionExitData>();
  std::optional<std::string> name = newMusic->name();
  // A switch is looked up under the name of what it resolved to. If it resolved to nothing, only a
  // catch-all rule can match.
  if (std::dynamic_pointer_cast<MusicSwitchContainer>(newMusic))
    name = resolved ? std::optional<std::string>(resolved->name()) : std::nullopt;
  auto rule = FindRule(ActiveTracks[0]->TransitionExitConditions, name,
                       [](const TransitionExitData& r) -> const std::string& { return RefName(r.Target); });
  return rule ? rule : std::make_shared<TransitionExitData>();
}

// The mirror of the exit lookup: the rule belongs to the new music and is searched under the
// playing track's name. With nothing active there is no source to name, so only a catch-all of
// newMusic itself counts, even for a switch.
std::shared_ptr<TransitionEntryData> MusicTransport::GetTransitionEntryCondition(
    const std::shared_ptr<MusicContainer>& newMusic, const std::shared_ptr<MusicContainer>& resolved) {
  auto source = [](const TransitionEntryData& r) -> const std::string& { return RefName(r.Source); };
  std::shared_ptr<TransitionEntryData> rule;
  if (!ActiveTracks.empty() && ActiveTracks[0]) {
    std::shared_ptr<MusicContainer> c = newMusic;
    if (std::dynamic_pointer_cast<MusicSwitchContainer>(newMusic)) c = resolved;
    if (c) rule = FindRule(c->TransitionEntryConditions, ActiveTracks[0]->name(), source);
  } else {
    rule = FindRule(newMusic->TransitionEntryConditions, std::nullopt, source);
  }
  return rule ? rule : std::make_shared<TransitionEntryData>();
}

// Turns the current exit and entry rules into the two sample positions at which the old music
// leaves and the new one enters. Both rule pointers must be set before the call. A valid
// transition segment is queued first instead, with the wanted music as its sequel.
void MusicTransport::PrepareTransition() {
  const TransitionEntryData& entry = *_currentTransitionEntryData;
  // The depth is raised around the nested SetMusicQueue, so segments whose own rules name further
  // segments cannot nest without end. At the limit the music is entered directly.
  if (entry.TransitionSegment.IsValid() && _segmentDepth < kMaxSegmentDepth) {
    auto segment = std::dynamic_pointer_cast<MusicTrack>(SvAssetLoader::GetAudioEvent(RefName(entry.TransitionSegment)));
    if (segment && segment != QueuedEvent) {
      // Queueing the segment replaces the queued music, so that is saved first. Its resolved
      // tracks are handed to SetSequence as they are, because resolving again could draw a
      // different child.
      std::shared_ptr<MusicContainer> kept = QueuedEvent;
      auto keptTracks = _queuedEventTracks;
      auto keptContainer = _queuedEventContainer;
      ++_segmentDepth;
      SetMusicQueue(segment, 0);
      --_segmentDepth;
      SetSequence(kept, std::move(keptTracks), keptContainer);
      _afterSegment = kept;
      return;
    }
  }
  const int sr = SampleRate();
  // The pick-up of the incoming track is subtracted below, so that its end, not its start, falls
  // on the chosen point.
  const int p = _queuedEventTracks.empty() ? 0 : TransportData(_queuedEventTracks[0]).PickUpLengthSamples();
  const TransitionExitData& exit = *_currentTransitionExitData;
  const int cur = CurrentSample();
  const int entryOffset = Floor(entry.EntryOffset * static_cast<float>(sr));
  const int exitOffset = Floor(exit.ExitOffset * static_cast<float>(sr));
  int enter = 0, leave = 0;
  const int grid = GridLengthSamples();
  const bool onGrid = exit.Interval == TransitionInterval::NextBeat || exit.Interval == TransitionInterval::NextBar ||
                      exit.Interval == TransitionInterval::NextGrid;
  if (exit.Interval == TransitionInterval::ExitCue) {
    // With an exit position of 480000, an entry offset of 48000 and a pick-up of 24000, the new
    // music enters at 504000.
    enter = ExitPositionSamples() + entryOffset - p;
    leave = ExitPositionSamples() + exitOffset;
  } else if (onGrid && grid > 0) {
    const int g = _transitionGridSample + grid;
    enter = g + entryOffset - p;
    leave = g + exitOffset;
    // Both points move by the same number of steps, which keeps their distance. With the play head
    // at 100000, enter at 40000 and a grid of 24000, steps is 3 and enter becomes 112000. The
    // 64-bit sum avoids overflow.
    if (enter < cur) {
      // Whole grid steps to the first line past the play head (a loop would be one step a line).
      const long long steps = (static_cast<long long>(cur) - enter + grid - 1) / grid;
      enter = static_cast<int>(enter + steps * grid);
      leave = static_cast<int>(leave + steps * grid);
    }
  } else {
    // Immediate, and a grid of no length (it has no next line to wait for).
    enter = cur + std::max(0, entryOffset);
    leave = cur + std::max(0, exitOffset);
  }
  TransitionEnterSample = enter;
  TransitionExitSample = leave;
  TransitioningStatus = TransitioningStatus::PendingTransition;
  // Tells TransitionEnter and TransitionExit which of them goes first and so has to schedule the
  // other. On a tie the exit goes first and the entry follows with a delay of 0.
  _exitFirst = enter >= leave;
}

void MusicTransport::TransitionExit() {
  if (!ActiveMusicData) return;
  StopInstances(_exitingInstances, _currentTransitionExitData->FadeOutTime);
  _exitingInstances->clear();
  // QueuedEvent stays set here, because TransitionEnter returns early without it. The remaining
  // gap becomes a timer: at 48000 samples per second, leaving at 480000 and entering at 504000
  // waits 0.5 seconds.
  if (_exitFirst) {
    CurrentEvent = QueuedEvent;
    TransitioningStatus = TransitioningStatus::Transitioning;
    Invoke("TransitionEnter", SamplesToTime(TransitionEnterSample - TransitionExitSample));
  } else {
    // The new music has already entered, so only the fade-out is left to wait for.
    Invoke("OnTransitionEnd", _currentTransitionExitData->FadeOutTime);
  }
}

// Makes the queued music the active one and starts it from sample 0. It runs before or after
// TransitionExit, depending on _exitFirst.
void MusicTransport::TransitionEnter() {
  if (!QueuedEvent) return;
  CurrentEvent = QueuedEvent;
  QueuedEvent = nullptr;
  ActiveTracks = std::move(_queuedEventTracks);
  _queuedEventTracks.clear();
  CurrentContainer = _queuedEventContainer;
  _queuedEventContainer = nullptr;
  // Tracks resolved at queueing time are used as they are; only an empty list is resolved now, so
  // a random or sequence container is not advanced twice.
  if (ActiveTracks.empty()) GetTracks(CurrentEvent, ActiveTracks, &CurrentContainer);
  if (ActiveTracks.empty()) {
    platform::EngineLog::Error(CurrentEvent->name() + " has no music tracks.");
    return;
  }
  ActiveMusicData = std::make_unique<TransportData>(ActiveTracks[0]);
  QueuedMusicData.reset();
  const float fadeIn = _currentTransitionEntryData->FadeInTime;
  Record(Severity::Notification, AudioAction::TransitionEnter, CurrentEvent->name(), FloatText(fadeIn) + "s fade in");
  // A stop or reset still on its timer was meant for the old music and would cut off the new one.
  CancelInvoke("Stop");
  CancelInvoke("ResetAll");
  CreatePlayingInstances(fadeIn, 0);
  // The new music enters its own pick-up even when the old one was still in its pick-up.
  if (PlayingStatus == PlayingStatus::PreEntry) PlayingStatus = PlayingStatus::Playing;
  PreEntry();
  // When the entry goes first, the old music leaves by timer and OnTransitionEnd clears the status
  // later. When the exit went first, nothing is left to do and the status is cleared here.
  if (!_exitFirst) {
    TransitioningStatus = TransitioningStatus::Transitioning;
    Invoke("TransitionExit", SamplesToTime(TransitionExitSample - TransitionEnterSample));
  } else if (TransitioningStatus == TransitioningStatus::Transitioning) {
    TransitioningStatus = TransitioningStatus::None;
  }
}

void MusicTransport::OnTransitionEnd() {
  Record(Severity::Notification, AudioAction::TransitionExit, CurrentEvent ? CurrentEvent->name() : std::string(),
         FloatText(_currentTransitionExitData->FadeOutTime) + "s fade out");
  // A newer transition may have become pending during the fade-out, and its status must survive.
  if (TransitioningStatus == TransitioningStatus::Transitioning) TransitioningStatus = TransitioningStatus::None;
}

void MusicTransport::CancelTransition() {
  TransitioningStatus = TransitioningStatus::None;
  // Either timer may be the waiting one, depending on _exitFirst, so both are cancelled.
  CancelInvoke("TransitionEnter");
  CancelInvoke("TransitionExit");
}

// Queues the music that follows the current one without a transition rule. Tracks passed in
// `resolved` are taken as they are; otherwise nextMusic is resolved here, which may draw or step.
// If no track comes out, the status and both sample positions stay unchanged.
void MusicTransport::SetSequence(std::shared_ptr<MusicContainer> nextMusic, std::vector<std::shared_ptr<MusicTrack>> resolved,
                                 std::shared_ptr<MusicContainer> resolvedContainer) {
  if (!nextMusic) return;
  QueuedTracks.clear();
  _queuedSequenceContainer = nullptr;
  if (!resolved.empty()) {
    QueuedTracks = std::move(resolved);
    _queuedSequenceContainer = std::move(resolvedContainer);
  } else {
    GetTracks(nextMusic, QueuedTracks, &_queuedSequenceContainer);
  }
  if (QueuedTracks.empty()) return;
  SequencingStatus = SequencingStatus::PendingSequence;
  QueuedMusicData = std::make_unique<TransportData>(QueuedTracks[0]);
  // The next track starts early by its pick-up, so its first bar falls on the exit position, while
  // the old track plays to its full length. With an exit position of 480000, a pick-up of 24000
  // and a length of 528000, they overlap from 456000 to 528000.
  SequenceEnterSample = ExitPositionSamples() - QueuedMusicData->PickUpLengthSamples();
  SequenceExitSample = TrackLengthSamples();
}

// Starts the queued tracks while the old ones play out their tail, then leaves it to SequenceExit
// to stop the old ones, by timer or at once.
void MusicTransport::SequenceEnter() {
  if (QueuedTracks.empty()) return;
  if (!QueuedMusicData) QueuedMusicData = std::make_unique<TransportData>(QueuedTracks[0]);
  Record(Severity::Notification, AudioAction::SequenceEnter, QueuedTracks[0]->name(), "");
  ActiveTracks = std::move(QueuedTracks);
  QueuedTracks.clear();
  ActiveMusicData = std::move(QueuedMusicData);
  // Kept before CreatePlayingInstances runs, so that SequenceExit stops the old instances and not
  // the new ones.
  _exitingInstances = _playingInstances;
  if (_queuedSequenceContainer) CurrentContainer = std::move(_queuedSequenceContainer);
  _queuedSequenceContainer = nullptr;
  // After a segment the music it led to is what plays (re-queueing it must not restart it).
  if (_afterSegment) CurrentEvent = std::move(_afterSegment);
  _afterSegment = nullptr;
  // The tail's timer is set before the new child enters: a child without a pick-up starts its
  // loop at once and may queue the next child, which must not change this tail.
  const float tail = SamplesToTime(SequenceExitSample - SequenceEnterSample);
  if (tail > 0) {
    SequencingStatus = SequencingStatus::ChangingSequence;
    Invoke("SequenceExit", tail);
  }
  CreatePlayingInstances(0, 0);
  if (PlayingStatus == PlayingStatus::PreEntry) PlayingStatus = PlayingStatus::Playing;
  PreEntry();
  // Without a tail the old instances stop here, after the new ones have been started.
  if (!(tail > 0)) SequenceExit();
}

void MusicTransport::SequenceExit() {
  if (!ActiveMusicData) return;
  std::string name;
  // The name is taken from the first instance still alive, before StopInstances ends it.
  for (const auto& h : *_exitingInstances)
    if (auto* inst = h.Get()) {
      name = inst->TrackName();
      break;
    }
  Record(Severity::Notification, AudioAction::SequenceExit, name, "");
  StopInstances(_exitingInstances, 0);
  // The new child may have queued its own successor during the tail, and that pending change must
  // not be wiped.
  if (SequencingStatus != SequencingStatus::PendingSequence) SequencingStatus = SequencingStatus::None;
}

void MusicTransport::CancelSequence() {
  SequencingStatus = SequencingStatus::None;
  CancelInvoke("SequenceExit");
}

// Reacts only while a switch container is the current event. It changes over at once or sets a
// sample position to wait for. The fade settings are stored because SwitchCrossFadeStart may run
// later.
void MusicTransport::OnSwitchChanged(bool switchImmediately, bool toSamePosition, float crossFadeTime) {
  if (!ActiveMusicData || !CurrentEvent || !std::dynamic_pointer_cast<MusicSwitchContainer>(CurrentEvent)) return;
  _crossFadeTime = crossFadeTime;
  _switchToSamePosition = toSamePosition;
  // A queued next child was chosen under the old switch value, so it must not enter any more.
  SequencingStatus = SequencingStatus::None;
  const TransitionInterval interval = _currentTransitionExitData->Interval;
  const int grid = GridLengthSamples();
  // A grid of no length has no next line, so waiting for one would never end.
  if (switchImmediately || interval == TransitionInterval::Immediate ||
      (interval != TransitionInterval::ExitCue && grid <= 0)) {
    SwitchCrossFadeStart();
    return;
  }
  const int point =
      interval == TransitionInterval::ExitCue ? ExitPositionSamples() - PickUpLengthSamples() : _transitionGridSample + grid;
  // The fade starts half its length early, which puts its middle on the point. With a point at
  // 96000 and a fade of 0.5 seconds at 48000 samples per second, it starts at 84000.
  SwitchEnterSample = point - TimeToSamples(crossFadeTime * 0.5f);
  SwitchingStatus = SwitchingStatus::PendingSwitch;
}

void MusicTransport::SwitchCrossFadeStart() {
  SwitchingStatus = SwitchingStatus::SwitchCrossFading;
  bool anyPlaying = false;
  for (const auto& h : *_playingInstances) anyPlaying = anyPlaying || h.Get() != nullptr;
  if (!anyPlaying) TransitionEnter();
  // The old child's position is read before its stop: a stop without fade rewinds the source.
  const platform::AudioSource* head = PlayHeadAudioSource();
  const int position = head ? head->timeSamples() : 0;
  StopInstances(_playingInstances, _crossFadeTime);
  // CurrentEvent stays the same switch container; resolving it again is what picks the child for
  // the new value.
  ActiveTracks.clear();
  GetTracks(CurrentEvent, ActiveTracks, &CurrentContainer);
  if (!ActiveTracks.empty()) ActiveMusicData = std::make_unique<TransportData>(ActiveTracks[0]);
  // At the same position the new child joins in mid-track, so the pick-up handling of PreEntry is
  // left out. Otherwise it starts from 0 and goes through its pick-up.
  if (_switchToSamePosition && head) {
    CreatePlayingInstances(_crossFadeTime, position);
  } else {
    CreatePlayingInstances(_crossFadeTime, 0);
    if (PlayingStatus == PlayingStatus::PreEntry) PlayingStatus = PlayingStatus::Playing;
    PreEntry();
  }
  // The switching status lasts as long as the cross-fade.
  Invoke("CancelSwitch", _crossFadeTime);
}

void MusicTransport::CancelSwitch() { SwitchingStatus = SwitchingStatus::None; }

void MusicTransport::QueueStinger(std::shared_ptr<MusicStinger> stinger) {
  if (!stinger) return;
  _queuedStinger = stinger;
  const TransitionInterval sync = stinger->TriggerSync;
  if (sync == TransitionInterval::Immediate) {
    PlayStinger();
    return;
  }
  if (sync != TransitionInterval::NextBeat && sync != TransitionInterval::NextBar) return;
  const int beat = BeatDurationSamples();
  const MusicMarker* m = CurrentMarker();
  // A bar is the beat times the marker's beats: 24000 * 4 = 96000. Without a marker the step is 0.
  const int step = sync == TransitionInterval::NextBeat ? beat : beat * (m ? m->BeatsPerBar : 0);
  if (step <= 0) {
    // No beat to wait for: the stinger is dropped rather than left pending for ever.
    Record(Severity::Warning, AudioAction::Stinger, stinger->name(), "Stinger won't play without music");
    return;
  }
  // The pick-up is taken off the next line, so the stinger's main hit lands on it: beat 96000,
  // step 24000 and a pick-up of 12000 samples give 108000.
  int trigger = Floor(static_cast<float>(_beatSample + step) - stinger->PickUpLength * static_cast<float>(SampleRate()));
  const int cur = CurrentSample();
  // The trigger must lie strictly ahead of the play head. With cur at 110000, a trigger of 108000
  // and a step of 24000, one step is added, giving 132000.
  if (cur >= trigger) trigger += static_cast<int>((static_cast<long long>(cur) - trigger) / step + 1) * step;
  _triggerStingerSample = trigger;
  Record(Severity::Notification, AudioAction::SetQueue, stinger->name(),
         sync == TransitionInterval::NextBeat ? "Stinger will play next beat" : "Stinger will play next bar");
}

void MusicTransport::PlayStinger() {
  // Cleared before the checks, so a stinger that is refused leaves no trigger behind.
  _triggerStingerSample = 0;
  const std::string name = _queuedStinger ? _queuedStinger->name() : std::string();
  bool anyPlaying = false;
  for (const auto& h : *_playingInstances) anyPlaying = anyPlaying || h.Get() != nullptr;
  if (!anyPlaying || !_queuedStinger) {
    Record(Severity::Warning, AudioAction::Stinger, name, "Stinger won't play without music");
    return;
  }
  const MusicKey key = CurrentKey();
  // The clips play as one-shots on the music's own source, without replacing its clip, which is
  // why music must be playing. Each assignment that shares a key bit sounds, so several can
  // overlap: keys C and Db (3) match C (1) but not D (4).
  if (platform::AudioSource* head = PlayHeadAudioSource())
    for (const auto& a : _queuedStinger->KeyAssignments)
      if ((a.Keys & key) != MusicKey::None && a.Clip) head->PlayOneShot(a.Clip, _queuedStinger->Volume);
  Record(Severity::Notification, AudioAction::Stinger, name, MusicKeyText(key));
}

}  // namespace Sonivo
