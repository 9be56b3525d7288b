// MusicTransport: the singleton, the clock, the queue, the loop state machine and its timers.
#include "audio/music/music_transport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/emitter_manager.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"

namespace Sonivo {

using Tools::AudioAction;
using Tools::Severity;

namespace {

platform::Handle<MusicTransport> g_instance;  // main thread only

// Casting a double outside the int range is undefined in C++, so the floor is clamped to the int
// limits first, and NaN, the one value unequal to itself, gives 0. Negative values round down, not
// towards zero: -0.5 gives -1.
int FloorToInt(double v) {
  if (!(v == v)) return 0;
  const double f = std::floor(v);
  if (f >= 2147483647.0) return 2147483647;
  if (f <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(f);
}

bool Is(PlayingStatus a, std::initializer_list<PlayingStatus> set) {
  return std::find(set.begin(), set.end(), a) != set.end();
}

}  // namespace

// --- TransportData ---

TransportData::TransportData(std::shared_ptr<Sonivo::MusicTrack> track)
    : MusicTrack(std::move(track)), RemainingLoops(MusicTrack ? MusicTrack->LoopCount : 0) {}

// The bounds check makes a track without markers, or an index past the end, answer null. Callers
// test for that and read beat and bar lengths as 0.
const MusicMarker* TransportData::CurrentMarker() const {
  if (!MusicTrack || MusicTrack->Markers.empty()) return nullptr;
  const auto i = static_cast<std::size_t>(_currentMarkerIndex);
  return i < MusicTrack->Markers.size() ? &MusicTrack->Markers[i] : nullptr;
}

// The bar at which the marker in effect stops applying. The last marker has no successor, so the
// track's exit bar stands in for one, and GoToNextMarker then leaves the index where it is.
int TransportData::NextMarkerPosition() const {
  if (!MusicTrack) return 0;
  const auto next = static_cast<std::size_t>(_currentMarkerIndex) + 1;
  if (next < MusicTrack->Markers.size()) return MusicTrack->Markers[next].BarNumber;
  return MusicTrack->ExitPosition.Bar;
}

// The pick-up is measured with the tempo of the first marker, not the current one, so its length
// stays the same while the markers advance. With 2 pick-up beats of 0.5 s at 48000 Hz it is 48000
// samples. Tracks in the default loop style have none.
int TransportData::PickUpLengthSamples() const {
  if (!MusicTrack || MusicTrack->Markers.empty() || MusicTrack->UseDefaultLoopStyle) return 0;
  const float samples =
      MusicTrack->PickupBeats * MusicTrack->Markers.front().BeatDurationInSeconds() * static_cast<float>(SampleRate());
  return FloorToInt(samples);
}

// A clip that is absent or reports no frequency counts as 48000 Hz, which keeps the divisor in
// SamplesToTime above zero.
int TransportData::SampleRate() const {
  return MusicTrack && MusicTrack->Clip && MusicTrack->Clip->frequency() > 0 ? MusicTrack->Clip->frequency() : 48000;
}

void TransportData::GoToNextMarker() {
  if (MusicTrack && static_cast<std::size_t>(_currentMarkerIndex) + 1 < MusicTrack->Markers.size()) ++_currentMarkerIndex;
}

// --- singleton ---

MusicTransport::MusicTransport()
    : _playingInstances(std::make_shared<InstanceList::element_type>()),
      _exitingInstances(std::make_shared<InstanceList::element_type>()),
      _currentTransitionEntryData(std::make_shared<TransitionEntryData>()),
      _currentTransitionExitData(std::make_shared<TransitionExitData>()) {
  // These names are the strings that Invoke and CancelInvoke use, so renaming one means changing
  // its calls as well. "Stop" maps to StopNow because a delayed call passes no fade time.
  RegisterMessage("ResetAll", &MusicTransport::ResetAll);
  RegisterMessage("TransitionEnter", &MusicTransport::TransitionEnter);
  RegisterMessage("TransitionExit", &MusicTransport::TransitionExit);
  RegisterMessage("OnTransitionEnd", &MusicTransport::OnTransitionEnd);
  RegisterMessage("SequenceExit", &MusicTransport::SequenceExit);
  RegisterMessage("CancelSwitch", &MusicTransport::CancelSwitch);
  RegisterMessage("Stop", &MusicTransport::StopNow);
}

MusicTransport::~MusicTransport() = default;

// The handle can still lead to a component that is already being destroyed, so that case is
// answered as null too. Stop, the active query and the frame step come through here and so do not
// create a transport.
MusicTransport* MusicTransport::Existing() {
  MusicTransport* t = g_instance.Get();
  return t && !t->IsDestroyed() ? t : nullptr;
}

MusicTransport* MusicTransport::Instance() {
  if (MusicTransport* t = Existing()) return t;
  auto* obj = platform::SceneObject::Create("Music Transport");
  platform::Engine::DontDestroyOnLoad(obj);
  auto* t = obj->AddComponent<MusicTransport>();
  // The handle is stored before the seams are bound, because the bound functions look the
  // transport up through it on each call. They capture no pointer, so they stay valid after the
  // component is gone.
  g_instance = platform::Handle<MusicTransport>(t);
  BindMusicTransport();
  return t;
}

// Goes through the immediate path of Stop, so the instances are stopped, the state is cleared and
// StopCallback runs unless the transport was idle already.
void MusicTransport::OnDestroy() { Stop(0); }

void BindMusicTransport() {
  AudioManager::MusicTransport.play = [](const std::shared_ptr<AudioEvent>& evt, float fade) -> std::string {
    // An event of another kind gives a null cast and the answer "", before Instance() could create
    // a transport for it.
    auto music = std::dynamic_pointer_cast<MusicContainer>(evt);
    if (!music) return {};
    return MusicTransport::Instance()->SetMusicQueue(std::move(music), fade);
  };
  AudioManager::MusicTransport.stop = [](float fade) {
    if (MusicTransport* t = MusicTransport::Existing()) t->Stop(fade);
  };
  AudioManager::MusicTransport.stinger = [](const std::shared_ptr<AudioEvent>& evt) {
    if (auto stinger = std::dynamic_pointer_cast<MusicStinger>(evt)) MusicTransport::Instance()->QueueStinger(std::move(stinger));
  };
  AudioManager::MusicTransport.active = [] {
    MusicTransport* t = MusicTransport::Existing();
    return t != nullptr && t->isActiveAndEnabled();
  };
  EmitterManager::UpdateMusicPlayback = [] {
    if (MusicTransport* t = MusicTransport::Existing()) t->UpdateMusicPlayback();
  };
}

// --- clock ---

int MusicTransport::SampleRate() const {
  if (ActiveMusicData) return ActiveMusicData->SampleRate();
  platform::EngineLog::Warning("Sonivo: Can't find Active Music Data! Use 44100 instead.");
  return 44100;
}

// The play head is the first live instance, looked for in the playing list and then in the exiting
// one. All due positions are compared with this one source, so layered tracks follow the clock of
// the first.
platform::AudioSource* MusicTransport::PlayHeadAudioSource() const {
  for (const auto* list : {&_playingInstances, &_exitingInstances})
    for (const auto& h : **list)
      if (auto* inst = h.Get()) return inst->AudioSource.Get();
  return nullptr;
}

int MusicTransport::CurrentSample() const {
  const platform::AudioSource* s = PlayHeadAudioSource();
  return s ? s->timeSamples() : 0;
}

const MusicMarker* MusicTransport::CurrentMarker() const {
  return ActiveMusicData ? ActiveMusicData->CurrentMarker() : nullptr;
}

BarAndBeat MusicTransport::ExitPosition() const {
  return ActiveMusicData && ActiveMusicData->MusicTrack ? ActiveMusicData->MusicTrack->ExitPosition : BarAndBeat{};
}

MusicKey MusicTransport::CurrentKey() const {
  const MusicMarker* m = CurrentMarker();
  return m ? m->KeyCenter : MusicKey::None;
}

// The length under the current marker, so it can change in mid-track. A beat of 0.5 s at 48000 Hz
// is 24000 samples. Without a marker it is 0, which UpdateMusicPlayback takes as having no beats
// to count.
int MusicTransport::BeatDurationSamples() const {
  const MusicMarker* m = CurrentMarker();
  if (!m) return 0;
  return FloorToInt(static_cast<double>(m->BeatDurationInSeconds() * static_cast<float>(SampleRate())));
}

int MusicTransport::PickUpLengthSamples() const { return ActiveMusicData ? ActiveMusicData->PickUpLengthSamples() : 0; }

// Measured from the start of the clip, where the pick-up comes before the loop. A pick-up of 48000
// samples and a loop of 384000 put the exit at 432000.
int MusicTransport::ExitPositionSamples() const {
  if (!ActiveMusicData || !ActiveMusicData->MusicTrack) return 0;
  return ActiveMusicData->MusicTrack->LoopDurationSamples() + PickUpLengthSamples();
}

int MusicTransport::TrackLengthSamples() const {
  if (!ActiveMusicData || !ActiveMusicData->MusicTrack || !ActiveMusicData->MusicTrack->Clip) return 0;
  return ActiveMusicData->MusicTrack->Clip->samples();
}

// The spacing of the moments at which a transition may happen, taken from the exit rule in effect.
// With beats of 24000 samples and 4 beats per bar, NextBar gives 96000. The exit cue uses the
// whole clip as its grid.
int MusicTransport::GridLengthSamples() const {
  const MusicMarker* m = CurrentMarker();
  const int beatsPerBar = m ? m->BeatsPerBar : 0;
  switch (_currentTransitionExitData->Interval) {
    case TransitionInterval::NextBeat: return BeatDurationSamples();
    case TransitionInterval::NextBar: return BeatDurationSamples() * beatsPerBar;
    case TransitionInterval::NextGrid:
      return _currentTransitionExitData->GridLength.ToBeats(beatsPerBar) * BeatDurationSamples();
    case TransitionInterval::ExitCue: return TrackLengthSamples();
    default: return 0;
  }
}

float MusicTransport::PitchFactor() const {
  const float p = CurrentEvent ? std::fabs(CurrentEvent->Pitch) : 1.0f;
  // A pitch of 0 would make every delay infinite: count it as 1.
  return p > 0 && std::isfinite(p) ? p : 1.0f;
}

// Real time for a stretch of the clip: a higher pitch uses the samples up faster. At pitch 2 and
// 48000 Hz, 96000 samples last 1 s, and TimeToSamples turns that 1 s back into 96000. The sign of
// the pitch is ignored.
float MusicTransport::SamplesToTime(int samples) const {
  return static_cast<float>(samples) / PitchFactor() / static_cast<float>(SampleRate());
}

int MusicTransport::TimeToSamples(float seconds) const {
  return FloorToInt(static_cast<double>(PitchFactor() * seconds * static_cast<float>(SampleRate())));
}

// --- helpers ---

void MusicTransport::Record(Severity severity, AudioAction action, const std::string& name, const std::string& message) {
  Tools::SvEngineHelper::DebugToProfiler(severity, Tools::AudioObjectType::Music, action, Tools::AudioTriggerSource::Code,
                                         name, &gameObject(), message);
}

std::string MusicTransport::FirstTrackName() const { return ActiveTracks.empty() ? std::string() : ActiveTracks[0]->name(); }

void MusicTransport::ForEachPlaying(const std::function<void(MusicTrackInstance&)>& fn) const {
  // Copies the handles, so the loop stays valid if a call changes or replaces the list. Each
  // handle is resolved just before its use, which skips instances that have gone in the meantime.
  const auto snapshot = *_playingInstances;
  for (const auto& h : snapshot)
    if (auto* inst = h.Get()) fn(*inst);
}

void MusicTransport::StopInstances(const InstanceList& list, float fade) const {
  const auto snapshot = *list;
  for (const auto& h : snapshot)
    if (auto* inst = h.Get()) inst->Stop(fade);
}

bool MusicTransport::AnyLiveMusicInstance() const {
  for (const auto& name : EmitterManager::GetMusicInstances())
    if (!name.empty()) return true;
  return false;
}

// --- resolution and instances ---

void MusicTransport::GetTracks(const std::shared_ptr<MusicContainer>& evt, std::vector<std::shared_ptr<MusicTrack>>& list,
                               std::shared_ptr<MusicContainer>* container) {
  // Holds what this walk has entered, which ends cycles between containers and keeps a track
  // reachable by two paths from being listed twice.
  std::set<const MusicContainer*> visited;
  std::function<void(const std::shared_ptr<MusicContainer>&)> walk = [&](const std::shared_ptr<MusicContainer>& e) {
    if (!e || !visited.insert(e.get()).second) return;
    if (auto track = std::dynamic_pointer_cast<MusicTrack>(e)) {
      // A marker-looped track without markers has no loop to follow.
      if (track->UseDefaultLoopStyle || !track->Markers.empty()) list.push_back(std::move(track));
      return;
    }
    // Each nested container overwrites the one before, so the caller ends up with the last
    // container walked, the innermost one on a simple chain. If the event is itself a track,
    // nothing is written.
    if (container) *container = e;
    if (std::dynamic_pointer_cast<MusicLayerContainer>(e)) {
      for (const auto& child : e->ChildEvents) walk(child);
    } else {
      // A container that is not a layer yields one child per walk. GetEvent may draw or step to
      // choose it, so walking the same music twice can give different tracks.
      walk(e->GetEvent());
    }
  };
  walk(evt);
}

void MusicTransport::CreatePlayingInstances(float fadeInTime, int timeSamples) {
  if (ActiveTracks.empty()) return;
  // Makes a new list instead of clearing the old one, because _exitingInstances may share that
  // object. Clearing it would lose the handles of the outgoing tracks, which still have to be
  // stopped.
  _playingInstances = std::make_shared<InstanceList::element_type>();
  for (const auto& track : ActiveTracks) {
    auto* inst = gameObject().AddComponent<MusicTrackInstance>();
    inst->Init(track);
    _playingInstances->push_back(platform::Handle<MusicTrackInstance>(inst));
    inst->Play(fadeInTime, timeSamples);
  }
}

// --- queue ---

std::string MusicTransport::SetMusicQueue(std::shared_ptr<MusicContainer> newMusic, float fadeInTime) {
  if (!AudioManager::MusicEnabled() || !newMusic) return {};
  // Asking again for music that is already waiting leaves the prepared transition alone. While
  // stopping, the request goes through, since it has to call off the pending reset.
  if (newMusic == QueuedEvent && PlayingStatus != PlayingStatus::Stopping)
    return QueuedTracks.empty() ? std::string() : QueuedTracks[0]->name();

  const bool byTransition = CurrentEvent && AnyLiveMusicInstance();
  // Music that is already sounding is not resolved again, since another walk could draw or step to
  // a different track.
  const bool alreadyPlaying = byTransition && newMusic == CurrentEvent && PlayingStatus != PlayingStatus::Stopping;
  std::vector<std::shared_ptr<MusicTrack>> tracks;
  std::shared_ptr<MusicContainer> container;
  if (!alreadyPlaying) {
    GetTracks(newMusic, tracks, &container);
    if (tracks.empty()) {
      platform::EngineLog::Error(newMusic->name() + " has no music tracks.");
      return {};
    }
  }
  // From here on tracks is not empty unless the music is already playing, so tracks[0] exists. Its
  // parent is a weak reference, and the result is null when the parent is gone.
  const std::shared_ptr<MusicContainer> resolved =
      alreadyPlaying ? GetContainer(newMusic) : (tracks[0]->ParentContainer.lock());
  _currentTransitionExitData = GetTransitionExitCondition(newMusic, resolved);
  _currentTransitionEntryData = GetTransitionEntryCondition(newMusic, resolved);
  QueuedEvent = newMusic;

  if (byTransition) {
    if (alreadyPlaying) return {};
    if (PlayingStatus == PlayingStatus::Stopping) {
      // A fading Stop has left a delayed ResetAll, which would wipe the transition prepared below.
      // Going back to Playing also lets UpdateMusicPlayback run again, as it does nothing while
      // the status is Stopping.
      CancelInvoke("ResetAll");
      PlayingStatus = PlayingStatus::Playing;
    }
    CancelInvoke("Stop");
    CancelTransition();
    SwitchingStatus = SwitchingStatus::None;
    if (newMusic != CurrentEvent) CancelSequence();
    if (SequencingStatus == SequencingStatus::ChangingSequence) SequenceExit();
    // The resolved tracks are kept until the transition enters, so they have to be stored before
    // PrepareTransition.
    _queuedEventTracks = std::move(tracks);
    _queuedEventContainer = container;
    _afterSegment = nullptr;
    PrepareTransition();
    _exitingInstances = _playingInstances;
    return newMusic->name();
  }

  CancelTransition();
  CancelInvoke("ResetAll");
  CancelInvoke("Stop");
  CurrentEvent = newMusic;
  QueuedEvent = nullptr;  // entered
  QueuedTracks.clear();
  ActiveTracks = std::move(tracks);
  CurrentContainer = container;
  // Has to exist before Play, because PreEntry reads the pick-up length and the marker from it.
  // The pass count starts from the first track, which speaks for all the layers.
  ActiveMusicData = std::make_unique<TransportData>(ActiveTracks[0]);
  Play(fadeInTime);
  return ActiveTracks.empty() ? std::string() : ActiveTracks[0]->name();
}

void MusicTransport::Play(float fadeInTime) {
  CreatePlayingInstances(fadeInTime, 0);
  PreEntry();
  if (PlayCallback) PlayCallback();
}

void MusicTransport::Stop(float fadeOutTime) {
  if (PlayingStatus == PlayingStatus::Idle) return;
  // Set before the fade, so the frame step raises no more beats or loop points while the sound
  // dies away. The state stays in place until ResetAll, which runs at once for a fade that is
  // zero, negative or NaN and otherwise after the fade.
  PlayingStatus = PlayingStatus::Stopping;
  StopInstances(_playingInstances, fadeOutTime);
  StopInstances(_exitingInstances, fadeOutTime);
  if (fadeOutTime <= 0 || !(fadeOutTime == fadeOutTime)) {
    ResetAll();
  } else {
    Invoke("ResetAll", fadeOutTime);
  }
}

void MusicTransport::ResetAll() {
  if (PlayingStatus == PlayingStatus::Idle) return;
  // Becoming idle first makes a second call, such as a late timer, return at once, so StopCallback
  // runs once per stop. The callback comes last, when the old state is cleared and it can queue
  // new music.
  PlayingStatus = PlayingStatus::Idle;
  CancelTransition();
  SwitchingStatus = SwitchingStatus::None;
  CancelSequence();
  PlayHeadPosition = BarAndBeat::Zero;
  QueuedEvent = nullptr;
  CurrentContainer = nullptr;
  CurrentEvent = nullptr;
  _playingInstances = std::make_shared<InstanceList::element_type>();
  _exitingInstances = std::make_shared<InstanceList::element_type>();
  ActiveMusicData.reset();
  QueuedMusicData.reset();
  _queuedEventTracks.clear();
  _queuedEventContainer = nullptr;
  _afterSegment = nullptr;
  if (StopCallback) StopCallback();
}

void MusicTransport::Mute(float fade) { ForEachPlaying([&](MusicTrackInstance& i) { i.Mute(fade); }); }
void MusicTransport::UnMute(float fade) { ForEachPlaying([&](MusicTrackInstance& i) { i.UnMute(fade); }); }
void MusicTransport::Pause(float fade) { ForEachPlaying([&](MusicTrackInstance& i) { i.Pause(fade); }); }
void MusicTransport::Resume(float fade) { ForEachPlaying([&](MusicTrackInstance& i) { i.Resume(fade); }); }

void MusicTransport::SetOutputBus(std::shared_ptr<platform::AudioMixerGroup> group) {
  ForEachPlaying([&](MusicTrackInstance& i) { i.SetOutputBus(group); });
}
void MusicTransport::SetVolume(float volume) {
  // Clamping does not remove NaN, so NaN is replaced first, here by silence. The transport keeps
  // no copy of the value: it goes to the instances in the playing list at this moment.
  const float v = volume == volume ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  ForEachPlaying([&](MusicTrackInstance& i) { i.SetVolume(v); });
}
void MusicTransport::SetPan(float pan) {
  const float v = pan == pan ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
  ForEachPlaying([&](MusicTrackInstance& i) { i.SetPan(v); });
}
void MusicTransport::SetLowPassCutoff(float cutoff) {
  // A NaN cutoff becomes 22000, the end of the range where a low-pass filter cuts least. The
  // high-pass setter uses 10 for the same reason.
  const float v = cutoff == cutoff ? std::clamp(cutoff, 10.0f, 22000.0f) : 22000.0f;
  ForEachPlaying([&](MusicTrackInstance& i) { i.SetLowPassCutoff(v); });
}
void MusicTransport::SetHighPassCutoff(float cutoff) {
  const float v = cutoff == cutoff ? std::clamp(cutoff, 10.0f, 22000.0f) : 10.0f;
  ForEachPlaying([&](MusicTrackInstance& i) { i.SetHighPassCutoff(v); });
}

// --- loop points ---

void MusicTransport::PreEntry() {
  if (PlayingStatus == PlayingStatus::PreEntry) return;
  _beatSample = 0;
  if (ActiveMusicData && ActiveMusicData->MusicTrack && !ActiveMusicData->MusicTrack->UseDefaultLoopStyle &&
      PickUpLengthSamples() != 0) {
    PlayingStatus = PlayingStatus::PreEntry;
    const MusicMarker* m = CurrentMarker();
    const int beatsPerBar = m ? m->BeatsPerBar : 0;
    // The position runs below zero during the pick-up and is set to zero at the loop start. A
    // partial beat counts as a whole one, so 1.5 pick-up beats are counted as 2.
    PlayHeadPosition =
        BarAndBeat::ToBarAndBeat(std::ceil(ActiveMusicData->MusicTrack->PickupBeats), beatsPerBar).Negative(beatsPerBar);
    Record(Severity::Notification, AudioAction::PreEntry, FirstTrackName(), "");
    return;
  }
  OnLoopStartPosition();
}

// The first beat of the loop lies at the end of the pick-up, so beats and grid lines are both
// counted from there. Both loop styles come through here at the start of every pass.
void MusicTransport::OnLoopStartPosition() {
  PlayingStatus = PlayingStatus::Playing;
  PlayHeadPosition = BarAndBeat::Zero;
  _transitionGridSample = _beatSample = PickUpLengthSamples();
  for (const auto& t : ActiveTracks) t->OnPlay();
  if (LoopCallback) LoopCallback();
  // The last pass has begun, so a sequence that does not advance by step picks its next child now,
  // which leaves a whole pass to prepare the change. A track with LoopCount 0 never gets here, as
  // its count stays at 0.
  if (ActiveMusicData && ActiveMusicData->RemainingLoops == 1) {
    std::shared_ptr<MusicContainer> evt = CurrentEvent;
    std::set<const MusicContainer*> seen;
    // Looks through nested switch containers for the sequence inside. The set ends the search if
    // the switches lead back to one another.
    while (evt && std::dynamic_pointer_cast<MusicSwitchContainer>(evt) && seen.insert(evt.get()).second)
      evt = evt->GetEvent();
    auto seq = std::dynamic_pointer_cast<MusicSequenceContainer>(evt);
    if (seq && !seq->SequenceByStep) SetSequence(seq->GetNextEvent());
    return;
  }
  Record(Severity::Notification, AudioAction::Loop, FirstTrackName(), "");
}

// Runs one pick-up length before the exit, so that the pick-up of the next pass sounds over the
// end of this one. With a pick-up of 48000 and an exit at 432000, the clip restarts at 384000 and
// its loop start falls exactly on the old exit. When a counted loop has no pass left, nothing
// restarts and the track plays on to its exit.
void MusicTransport::OnPreEntryAgainPosition() {
  if (!ActiveMusicData || !ActiveMusicData->MusicTrack) return;
  if (ActiveMusicData->MusicTrack->LoopCount != 0) {
    ActiveMusicData->RemainingLoops = std::max(0, ActiveMusicData->RemainingLoops - 1);
    if (ActiveMusicData->RemainingLoops == 0) {
      PlayingStatus = PlayingStatus::PendingPostExit;
      return;
    }
  }
  PlayingStatus = PlayingStatus::PreEntryAgain;
  ActiveMusicData->ResetMarker();
  _beatSample = 0;
  RebaseDuePositions(ExitPositionSamples() - PickUpLengthSamples());
  ForEachPlaying([](MusicTrackInstance& i) { i.Play(0, 0); });
}

// With a restart of 384000, a transition due at 400000 becomes due at 16000. The grid line may
// turn negative: a last line at 336000 becomes -48000, and a bar of 96000 then puts the next one
// at 48000, the end of the pick-up.
void MusicTransport::RebaseDuePositions(int restart) {
  // The play head falls back by `restart` samples: what was due at position x of the pass that
  // ends is due at x - restart of the pass that starts, the same moment (the old exit is the new
  // loop start). Anything still pending here lies past the restart point, else it was taken.
  _transitionGridSample -= restart;
  if (TransitioningStatus == TransitioningStatus::PendingTransition) {
    TransitionEnterSample -= restart;
    TransitionExitSample -= restart;
  }
  if (SwitchingStatus == SwitchingStatus::PendingSwitch) SwitchEnterSample -= restart;
  // 0 means "no stinger pending".
  if (_triggerStingerSample > 0) _triggerStingerSample = std::max(1, _triggerStingerSample - restart);
}

void MusicTransport::OnDefaultLoopStyleEndPosition() {
  // The source has wrapped to the start, so a position near the end of the clip may not be seen
  // any more. A pending transition is therefore taken now, before any loop counting.
  if (TransitioningStatus == TransitioningStatus::PendingTransition) {
    if (_exitFirst) {
      TransitionExit();
    } else {
      TransitionEnter();
    }
    return;
  }
  if (!ActiveMusicData || !ActiveMusicData->MusicTrack) return;
  if (ActiveMusicData->MusicTrack->LoopCount == 0) {
    OnLoopStartPosition();
    return;
  }
  ActiveMusicData->RemainingLoops = std::max(0, ActiveMusicData->RemainingLoops - 1);
  if (ActiveMusicData->RemainingLoops != 0) {
    OnLoopStartPosition();
    return;
  }
  auto random = std::dynamic_pointer_cast<MusicRandomContainer>(CurrentEvent);
  if (random && random->RandomOnLoop) {
    RandomRequeue();
    return;
  }
  Stop(0);
}

void MusicTransport::RandomRequeue() {
  // SetMusicQueue treats the current event as already playing unless the status is Stopping.
  // Setting it here makes the same container resolve again and draw its next track.
  PlayingStatus = PlayingStatus::Stopping;
  const std::string name = CurrentEvent ? CurrentEvent->name() : std::string();
  // The facade may refuse (music switch, music off, audio disabled): the music must not sound on
  // with nobody driving it.
  if (AudioManager::PlayMusic(name, 0, nullptr, Tools::AudioTriggerSource::Code).empty()) Stop(0);
}

void MusicTransport::OnPostExitPosition() {
  PlayingStatus = PlayingStatus::PostExit;
  // The tail after the exit plays out before the stop: a clip of 480000 samples with its exit at
  // 432000 leaves 1 s at 48000 Hz and pitch 1. The timer has to be set before ExitCallback,
  // because music queued there cancels it. Set afterwards, it would stop that new music.
  Invoke("Stop", SamplesToTime(TrackLengthSamples() - ExitPositionSamples()));
  if (ExitCallback) ExitCallback();
  Record(Severity::Notification, AudioAction::PostExit, FirstTrackName(), "");
}

// The beat just completed is added with the length of the marker that was in effect, and the
// marker may move after that. The callbacks come last, bar before beat, so game code sees the new
// position and marker.
void MusicTransport::OnBeat() {
  _beatSample += BeatDurationSamples();
  ++PlayHeadPosition.Beat;
  const MusicMarker* m = CurrentMarker();
  const int beatsPerBar = m ? m->BeatsPerBar : 0;
  bool bar = false;
  if (PlayHeadPosition.Beat >= beatsPerBar) {
    ++PlayHeadPosition.Bar;
    PlayHeadPosition.Beat = 0;
    // During a pick-up the position still counts the pass before: markers move only in the loop.
    if (ActiveMusicData && !Is(PlayingStatus, {PlayingStatus::PreEntry, PlayingStatus::PreEntryAgain}) &&
        PlayHeadPosition.Bar >= ActiveMusicData->NextMarkerPosition())
      ActiveMusicData->GoToNextMarker();
    bar = true;
  }
  if (bar && BarCallback) BarCallback();
  if (BeatCallback) BeatCallback();
}

void MusicTransport::OnTransitionGrid() { _transitionGridSample += GridLengthSamples(); }

// --- the per-frame step ---

void MusicTransport::UpdateMusicPlayback() {
  // Checked again after each step that can run game code, since a callback may stop the music and
  // clear ActiveMusicData, which the next step would dereference.
  auto live = [this] {
    return !Is(PlayingStatus, {PlayingStatus::Stopping, PlayingStatus::Idle}) && ActiveMusicData &&
           ActiveMusicData->MusicTrack;
  };
  if (!live()) return;
  const int beat = BeatDurationSamples();
  if (beat > 0 && _beatSample + beat < CurrentSample()) OnBeat();
  if (!live()) return;
  if (Is(PlayingStatus, {PlayingStatus::Playing, PlayingStatus::PreEntryAgain, PlayingStatus::PendingPostExit}) &&
      _transitionGridSample + GridLengthSamples() < CurrentSample())
    OnTransitionGrid();
  if (_triggerStingerSample > 0 && _triggerStingerSample < CurrentSample()) PlayStinger();
  if (!live()) return;
  if (TransitioningStatus == TransitioningStatus::PendingTransition) {
    if (_exitFirst) {
      if (CurrentSample() >= TransitionExitSample) TransitionExit();
    } else if (TransitionEnterSample < CurrentSample()) {
      TransitionEnter();
    }
  }
  // While a transition is under way, the sequence, switch and loop points below are not looked at,
  // so the outgoing track cannot restart or exit on its own.
  if (TransitioningStatus == TransitioningStatus::Transitioning || !live()) return;
  if (SwitchingStatus == SwitchingStatus::PendingSwitch && SwitchEnterSample < CurrentSample()) SwitchCrossFadeStart();
  if (!live()) return;
  if (SequencingStatus == SequencingStatus::PendingSequence && CurrentSample() >= SequenceEnterSample) SequenceEnter();
  if (!live()) return;

  const int cur = CurrentSample();
  if (ActiveMusicData->MusicTrack->UseDefaultLoopStyle) {
    // A source in this style wraps by itself, so the end shows as a position behind the last
    // counted beat. If that beat was at 72000 and the source now reads 500, a pass has ended.
    if (PlayingStatus == PlayingStatus::Playing && cur < _beatSample) OnDefaultLoopStyleEndPosition();
    return;
  }
  switch (PlayingStatus) {
    case PlayingStatus::PreEntry:
    case PlayingStatus::PreEntryAgain:
      if (cur > PickUpLengthSamples()) OnLoopStartPosition();
      break;
    case PlayingStatus::Playing:
      // This threshold is the loop length, one pick-up before the exit, and the restart there
      // plays the clip from 0. After the last pass the status is PendingPostExit instead, which
      // waits for the exit itself.
      if (cur > ExitPositionSamples() - PickUpLengthSamples()) {
        auto random = std::dynamic_pointer_cast<MusicRandomContainer>(CurrentContainer);
        if (CurrentEvent && random && random->RandomOnLoop) {
          RandomRequeue();
        } else {
          OnPreEntryAgainPosition();
        }
      }
      break;
    case PlayingStatus::PendingPostExit:
      if (cur > ExitPositionSamples()) OnPostExitPosition();
      break;
    default: break;
  }
}

}  // namespace Sonivo
