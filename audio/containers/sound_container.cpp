/*
 * Finds and starts a leaf for a play request in a tree of sound nodes, and passes settings,
 * set-up, stops and pauses down that tree. PlayNode rolls the probability, checks the object and
 * the voice limits, then lets GetChild descend by play logic to a leaf, which PlayLeaf starts. A
 * voice counted on the way is released by an entry added to the end callback, so a request dropped
 * after counting has to run that callback. Init, Dispose, CleanUp and OnValidate share the path in
 * tWalk to notice cycles; the descent and the climbs to a parent count levels instead.
 */
#include "audio/containers/sound_container.h"

#include <algorithm>
#include <exception>

#include "audio/containers/sound_clip.h"
#include "audio/containers/voice_limiter.h"
#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/global_audio_emitter.h"
#include "platform/base/log.h"
#include "platform/base/random.h"

namespace Sonivo {

using Tools::AudioAction;
using Tools::AudioObjectType;
using Tools::AudioTriggerSource;
using Tools::Severity;
using Tools::SvEngineHelper;

namespace {

// Deeper than any authored tree: a chain this long is a cycle built at run time.
constexpr int kMaxDepth = 64;

// The nodes whose Init or OnValidate is running on this thread, root first: a child on it leads
// back to an ancestor.
thread_local std::vector<const SoundContainer*> tWalk;

// Keeps a node on the path for the length of a scope, so an early exit still takes it off. Only
// ancestors are on it: if A holds B and C and both hold D, D is reached twice and is no cycle, as
// B has left the path by then.
struct WalkScope {
  explicit WalkScope(const SoundContainer* node) { tWalk.push_back(node); }
  ~WalkScope() { tWalk.pop_back(); }
  static bool OnPath(const SoundContainer* node) { return std::find(tWalk.begin(), tWalk.end(), node) != tWalk.end(); }
};

bool LiveInScene(const platform::SceneObject* obj) { return obj && !obj->IsDestroyed() && obj->activeInHierarchy(); }

}  // namespace

// A watched entry is skipped once its target is gone, and `keep` holds a live target during the
// call. Exceptions are caught per entry, so one that throws does not keep later ones from
// releasing their voice counts.
void RunEndCallback(const AudioEndCallback& callback, platform::SceneObject* obj) {
  for (const auto& e : callback.Entries()) {
    std::shared_ptr<const void> keep;
    if (e.target.watched && !(keep = e.target.Lock())) continue;
    try {
      e.invoke(obj);
    } catch (const std::exception& ex) {
      platform::EngineLog::Error(std::string("Audio end callback threw: ") + ex.what());
    } catch (...) {
      platform::EngineLog::Error("Audio end callback threw");
    }
  }
}

void ReadByte(AssetFields& fields, const char* key, std::uint8_t& out) {
  int v = out;
  // The bounds are those of a byte: without them the cast would turn 300 into 44.
  fields.Read(key, v, 0, 255);
  out = static_cast<std::uint8_t>(v);
}

void SoundContainer::Refuse(const AudioEndCallback& endCallback, platform::SceneObject* soundSource) {
  RunEndCallback(endCallback, soundSource);
}

std::string SoundContainer::Play(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback) {
  return PlayNode(soundSource, fadeInTime, std::move(endCallback), false);
}

std::string SoundContainer::PlayNested(platform::SceneObject* soundSource, float fadeInTime,
                                       AudioEndCallback endCallback) {
  return PlayNode(soundSource, fadeInTime, std::move(endCallback), true);
}

// `nested` matters for refusals before AddVoicing. A parent may already have counted voices in the
// callback, so a nested refusal runs it; at the top this node has counted nothing, and the empty
// answer alone tells the caller.
std::string SoundContainer::PlayNode(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback,
                                     bool nested) {
  auto refuse = [&]() {
    if (nested) Refuse(endCallback, soundSource);
    return std::string();
  };
  // With Probability 30 a draw of 30 or more refuses; at 100 and above nothing is drawn.
  if (Probability < 100 && platform::Random::Range(0, 100) >= Probability) return refuse();
  if (!LiveInScene(soundSource)) return refuse();
  if (EnableVoiceLimit) {
    if (ReachVoiceLimit(soundSource)) return refuse();
    AddVoicing(soundSource, endCallback);
  }
  const float fade = FadeInTime > 0 ? FadeInTime : fadeInTime;
  Reached reached;
  if (SoundClip* leaf = GetChild(soundSource, fade, endCallback, reached, 0)) {
    return leaf->PlayLeaf(soundSource, fade, std::move(endCallback), reached.chooser) ? leaf->name() : std::string();
  }
  // A blended result has no single leaf to name, so the first child's name stands for it. The end
  // callback is not run here, unlike in the case below.
  if (reached.blended) return reached.sounded ? ChildEvents.front()->name() : std::string();
  // No leaf reached: release what was counted for the request and tell the caller at once.
  Refuse(endCallback, soundSource);
  return {};
}

// Nodes passed on the way down only choose: their own probability, voice limits and fades are not
// looked at here. The chooser is the last node above the leaf, so PlayLeaf can ask it about loop
// chains without locking the parent link.
SoundClip* SoundContainer::GetChild(platform::SceneObject* soundSource, float fadeInTime,
                                    const AudioEndCallback& endCallback, Reached& reached, int depth) {
  SoundContainer* child = GetChildByPlayLogic(soundSource);
  if (!child) return nullptr;
  if (SoundClip* leaf = child->AsLeaf()) {
    reached.chooser = this;
    return leaf;
  }
  // The first call has depth 0. Leaves are tested before this, so one chosen at depth 64 still
  // plays, while a container chosen there ends the search and PlayNode runs the end callback.
  if (depth >= kMaxDepth) {
    platform::EngineLog::Error("SoundContainer " + name() + " nests deeper than " + std::to_string(kMaxDepth) +
                               " levels: no sound");
    return nullptr;
  }
  return child->GetChild(soundSource, fadeInTime, endCallback, reached, depth + 1);
}

SoundContainer* SoundContainer::GetChildByPlayLogic(platform::SceneObject*) { return nullptr; }

// Each call draws anew, so two calls for one play may disagree. Probability 30 passes on draws 0
// to 29.
bool SoundContainer::WillPlayByProbability() const {
  return Probability >= 100 || platform::Random::Range(0, 100) < Probability;
}

const std::weak_ptr<platform::Asset>& SoundContainer::WeakNode() {
  // Only an empty reference needs making: once set, it names this node's owner for good.
  auto& mine = node_.ref;
  if (NeverSet(mine)) mine = weak_from_this();
  return mine;
}

bool SoundContainer::IsReferredBy(const std::weak_ptr<SoundContainer>& ref) {
  const auto& mine = WeakNode();
  // Two empty references have equivalent owners, so without this test a node no shared_ptr owns
  // would match an empty `ref`.
  if (NeverSet(mine)) return false;
  // The same owner: `ref` was made from this node's own shared_ptr (or a cast of it), and this
  // node is alive, so `ref` has not expired and locking it would answer this node.
  return !ref.owner_before(mine) && !mine.owner_before(ref);
}

int SoundContainer::CurrentVoicesGlobal() const { return _voiceCount.Total(); }

int SoundContainer::CurrentVoicesGameObject(platform::SceneObject* soundSource) {
  if (!soundSource || soundSource->IsDestroyed()) soundSource = GlobalAudioEmitter::GlobalObject.Get();
  const int id = soundSource ? soundSource->GetInstanceID() : 0;
  return _voiceCount.Of(id);
}

// Has to be asked before AddVoicing, as the new request must not count itself: with a limit of 3,
// three counted voices refuse the fourth, and a limit of 0 refuses every request. The global limit
// is tested first and is the one reported when both are reached.
bool SoundContainer::ReachVoiceLimit(platform::SceneObject* soundSource) {
  if (!EnableVoiceLimit) return false;
  const char* what = nullptr;
  int limit = 0;
  if (CurrentVoicesGlobal() >= VoiceLimitGlobal) {
    what = "Global voice limit of ";
    limit = VoiceLimitGlobal;
  } else if (CurrentVoicesGameObject(soundSource) >= VoiceLimitGameObject) {
    what = "GameObject voice limit of ";
    limit = VoiceLimitGameObject;
  } else {
    return false;
  }
  SvEngineHelper::DebugToProfiler(Severity::Notification, GetEventType(), AudioAction::VoiceLimit,
                                  AudioTriggerSource::Code, name(), soundSource,
                                  what + std::to_string(limit) + " reaches");
  return true;
}

void SoundContainer::AddVoicing(platform::SceneObject* soundSource, AudioEndCallback& endCallback) {
  // The id is captured rather than the object, which may be destroyed before the sound ends; the
  // release then still finds the same count.
  const int id = soundSource ? soundSource->GetInstanceID() : 0;
  _voiceCount.Add(id);
  // The target watches this node through its own weak reference: a call runs only while it
  // holds it alive, so the raw pointer is safe, and a capture this small lives inside the function.
  // Appended in place: with room in the callback's list (it has room for four from its first
  // append), a level adds no allocation to the play.
  endCallback.AddLambda(Core::WatchSelf(this), [self = this, id](platform::SceneObject*) { self->RemoveVoicing(id); });
}

void SoundContainer::RemoveVoicing(int objectId) { _voiceCount.Remove(objectId); }

// Climbs to the topmost parent that is not destroyed. `keep` holds the node being read, since the
// parent links are weak. In a cycle the climb stops after 64 steps at whichever node it has
// reached.
std::string SoundContainer::Name() const {
  const SoundContainer* node = this;
  std::shared_ptr<SoundContainer> keep;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    auto parent = node->ParentContainer.lock();
    if (!parent || parent->destroyed()) break;
    keep = std::move(parent);
    node = keep.get();
  }
  return node->name();
}

// Unlike Name, stops at the first independent node, itself included: for a leaf under B under A,
// with B independent, this answers B and Name answers A's name. Null when no shared_ptr owns this
// node.
std::shared_ptr<SoundContainer> SoundContainer::GetParentContainer() {
  auto node = std::static_pointer_cast<SoundContainer>(weak_from_this().lock());
  for (int depth = 0; node && depth < kMaxDepth && !node->IndependentEvent; ++depth) {
    auto parent = node->ParentContainer.lock();
    if (!parent) break;
    node = std::move(parent);
  }
  return node;
}

// A volume fades from the mixer's present value, or from 0 when that cannot be read, and is
// skipped without a global emitter. The filter parameters are set at once and ignore fadeTime.
void SoundContainer::MixerControll() {
  for (const MixerControlData& d : ControlData) {
    switch (d.paramType) {
      case ParamType::Volume: {
        float current = 0;
        if (!AudioManager::AudioMixer || !AudioManager::AudioMixer->GetFloat(d.paramName, current)) current = 0;
        if (GlobalAudioEmitter::Instance.Get())
          GlobalAudioEmitter::SetAudioMixerVolume(d.paramName, current, d.value, d.fadeTime);
        break;
      }
      case ParamType::LowPass:
      case ParamType::HightPass:
        if (AudioManager::AudioMixer) AudioManager::AudioMixer->SetFloat(d.paramName, d.value);
        break;
    }
  }
}

// Values replace the child's and are not combined: a parent Volume of 0.5 over a child's 0.8 gives
// 0.5. The override flags protect the spatial and control groups, but the voice limits have no
// such flag and are copied regardless. Fade times are not copied.
void SoundContainer::CopySettingsTo(SoundContainer& child) {
  child.ParentContainer = std::static_pointer_cast<SoundContainer>(weak_from_this().lock());
  child.IndependentEvent = false;
  if (!child.OverrideSpatial) {
    child.Is3D = Is3D;
    if (Is3D) {
      child.RollOffMode = RollOffMode;
      child.SpreadWidth = SpreadWidth;
      child.SpatialBlend = SpatialBlend;
      child.MinDistance = MinDistance;
      child.MaxDistance = MaxDistance;
      child.AttenuationCurve = AttenuationCurve;
    }
  }
  child.EnableVoiceLimit = EnableVoiceLimit;
  if (EnableVoiceLimit) {
    child.VoiceLimiter = VoiceLimiter;
    child.Priority = Priority;
    child.VoiceLimitGlobal = VoiceLimitGlobal;
    child.VoiceLimitGameObject = VoiceLimitGameObject;
  }
  if (!child.OverrideControls) {
    child.LowPassFilter = LowPassFilter;
    child.LowPassCutoff = LowPassCutoff;
    child.LowPassResonance = LowPassResonance;
    child.UseCustomCurve = UseCustomCurve;
    child.LowPassCurve = LowPassCurve;
    child.HighPassFilter = HighPassFilter;
    child.HighPassCutoff = HighPassCutoff;
    child.HighPassResonance = HighPassResonance;
    child.Probability = Probability;
    child.Volume = Volume;
    child.RandomizeVolume = RandomizeVolume;
    child.VolumeRandomRange = VolumeRandomRange;
    child.Pitch = Pitch;
    child.RandomizePitch = RandomizePitch;
    child.PitchRandomRange = PitchRandomRange;
    child.SubMixer = SubMixer;
    child.AudioMixer = AudioMixer;
    child.Mappings = Mappings;  // the same mapping objects: their bindings are per instance
  }
}

// Copies before descending, so a grandchild receives what its parent has just been given. A child
// that leads back up is reset to null and its place in the list stays.
void SoundContainer::OnValidate() {
  WalkScope walk(this);
  for (auto& child : ChildEvents) {
    if (child.get() == this || (child && WalkScope::OnPath(child.get()))) child.reset();
    if (!child) continue;
    CopySettingsTo(*child);
    child->OnValidate();
  }
}

// A child on the path is reported like a missing one and left in the list, while Init and
// OnValidate clear it.
void SoundContainer::CleanUp() {
  if (IndependentEvent) ParentContainer.reset();
  WalkScope walk(this);
  for (auto& child : ChildEvents) {
    if (child && !WalkScope::OnPath(child.get())) {
      child->CleanUp();
      continue;
    }
    platform::EngineLog::Error("Child Event of Sound Container " + name() + " is missing!");
  }
}

bool SoundContainer::IsValid() const {
  return std::any_of(ChildEvents.begin(), ChildEvents.end(), [](const auto& c) { return c != nullptr; });
}

// A leaf's Init empties its list of instances, so sounds playing at that moment can no longer be
// reached by Stop.
void SoundContainer::Init() {
  WalkScope walk(this);
  for (auto& child : ChildEvents) {
    // A child that leads back to a node above it would make every play recurse without end.
    if (child && WalkScope::OnPath(child.get())) child.reset();
    if (!child) {
      platform::EngineLog::Error("ChildEvent of SoundContainer " + name() + " is missing!");
      continue;
    }
    child->Init();
  }
}

void SoundContainer::Dispose() {
  WalkScope walk(this);
  for (auto& child : ChildEvents)
    if (child && !WalkScope::OnPath(child.get())) child->Dispose();
}

namespace {
// A node's own fade counts only when above 0: own 0 and given 2 gives 2.
float Fade(float own, float given) { return own > 0 ? own : given; }
}  // namespace

// Goes to every child, as the one chosen by a play is not remembered here. The lowest fade set
// wins: root 1, child 3 and leaf 0 stop the leaf over 3.
void SoundContainer::Stop(platform::SceneObject* soundSource, float fadeOutTime) {
  for (auto& child : ChildEvents)
    if (child) child->Stop(soundSource, Fade(FadeOutTime, fadeOutTime));
}
// A leaf takes the fade handed to it here as it is, without its own FadeOutTime.
void SoundContainer::StopAll(float fadeOutTime) {
  for (auto& child : ChildEvents)
    if (child) child->StopAll(Fade(FadeOutTime, fadeOutTime));
}
// From here to Resume the given fade goes down unchanged; the nodes' own fade times play no part.
void SoundContainer::Mute(platform::SceneObject* soundSource, float fadeOutTime) {
  for (auto& child : ChildEvents)
    if (child) child->Mute(soundSource, fadeOutTime);
}
void SoundContainer::UnMute(platform::SceneObject* soundSource, float fadeInTime) {
  for (auto& child : ChildEvents)
    if (child) child->UnMute(soundSource, fadeInTime);
}
void SoundContainer::Pause(platform::SceneObject* soundSource, float fadeOutTime) {
  for (auto& child : ChildEvents)
    if (child) child->Pause(soundSource, fadeOutTime);
}
void SoundContainer::Resume(platform::SceneObject* soundSource, float fadeInTime) {
  for (auto& child : ChildEvents)
    if (child) child->Resume(soundSource, fadeInTime);
}

void SoundContainer::ReadAudioFields(AssetFields& f) {
  AudioEvent::ReadAudioFields(f);
  f.ReadRefs("ChildEvents", ChildEvents);
  f.Read("OverrideSpatial", OverrideSpatial);
  f.Read("Is3D", Is3D);
  f.Read("MinDistance", MinDistance, 0);
  f.Read("MaxDistance", MaxDistance, 0);
  f.Read("SpatialBlend", SpatialBlend, 0, 1);
  f.Read("SpreadWidth", SpreadWidth, 0, 360);
  f.ReadEnum("RollOffMode", RollOffMode, {"Logarithmic", "Linear", "Custom"});
  f.Read("AttenuationCurve", AttenuationCurve);
  f.Read("RandomizeVolume", RandomizeVolume);
  f.Read("VolumeRandomRange", VolumeRandomRange, 0, 1);
  f.Read("RandomizePitch", RandomizePitch);
  f.Read("PitchRandomRange", PitchRandomRange, 0, 3);
  ReadByte(f, "Probability", Probability);
  f.Read("EnableVoiceLimit", EnableVoiceLimit);
  f.ReadRef("VoiceLimiter", VoiceLimiter);
  ReadByte(f, "VoiceLimitGlobal", VoiceLimitGlobal);
  ReadByte(f, "VoiceLimitGameObject", VoiceLimitGameObject);
  ReadByte(f, "Priority", Priority);
  // The parent link cannot be authored (it would be a reference cycle): the parent sets it.
  auto self = std::static_pointer_cast<SoundContainer>(weak_from_this().lock());
  for (auto& child : ChildEvents)
    if (child) child->ParentContainer = self;
}

}  // namespace Sonivo
