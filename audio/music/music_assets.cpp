/*
 * Reads trees of music containers whose leaves are tracks, prepares them and hands playback to
 * MusicTransport. After the fields are read, OnValidate pushes settings from parent to child, Init
 * loads the clips and Dispose unloads them. Each of these walks, like CleanUp, carries a set of
 * visited nodes, so a cycle ends and a shared child is handled once. The GetEvent methods pick
 * which child plays: at random, in sequence or by the value of a switch.
 */
#include "audio/music/music_assets.h"

#include "audio/music/music_track_instance.h"
#include "audio/music/music_transport.h"
#include "audio/runtime/emitter_manager.h"
#include "audio/runtime/global_audio_emitter.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/base/log.h"
#include "platform/base/random.h"
#include "platform/media/audio_source.h"

namespace Sonivo {

namespace {

// Kept in the order of the TransitionInterval values 0 to 4, because ReadEnum is given the names
// alone.
constexpr std::initializer_list<const char*> kIntervalNames = {"Immediate", "NextBeat", "NextBar", "NextGrid", "ExitCue"};

struct KeyName {
  MusicKey key;
  const char* name;
};
// MusicKeyText writes a mixed key in the order of this table, and ReadKey accepts the same
// spellings.
constexpr KeyName kKeyNames[] = {{MusicKey::C, "C"},   {MusicKey::Db, "Db"}, {MusicKey::D, "D"},   {MusicKey::Eb, "Eb"},
                                 {MusicKey::E, "E"},   {MusicKey::F, "F"},   {MusicKey::Gb, "Gb"}, {MusicKey::G, "G"},
                                 {MusicKey::Ab, "Ab"}, {MusicKey::A, "A"},   {MusicKey::Bb, "Bb"}, {MusicKey::B, "B"}};

// A key written as a member name, several joined by ",", or a number.
MusicKey ReadKey(AssetFields& f, const char* key, MusicKey fallback) {
  if (!f.Has(key)) return fallback;
  std::string text;
  f.Read(key, text);
  const std::string where = key;
  // "All" and "None" count only as the whole text; inside a comma list they match no table entry
  // and are reported.
  if (text == "All") return MusicKey::All;
  if (text == "None") return MusicKey::None;
  int bits = 0;
  std::size_t start = 0;
  // "C, Eb" gives the parts "C" and " Eb", trimmed and joined into one bit mask. The <= lets an
  // empty text or a trailing comma produce an empty part, which is then reported as no key.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    bool found = false;
    for (const auto& k : kKeyNames)
      if (part == k.name) {
        bits |= static_cast<int>(k.key);
        found = true;
      }
    if (!found) f.Fail(where, "'" + text + "' is no key");
    start = end + 1;
  }
  return static_cast<MusicKey>(bits);
}

// An absent object answers 0 bars and 0 beats, so a caller that assigns the result overwrites its
// field's default.
BarAndBeat ReadBarAndBeat(AssetFields& f, const char* key) {
  BarAndBeat out;
  if (const auto* obj = f.Object(key)) {
    AssetFields bf(*obj, f.owner() + " " + key);
    bf.Read("Bar", out.Bar);
    bf.Read("Beat", out.Beat);
    bf.WarnUnknown();
  }
  return out;
}

// Stays empty when no name is read, which lets callers replace a default handle only when the
// asset gives one.
std::optional<std::string> ReadName(AssetFields& f, const char* key) {
  std::optional<std::string> out;
  f.Read(key, out);
  return out;
}

// Calls fn once per array element and not at all when the array is absent. fn also receives the
// raw JSON and the element's place, such as "Markers[2]", for references it must resolve itself.
// WarnUnknown runs after fn, since only then are the fields it read known.
template <class T, class Fn>
void ReadObjects(AssetFields& f, const char* key, Fn&& fn) {
  const auto* list = f.Array(key);
  if (!list) return;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
    if (!(*list)[i].is_object()) f.Fail(where, "must be an object");
    AssetFields sub((*list)[i], f.owner() + " " + where);
    fn(sub, (*list)[i], where);
    sub.WarnUnknown();
  }
}

}  // namespace

std::string MusicKeyText(MusicKey key) {
  // Tested before the loop so that the two special values print as one word rather than as a list
  // or a number.
  if (key == MusicKey::All) return "All";
  if (key == MusicKey::None) return "None";
  std::string out;
  for (const auto& k : kKeyNames) {
    if ((key & k.key) == MusicKey::None) continue;
    if (!out.empty()) out += ", ";
    out += k.name;
  }
  // 4095 masks the lowest twelve bits, one for each key in the table. With any other bit set, the
  // number replaces the whole list: 4097 prints as "4097".
  const int rest = static_cast<int>(key) & ~4095;
  if (rest != 0) out = std::to_string(static_cast<int>(key));  // bits beyond B: no member names them
  return out;
}

float MusicMarker::BeatDurationInSeconds() const {
  // Written as a negated test so that a NaN tempo answers 0 too, as do zero and negative ones.
  if (!(Tempo > 0)) return 0;
  // Tempo counts quarter notes per minute: at 120 a quarter lasts 0.5 s, an eighth 0.25 s and a
  // sixteenth 0.125 s.
  switch (BeatDuration) {
    case ::Sonivo::BeatDuration::_8: return 30 / Tempo;
    case ::Sonivo::BeatDuration::_16: return 15 / Tempo;
    default: return 60 / Tempo;
  }
}

// --- MusicContainer ---

RuleList<TransitionEntryData> MusicContainer::DefaultEntryRules() {
  // A new list on each call, holding one rule with default values, so that containers do not start
  // out with a common list.
  auto list = std::make_shared<std::vector<std::shared_ptr<TransitionEntryData>>>();
  list->push_back(std::make_shared<TransitionEntryData>());
  return list;
}
RuleList<TransitionExitData> MusicContainer::DefaultExitRules() {
  auto list = std::make_shared<std::vector<std::shared_ptr<TransitionExitData>>>();
  list->push_back(std::make_shared<TransitionExitData>());
  return list;
}

void MusicContainer::OnValidate() {
  Visited visited;
  ValidateTree(visited);
}

// Settings are copied to the direct children before any child is walked, so each child passes on
// what it has just received and one pass carries the root's values down to the leaves.
void MusicContainer::ValidateTree(Visited& visited) {
  if (!visited.insert(this).second) return;
  for (auto& child : ChildEvents) {
    // A container listed as its own child is cut out here.
    if (child.get() == this) child = nullptr;
    // A child already visited keeps its settings; otherwise, in a cycle, an ancestor would inherit
    // from its own descendant.
    if (!child || visited.count(child.get())) continue;
    CopySettings(*child);
  }
  for (auto& child : ChildEvents)
    if (child) child->ValidateTree(visited);
}

void MusicContainer::CopySettings(MusicContainer& child) {
  // The child refers to its parent weakly, since the parent already owns the child through
  // ChildEvents.
  child.ParentContainer = std::static_pointer_cast<MusicContainer>(shared_from_this());
  // From now on GetParentContainer climbs past this child, and CleanUpTree keeps its parent link.
  child.IndependentEvent = false;
  if (!child.OverrideTransition) {
    // Hands over the list itself, not a copy of its rules, so parent and child then share one
    // list.
    child.TransitionEntryConditions = TransitionEntryConditions;
    child.TransitionExitConditions = TransitionExitConditions;
  }
  if (!child.OverrideControls) {
    child.LowPassFilter = LowPassFilter;
    child.LowPassCutoff = LowPassCutoff;
    child.LowPassResonance = LowPassResonance;
    child.HighPassFilter = HighPassFilter;
    child.HighPassCutoff = HighPassCutoff;
    child.HighPassResonance = HighPassResonance;
    child.Volume = Volume;
    child.Pan = Pan;
    child.Pitch = Pitch;
    child.SubMixer = SubMixer;
    child.AudioMixer = AudioMixer;
    child.Mappings = Mappings;
  }
}

void MusicContainer::CleanUp() {
  Visited visited;
  CleanUpTree(visited);
}

void MusicContainer::CleanUpTree(Visited& visited) {
  if (!visited.insert(this).second) return;
  // An independent event is its own root, so a link left from an earlier parent is dropped.
  if (IndependentEvent) ParentContainer.reset();
  for (auto& child : ChildEvents) {
    if (child) {
      child->CleanUpTree(visited);
    } else {
      platform::EngineLog::Error("Child Event of Music Container " + name() + " is missing!");
    }
  }
}

// One child that is present is enough; null entries are passed over.
bool MusicContainer::IsValid() const {
  for (const auto& child : ChildEvents)
    if (child) return true;
  return false;
}

void MusicContainer::Init() {
  Visited visited;
  InitTree(visited);
}

void MusicContainer::InitTree(Visited& visited) {
  if (!visited.insert(this).second) return;
  for (auto& child : ChildEvents) {
    if (child) {
      child->InitTree(visited);
    } else {
      platform::EngineLog::Error("ChildEvent of MusicContainer " + name() + " is missing!");
    }
  }
}

void MusicContainer::Dispose() {
  Visited visited;
  DisposeTree(visited);
}

void MusicContainer::DisposeTree(Visited& visited) {
  if (!visited.insert(this).second) return;
  for (auto& child : ChildEvents)
    if (child) child->DisposeTree(visited);
}

// Emitter, fade and end callback are ignored: music goes through the shared transport, not a scene
// object. The cast needs this container to be owned by a shared_ptr.
std::string MusicContainer::Play(platform::SceneObject*, float, AudioEndCallback) {
  return MusicTransport::Instance()->SetMusicQueue(std::static_pointer_cast<MusicContainer>(shared_from_this()), 0);
}
// Acts on the transport whatever it is playing, as do Mute, UnMute, Pause and Resume. StopAll is
// the one that first checks that this container is the current event.
void MusicContainer::Stop(platform::SceneObject*, float fadeOutTime) { MusicTransport::Instance()->Stop(fadeOutTime); }
void MusicContainer::StopAll(float fadeOutTime) {
  MusicTransport* t = MusicTransport::Instance();
  if (t->CurrentEvent.get() == this) t->Stop(fadeOutTime);
}
void MusicContainer::Mute(platform::SceneObject*, float fade) { MusicTransport::Instance()->Mute(fade); }
void MusicContainer::UnMute(platform::SceneObject*, float fade) { MusicTransport::Instance()->UnMute(fade); }
void MusicContainer::Pause(platform::SceneObject*, float fade) { MusicTransport::Instance()->Pause(fade); }
void MusicContainer::Resume(platform::SceneObject*, float fade) { MusicTransport::Instance()->Resume(fade); }

// Climbs to the top of the tree: it stops at an independent event, or at a container whose parent
// is gone or destroyed. The seen set ends the climb if parent links form a ring.
std::shared_ptr<MusicContainer> MusicContainer::GetParentContainer() {
  auto current = std::static_pointer_cast<MusicContainer>(shared_from_this());
  std::set<const MusicContainer*> seen;
  while (!current->IndependentEvent && seen.insert(current.get()).second) {
    auto parent = current->ParentContainer.lock();
    if (!parent || parent->destroyed()) break;
    current = std::move(parent);
  }
  return current;
}

void MusicContainer::ReadAudioFields(AssetFields& f) {
  AudioEvent::ReadAudioFields(f);
  // Read through an int because LoopCount is a single byte; the range 0 to 255 keeps the cast from
  // wrapping.
  int loops = LoopCount;
  f.Read("LoopCount", loops, 0, 255);
  LoopCount = static_cast<std::uint8_t>(loops);
  f.ReadRefs("ChildEvents", ChildEvents);
  f.Read("OverrideTransition", OverrideTransition);
  // An absent array keeps the current rules, while an empty one replaces them with no rules. The
  // rules go into a new list because the old one may be shared with other containers.
  if (f.Array("TransitionEntryConditions")) {
    auto rules = std::make_shared<std::vector<std::shared_ptr<TransitionEntryData>>>();
    ReadObjects<TransitionEntryData>(f, "TransitionEntryConditions", [&](AssetFields& r, const nlohmann::json&, const std::string&) {
      auto rule = std::make_shared<TransitionEntryData>();
      if (auto n = ReadName(r, "Source")) rule->Source = MusicTransitionReference(*n);
      r.Read("FadeInTime", rule->FadeInTime, 0);
      r.Read("EntryOffset", rule->EntryOffset);
      if (auto n = ReadName(r, "TransitionSegment")) rule->TransitionSegment = MusicSegmentReference(*n);
      rules->push_back(std::move(rule));
    });
    TransitionEntryConditions = std::move(rules);
  }
  if (f.Array("TransitionExitConditions")) {
    auto rules = std::make_shared<std::vector<std::shared_ptr<TransitionExitData>>>();
    ReadObjects<TransitionExitData>(f, "TransitionExitConditions", [&](AssetFields& r, const nlohmann::json&, const std::string&) {
      auto rule = std::make_shared<TransitionExitData>();
      if (auto n = ReadName(r, "Target")) rule->Target = MusicTransitionReference(*n);
      r.Read("FadeOutTime", rule->FadeOutTime, 0);
      r.Read("ExitOffset", rule->ExitOffset);
      r.ReadEnum("Interval", rule->Interval, kIntervalNames);
      rule->GridLength = ReadBarAndBeat(r, "GridLength");
      rules->push_back(std::move(rule));
    });
    TransitionExitConditions = std::move(rules);
  }
}

// --- random ---

std::shared_ptr<MusicContainer> MusicRandomContainer::GetEvent() {
  const int count = static_cast<int>(ChildEvents.size());
  if (count == 0) return nullptr;
  // Must come before the redraw loop: with one child every draw is 0, so avoiding a repeat would
  // never end.
  if (count == 1) return ChildEvents[0];
  int index = platform::Random::Range(0, count);
  // With three children and 1 played last, a draw of 1 is repeated until 0 or 2 comes up. The
  // index is remembered only while AvoidRepeat is on.
  if (AvoidRepeat) {
    while (index == _lastPlayedIndex) index = platform::Random::Range(0, count);
    _lastPlayedIndex = index;
  }
  return ChildEvents[static_cast<std::size_t>(index)];
}

void MusicRandomContainer::ReadAudioFields(AssetFields& f) {
  MusicContainer::ReadAudioFields(f);
  f.Read("AvoidRepeat", AvoidRepeat);
  f.Read("RandomOnLoop", RandomOnLoop);
}

// --- sequence ---

std::shared_ptr<MusicContainer> MusicSequenceContainer::GetEvent() {
  const int count = static_cast<int>(ChildEvents.size());
  if (count == 0) return nullptr;
  // By step, each call moves on one child and wraps after the last, so three children give 0, 1,
  // 2, 0 once the index stands at the end. Otherwise each call starts the sequence again at its
  // first child, and GetNextEvent does the advancing.
  if (SequenceByStep) {
    ++_lastPlayedIndex;
    if (_lastPlayedIndex >= count) _lastPlayedIndex = 0;
  } else {
    _lastPlayedIndex = 0;
  }
  return ChildEvents[static_cast<std::size_t>(_lastPlayedIndex)];
}

std::shared_ptr<MusicContainer> MusicSequenceContainer::GetNextEvent() {
  const int count = static_cast<int>(ChildEvents.size());
  if (count == 0) return nullptr;
  ++_lastPlayedIndex;
  if (_lastPlayedIndex >= count) {
    // The index returns to the start even when the answer is null, which tells the caller that the
    // sequence has ended.
    _lastPlayedIndex = 0;
    return LoopEntireSequence ? ChildEvents[0] : nullptr;
  }
  return ChildEvents[static_cast<std::size_t>(_lastPlayedIndex)];
}

void MusicSequenceContainer::ReadAudioFields(AssetFields& f) {
  MusicContainer::ReadAudioFields(f);
  f.Read("SequenceByStep", SequenceByStep);
  f.Read("LoopEntireSequence", LoopEntireSequence);
}

// --- switch ---

void MusicSwitchContainer::Init() {
  MusicContainer::Init();
  // Only bound here. GetEvent does the subscribing, once it has the switch instance and if
  // SwitchImmediately is on.
  _onSwitchChanged = Core::CallBack<platform::SceneObject*>::Bind(this, &MusicSwitchContainer::OnSwitchValueChanged);
}

void MusicSwitchContainer::Dispose() {
  // The switch instance outlives the loaded asset: leave its subscribers.
  if (!_onSwitchChanged.IsEmpty() && AudioSwitchReference.IsValid()) {
    // Looks the instance up without adding one, since with no instance there is nothing to
    // unsubscribe from.
    if (const auto& sw = SvAssetLoader::GetAudioSwitch(*AudioSwitchReference.Name))
      if (auto* inst = sw->GetSwitchInstance(GlobalAudioEmitter::GlobalObject.Get())) inst->OnSwitchChanged -= _onSwitchChanged;
  }
  MusicContainer::Dispose();
}

void MusicSwitchContainer::OnSwitchValueChanged(platform::SceneObject*) {
  // Reached through the switch: only the playing switch container may cross-fade the music.
  MusicTransport* t = MusicTransport::Existing();
  // A subscribed container still hears the switch while other music plays, so it checks that it is
  // the current event.
  if (!t || t->CurrentEvent.get() != this) return;
  t->OnSwitchChanged(SwitchImmediately, SwitchToSamePosition, CrossFadeTime);
}

std::shared_ptr<MusicContainer> MusicSwitchContainer::GetEvent() {
  AudioSwitchInstance* instance = nullptr;
  if (AudioSwitchReference.IsValid()) {
    if (const auto& sw = SvAssetLoader::GetAudioSwitch(*AudioSwitchReference.Name))
      instance = sw->GetOrAddSwitchInstance(GlobalAudioEmitter::GlobalObject.Get());
  }
  if (instance && SwitchImmediately && !_onSwitchChanged.IsEmpty()) {
    // GetEvent can run many times for one container, so the subscription is looked up by object
    // and function first; adding it each time would make one switch change call the handler
    // several times.
    bool subscribed = false;
    const auto& mine = _onSwitchChanged.Entries().front();
    if (!instance->OnSwitchChanged.IsEmpty())
      for (const auto& e : instance->OnSwitchChanged.Entries())
        subscribed = subscribed || (e.target.object == mine.target.object && e.function == mine.function);
    if (!subscribed) instance->OnSwitchChanged += _onSwitchChanged;
  }
  const SwitchEventMapping* chosen = nullptr;
  if (instance)
    for (const auto& m : SwitchEventMappings)
      if (m.SwitchName == instance->CurrentSwitch) {
        chosen = &m;
        break;
      }
  // With no switch instance, or with no mapping for its current value, the first mapping serves as
  // the default.
  if (!chosen && !SwitchEventMappings.empty()) chosen = &SwitchEventMappings.front();
  if (!chosen) return nullptr;
  // Null when the mapped event is not a music container, so callers must allow for no child.
  return std::dynamic_pointer_cast<MusicContainer>(chosen->AudioEvent);
}

void MusicSwitchContainer::ValidateTree(Visited& visited) {
  // ChildEvents is rebuilt from the mappings so that the tree walks reach the mapped containers; a
  // mapping to any other kind of event leaves a null entry. The test uses count, not insert,
  // because the base method does the inserting and would return at once if this node were already
  // in the set.
  if (!visited.count(this)) {
    ChildEvents.clear();
    for (const auto& m : SwitchEventMappings) ChildEvents.push_back(std::dynamic_pointer_cast<MusicContainer>(m.AudioEvent));
  }
  MusicContainer::ValidateTree(visited);
}

void MusicSwitchContainer::ReadAudioFields(AssetFields& f) {
  MusicContainer::ReadAudioFields(f);
  if (auto n = ReadName(f, "AudioSwitchReference")) AudioSwitchReference = ::Sonivo::AudioSwitchReference(*n);
  ReadObjects<SwitchEventMapping>(f, "SwitchEventMappings",
                                  [&](AssetFields& m, const nlohmann::json& v, const std::string& where) {
                                    SwitchEventMapping mapping;
                                    m.Read("SwitchName", mapping.SwitchName);
                                    // The reference is taken from the raw JSON below, so the field
                                    // is marked as known here; otherwise WarnUnknown would report
                                    // it.
                                    m.Known("AudioEvent");
                                    if (v.contains("AudioEvent"))
                                      mapping.AudioEvent = m.Ref<AudioEvent>(v["AudioEvent"], where + ".AudioEvent");
                                    SwitchEventMappings.push_back(std::move(mapping));
                                  });
  f.Read("SwitchImmediately", SwitchImmediately);
  f.Read("SwitchToSamePosition", SwitchToSamePosition);
  f.Read("CrossFadeTime", CrossFadeTime, 0);
}

// --- stinger ---

std::string MusicStinger::Play(platform::SceneObject*, float, AudioEndCallback) {
  MusicTransport::Instance()->QueueStinger(std::static_pointer_cast<MusicStinger>(shared_from_this()));
  return name();
}

void MusicStinger::ReadAudioFields(AssetFields& f) {
  MusicContainer::ReadAudioFields(f);
  f.Read("PickUpLength", PickUpLength, 0);
  if (f.Array("KeyAssignments")) {
    // Cleared only when the asset has the array, so an absent one keeps the assignments already
    // there.
    KeyAssignments.clear();
    ReadObjects<KeyAssignment>(f, "KeyAssignments", [&](AssetFields& k, const nlohmann::json&, const std::string&) {
      KeyAssignment a;
      a.Keys = ReadKey(k, "Keys", a.Keys);
      k.ReadClip("Clip", a.Clip);
      KeyAssignments.push_back(std::move(a));
    });
  }
  f.ReadEnum("TriggerSync", TriggerSync, kIntervalNames);
}

// --- track ---

void MusicTrack::AddInstance(MusicTrackInstance* instance) { EmitterManager::AddMusicInstance(instance); }
void MusicTrack::RemoveInstance(MusicTrackInstance* instance) { EmitterManager::RemoveMusicInstance(instance); }

// Adds up the marker sections, each at its own tempo and metre until the next marker's bar. With
// bars of 2 s from bar 0, bars of 4 s from bar 4 and the exit at bar 6, the loop is 4 * 2 + 2 * 4
// = 16 s, or 768000 samples at 48000 Hz. The default loop style takes the whole clip instead.
int MusicTrack::LoopDurationSamples() const {
  if (!Clip) return 0;
  if (UseDefaultLoopStyle) return Clip->samples();
  if (Markers.empty()) return 0;
  float seconds = 0;
  for (std::size_t i = 0; i + 1 < Markers.size(); ++i)
    seconds += Markers[i].BarDurationInSeconds() *
               static_cast<float>(Markers[i + 1].BarNumber - Markers[i].BarNumber);
  const MusicMarker& last = Markers.back();
  // The last section has no next marker and ends at ExitPosition, whose beats are counted in that
  // marker's metre.
  seconds += last.BarDurationInSeconds() * (ExitPosition.ToBars(last.BeatsPerBar) - static_cast<float>(last.BarNumber));
  const float samples = seconds * static_cast<float>(Clip->frequency());
  // Answers 0 for an exit at or before the start of the loop, and for NaN.
  if (!(samples > 0)) return 0;
  // 2147483520 is the largest float below 2^31; casting a larger one to int would be undefined.
  return samples >= 2147483520.0f ? 2147483520 : static_cast<int>(samples);
}

void MusicTrack::CleanUpTree(Visited& visited) {
  if (!visited.insert(this).second) return;
  if (IndependentEvent) ParentContainer.reset();
  // A track is a leaf: its clip takes the place of children, so the list is emptied and the clip
  // is checked instead.
  ChildEvents.clear();
  if (!Clip) platform::EngineLog::Error("AudioClip of MusicTrack " + name() + " is missing!");
}

void MusicTrack::InitTree(Visited& visited) {
  if (!visited.insert(this).second) return;
  if (!Clip) {
    platform::EngineLog::Error("AudioClip of MusicTrack " + name() + " is missing!");
    return;
  }
  // Reported at load time because LoopDurationSamples answers 0 for such a track. The clip is
  // loaded all the same.
  if (!UseDefaultLoopStyle && Markers.empty())
    platform::EngineLog::Error("MusicTrack " + name() + " loops by markers but has no marker: it will not play!");
  platform::AudioClipData::LoadAudioData(Clip);
}

void MusicTrack::DisposeTree(Visited& visited) {
  if (!visited.insert(this).second) return;
  // The counterpart of the load in InitTree, with the same test for a missing clip.
  if (Clip) platform::AudioClipData::UnloadAudioData(Clip);
}

void MusicTrack::ReadAudioFields(AssetFields& f) {
  MusicContainer::ReadAudioFields(f);
  if (f.Array("Markers")) {
    Markers.clear();
    ReadObjects<MusicMarker>(f, "Markers", [&](AssetFields& m, const nlohmann::json&, const std::string&) {
      MusicMarker marker;
      m.Read("BarNumber", marker.BarNumber, 0);
      m.Read("Tempo", marker.Tempo, 0);
      int beats = marker.BeatsPerBar;
      // The lower bound of 1 keeps the metre usable as a divisor in ToBars, and 255 is the most
      // the byte can hold.
      m.Read("BeatsPerBar", beats, 1, 255);
      marker.BeatsPerBar = static_cast<std::uint8_t>(beats);
      m.ReadEnum("BeatDuration", marker.BeatDuration, {"_4", "_8", "_16"});
      marker.KeyCenter = ReadKey(m, "KeyCenter", marker.KeyCenter);
      Markers.push_back(marker);
    });
  }
  f.Read("PickupBeats", PickupBeats, 0);
  ExitPosition = ReadBarAndBeat(f, "ExitPosition");
  f.Read("UseDefaultLoopStyle", UseDefaultLoopStyle);
  f.ReadClip("Clip", Clip);
  // Checked last, since it needs both the loop style and the markers. A track with the default
  // loop style takes its length from the clip and needs no marker.
  if (!UseDefaultLoopStyle && Markers.empty()) f.Fail("Markers", "a track that loops by markers needs at least one marker");
}

// Ties each class to the type name it is created by, so it has to run before the first music asset
// is loaded.
void RegisterMusicAssetTypes() {
  platform::DataObjectTypes::Register<MusicLayerContainer>("MusicLayerContainer");
  platform::DataObjectTypes::Register<MusicRandomContainer>("MusicRandomContainer");
  platform::DataObjectTypes::Register<MusicSequenceContainer>("MusicSequenceContainer");
  platform::DataObjectTypes::Register<MusicSwitchContainer>("MusicSwitchContainer");
  platform::DataObjectTypes::Register<MusicStinger>("MusicStinger");
  platform::DataObjectTypes::Register<MusicTrack>("MusicTrack");
}

}  // namespace Sonivo
