/*
 * Chooses which child of a sound container plays: by random draw, in turn, by the emitter's switch
 * value, or all together. The first three choices answer one node and leave the walk down to a
 * leaf to the base class, while the blend node replaces that step and starts its children itself.
 * The last index belongs to the node, not to an emitter, so plays on different objects advance the
 * same sequence. A switch node's children mirror its mappings and are rebuilt from them.
 */
#include "audio/containers/sound_container_kinds.h"

#include "audio/model/audio_switch.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/base/random.h"

namespace Sonivo {

namespace {

SoundContainer* At(const std::vector<std::shared_ptr<SoundContainer>>& list, std::size_t i) {
  return i < list.size() ? list[i].get() : nullptr;
}

SoundContainer* AsNode(const std::shared_ptr<AudioEvent>& evt) { return dynamic_cast<SoundContainer*>(evt.get()); }

}  // namespace

SoundContainer* SoundRandomContainer::GetChildByPlayLogic(platform::SceneObject*) {
  const std::size_t n = ChildEvents.size();
  // Zero or one child must be answered here: with a single child every draw would be 0, equal to
  // the last index from the second play on, and the redraw loop below would never end.
  if (n <= 1) return At(ChildEvents, 0);
  // Indexes are bytes: a list longer than 255 children chooses among its first 255.
  const int count = static_cast<int>(std::min<std::size_t>(n, 255));
  if (random) {
    int index = platform::Random::Range(0, count);
    if (!AvoidRepeat) return At(ChildEvents, static_cast<std::size_t>(index));
    while (index == _lastPlayedIndex) index = platform::Random::Range(0, count);
    _lastPlayedIndex = static_cast<std::uint8_t>(index);
    return At(ChildEvents, _lastPlayedIndex);
  }
  // Cyclic order. With three children the index runs 255, 0, 1, 2, 0: the starting 255 is not
  // below count - 1, so the first play takes child 0.
  _lastPlayedIndex = _lastPlayedIndex < count - 1 ? static_cast<std::uint8_t>(_lastPlayedIndex + 1) : 0;
  return At(ChildEvents, _lastPlayedIndex);
}

void SoundRandomContainer::ReadAudioFields(AssetFields& f) {
  SoundContainer::ReadAudioFields(f);
  f.Read("AvoidRepeat", AvoidRepeat);
  f.Read("RandomOnLoop", RandomOnLoop);
  f.Read("random", random);
  f.Read("loop", loop);
  f.Read("CrossFadeTime", CrossFadeTime, 0);
}

SoundContainer* SoundSequenceContainer::GetChildByPlayLogic(platform::SceneObject*) {
  // The starting 255 plus 1 wraps to 0 in a byte, so the first play takes child 0. An empty list
  // also ends at index 0, which At answers with null.
  std::uint8_t index = static_cast<std::uint8_t>(_lastPlayedIndex + 1);
  if (index >= ChildEvents.size()) index = 0;
  _lastPlayedIndex = index;
  return At(ChildEvents, index);
}

void SoundSwitchContainer::ChildrenFromMappings() {
  ChildEvents.clear();
  // An event that is not a SoundContainer leaves a null entry, so child indexes still match
  // mapping indexes.
  for (const auto& m : SwitchEventMappings) ChildEvents.push_back(std::dynamic_pointer_cast<SoundContainer>(m.AudioEvent));
}

void SoundSwitchContainer::OnValidate() {
  ChildrenFromMappings();
  SoundContainer::OnValidate();
}

void SoundSwitchContainer::Init() {
  SoundContainer::Init();
  std::weak_ptr<SoundSwitchContainer> self = std::static_pointer_cast<SoundSwitchContainer>(weak_from_this().lock());
  _onSwitchChanged = Core::CallBack<platform::SceneObject*>::Bind(self, &SoundSwitchContainer::OnSwitchChanged);
}

void SoundSwitchContainer::OnSwitchChanged(platform::SceneObject* obj) {
  // Stop comes first, since it reaches every child and would otherwise fade out the sound just
  // started. Both use the same time, which makes the change a cross-fade.
  Stop(obj, CrossFadeTime);
  Play(obj, CrossFadeTime, nullptr);
}

SoundContainer* SoundSwitchContainer::GetChildByPlayLogic(platform::SceneObject* soundSource) {
  auto first = [&]() -> SoundContainer* {
    return SwitchEventMappings.empty() ? nullptr : AsNode(SwitchEventMappings.front().AudioEvent);
  };
  const auto& sw = SvAssetLoader::GetAudioSwitch(AudioSwitchReference.Name.value_or(std::string()));
  if (!sw) return first();
  AudioSwitchInstance* instance = sw->GetOrAddSwitchInstance(soundSource);
  if (!instance) return first();
  if (SwitchImmediately && !_onSwitchChanged.IsEmpty()) {
    const auto& mine = _onSwitchChanged.Entries().front();
    // The handler is added during a play, so it is looked up first: a second entry for this node
    // would restart it twice on one switch change.
    bool present = false;
    for (const auto& e : instance->OnSwitchChanged.Entries())
      present = present || (e.function == mine.function && e.target.object == mine.target.object);
    if (!present) instance->OnSwitchChanged += _onSwitchChanged;
  }
  // The first mapping with a matching name wins; a later duplicate is not reached.
  for (const auto& m : SwitchEventMappings)
    if (m.SwitchName == instance->CurrentSwitch) return AsNode(m.AudioEvent);
  return first();
}

void SoundSwitchContainer::ReadAudioFields(AssetFields& f) {
  SoundContainer::ReadAudioFields(f);
  std::string group;
  f.Read("AudioSwitchReference", group);
  AudioSwitchReference = Sonivo::AudioSwitchReference(group);
  if (const auto* list = f.Array("SwitchEventMappings")) {
    SwitchEventMappings.clear();
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto& m = (*list)[i];
      const std::string where = "SwitchEventMappings[" + std::to_string(i) + "]";
      if (!m.is_object()) f.Fail(where, "must be an object");
      AssetFields mf(m, f.owner() + " " + where);
      SwitchEventMapping mapping;
      mf.Read("SwitchName", mapping.SwitchName);
      if (m.contains("AudioEvent")) {
        mf.Known("AudioEvent");
        mapping.AudioEvent = f.Ref<SoundContainer>(m["AudioEvent"], where + ".AudioEvent");
      }
      mf.WarnUnknown();
      SwitchEventMappings.push_back(std::move(mapping));
    }
    // The children are the mappings' events, as the authoring rule keeps them.
    ChildrenFromMappings();
    // The parent links are set only after the children are rebuilt, and null children are skipped.
    auto self = std::static_pointer_cast<SoundContainer>(weak_from_this().lock());
    for (auto& child : ChildEvents)
      if (child) child->ParentContainer = self;
  }
  f.Read("SwitchImmediately", SwitchImmediately);
  f.Read("CrossFadeTime", CrossFadeTime, 0);
}

SoundClip* SoundBlendContainer::GetChild(platform::SceneObject* soundSource, float fadeInTime,
                                         const AudioEndCallback& endCallback, Reached& reached, int) {
  // The first child is the first entry (a missing one is no child: the request reached no leaf).
  if (ChildEvents.empty() || !ChildEvents.front()) return nullptr;
  // Tells the caller that the null answer below means the children were already started, not that
  // no leaf was found.
  reached.blended = true;
  bool first = true;
  for (const auto& child : ChildEvents) {
    if (!child) continue;
    // Only the first child gets the end callback; handing it to each one would release the
    // parents' voice counts more than once. Likewise `sounded` reflects the first child alone.
    const std::string answer = child->PlayNested(soundSource, fadeInTime, first ? endCallback : AudioEndCallback());
    if (first) reached.sounded = !answer.empty();
    first = false;
  }
  return nullptr;
}

}  // namespace Sonivo
