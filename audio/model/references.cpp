/*
 * Lets authored data name audio objects by text and act on them through AudioManager. A reference
 * holds a name plus its own settings, and its calls check IsValid or go straight to the manager
 * function that fits the event type. Post and Cancel are built on the shared play and stop
 * helpers, and bank loading chains event references to the end of the load. Equality builds up by
 * level, each kind adding its own fields to the name comparison.
 */
#include "audio/model/references.h"

#include "audio/model/audio_config.h"
#include "audio/runtime/audio_manager.h"

namespace Sonivo {

namespace {
// name() returns a reference, so the text for an absent name must outlive the call.
const std::string kEmpty;
// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

const std::string& AudioObjectReference::name() const { return Name ? *Name : kEmpty; }

// Compares the optional itself: an absent name differs from an empty one, though name() returns
// the empty text for both.
bool AudioObjectReference::Equals(const AudioObjectReference& other) const { return Name == other.Name; }

// The type comes from the prefix, case-sensitive: "Music_Intro" is Music, "Vo_Hello" is Voice, and
// "MyVo_Hello" is SFX. It reads the stored Name because the argument has been moved from.
AudioEventReference::AudioEventReference(std::string name) : AudioObjectReference(std::move(name)) {
  Type = StartsWith(*Name, "Music_") ? AudioEventType::Music
         : StartsWith(*Name, "Vo_")  ? AudioEventType::Voice
                                     : AudioEventType::SFX;
}

// Here the event's own type decides and the prefix plays no part, so the two constructors can
// differ for the same name.
AudioEventReference::AudioEventReference(const AudioEvent& event) : AudioObjectReference(event.name()) {
  switch (event.GetEventType()) {
    case Tools::AudioObjectType::Music: Type = AudioEventType::Music; break;
    case Tools::AudioObjectType::Voice: Type = AudioEventType::Voice; break;
    default: Type = AudioEventType::SFX; break;
  }
}

// The other reference must be of this kind or derived from it. The test is one-sided: an
// AudioEventReference ignores the action and fade of a PostEventReference given to it, while the
// reverse comparison fails.
bool AudioEventReference::Equals(const AudioObjectReference& other) const {
  const auto* o = dynamic_cast<const AudioEventReference*>(&other);
  return o && AudioObjectReference::Equals(other) && Type == o->Type;
}

// Any type other than Music and Voice is played as a sound. PlayMusic takes the fade before the
// object, unlike the other two.
void AudioEventReference::PlayWith(platform::SceneObject* obj, float fade, Trigger trigger) const {
  switch (Type) {
    case AudioEventType::Music: AudioManager::PlayMusic(name(), fade, obj, trigger); break;
    case AudioEventType::Voice: AudioManager::PlayVoice(name(), obj, fade, {}, trigger); break;
    default: AudioManager::PlaySound(name(), obj, fade, {}, trigger); break;
  }
}

// StopMusic takes no name, so stopping a music reference is not limited to the music it names.
void AudioEventReference::StopWith(platform::SceneObject* obj, float fade, Trigger trigger) const {
  switch (Type) {
    case AudioEventType::Music: AudioManager::StopMusic(fade, obj, trigger); break;
    case AudioEventType::Voice: AudioManager::StopVoice(name(), obj, fade, trigger); break;
    default: AudioManager::StopSound(name(), obj, fade, trigger); break;
  }
}

void AudioEventReference::Play(platform::SceneObject* obj, Trigger trigger) const { PlayWith(obj, 0, trigger); }

bool PostEventReference::Equals(const AudioObjectReference& other) const {
  const auto* o = dynamic_cast<const PostEventReference*>(&other);
  return o && AudioEventReference::Equals(other) && Action == o->Action && FadeTime == o->FadeTime;
}

// Runs the chosen action with FadeTime as its fade. SetParameters is accepted and does nothing
// here.
void PostEventReference::Post(platform::SceneObject* obj, Trigger trigger) const {
  if (!IsValid()) return;
  switch (Action) {
    case AudioEventAction::Play: PlayWith(obj, FadeTime, trigger); break;
    case AudioEventAction::Stop:
      StopWith(obj, FadeTime, trigger);
      // The second stop reaches a sound that fell back to the global emitter. The music transport
      // is one, whatever the object: stopping it again would wipe the last music it recorded.
      if (Type != AudioEventType::Music) StopWith(nullptr, FadeTime, trigger);
      break;
    case AudioEventAction::Mute: AudioManager::MuteEvent(name(), obj, FadeTime, trigger); break;
    case AudioEventAction::Unmute: AudioManager::UnMuteEvent(name(), obj, FadeTime, trigger); break;
    case AudioEventAction::Pause: AudioManager::PauseEvent(name(), obj, FadeTime, trigger); break;
    case AudioEventAction::Resume: AudioManager::ResumeEvent(name(), obj, FadeTime, trigger); break;
    case AudioEventAction::SetParameters: break;
  }
}

// Runs the opposite of Post's action with the same FadeTime: a Play posted with fade 2 is
// cancelled by a stop with fade 2. A cancelled Stop starts the event again through PlayWith.
void PostEventReference::Cancel(platform::SceneObject* obj, Trigger trigger) const {
  if (!IsValid()) return;
  switch (Action) {
    case AudioEventAction::Play: StopWith(obj, FadeTime, trigger); break;
    case AudioEventAction::Stop: PlayWith(obj, FadeTime, trigger); break;
    case AudioEventAction::Mute: AudioManager::UnMuteEvent(name(), obj, FadeTime, trigger); break;
    case AudioEventAction::Unmute: AudioManager::MuteEvent(name(), obj, FadeTime, trigger); break;
    case AudioEventAction::Pause: AudioManager::ResumeEvent(name(), obj, FadeTime, trigger); break;
    case AudioEventAction::Resume: AudioManager::PauseEvent(name(), obj, FadeTime, trigger); break;
    case AudioEventAction::SetParameters: break;
  }
}

void AudioParameterReference::SetValue(float value, platform::SceneObject* obj, Trigger trigger) const {
  if (IsValid()) AudioManager::SetParameterValue(name(), value, obj, trigger);
}
void AudioParameterReference::SetValueGlobal(float value) const {
  // Without a trigger argument, the call is recorded as coming from code.
  if (IsValid()) AudioManager::SetParameterValueGlobal(name(), value, Trigger::Code);
}
float AudioParameterReference::GetValue(platform::SceneObject* obj) const {
  // An invalid reference reads as 0, which a caller cannot tell from a real value of 0.
  return IsValid() ? AudioManager::GetParameterValue(name(), obj) : 0.0f;
}

bool SetAudioParameterReference::Equals(const AudioObjectReference& other) const {
  const auto* o = dynamic_cast<const SetAudioParameterReference*>(&other);
  // An exact float comparison, so values that differ only by rounding count as different.
  return o && AudioObjectReference::Equals(other) && Value == o->Value;
}
// Passes no object, and GetValue below does the same, so both address the parameter in the same
// way.
void SetAudioParameterReference::SetValue(Trigger trigger) const {
  if (IsValid()) AudioManager::SetParameterValue(name(), Value, nullptr, trigger);
}
float SetAudioParameterReference::GetValue() const {
  return IsValid() ? AudioManager::GetParameterValue(name(), nullptr) : 0.0f;
}

// The value is not checked here; AudioSwitch::SetSwitch refuses names it does not list.
void AudioSwitchReference::SetValue(const std::string& switchName, platform::SceneObject* obj) const {
  if (IsValid()) AudioManager::SetSwitch(name(), switchName, obj, Trigger::Code);
}
void AudioSwitchReference::SetValueGlobal(const std::string& switchName) const {
  if (IsValid()) AudioManager::SetSwitchGlobal(name(), switchName, Trigger::Code);
}
std::string AudioSwitchReference::GetValue(platform::SceneObject* obj) const {
  if (!IsValid()) return {};
  // An absent result becomes the empty text, the same answer as for an invalid reference.
  return AudioManager::GetSwitch(name(), obj, Trigger::Code).value_or(std::string());
}

bool SetSwitchReference::Equals(const AudioObjectReference& other) const {
  const auto* o = dynamic_cast<const SetSwitchReference*>(&other);
  return o && AudioObjectReference::Equals(other) && Selection == o->Selection;
}
void SetSwitchReference::SetValue(platform::SceneObject* obj, Trigger trigger) const {
  if (IsValid()) AudioManager::SetSwitch(name(), Selection, obj, trigger);
}
void SetSwitchReference::SetValueGlobal(Trigger trigger) const {
  if (IsValid()) AudioManager::SetSwitchGlobal(name(), Selection, trigger);
}
// Uses the "switch / value" form of the switch records, such as "Surface / Wood".
std::string SetSwitchReference::FullName() const { return name() + " / " + Selection; }

// With an invalid reference nothing is loaded and onLoadFinished is not run, so a caller must not
// count on it.
void SoundBankReference::Load(Core::CallBack<> onLoadFinished, platform::SceneObject* source, Trigger trigger) const {
  if (IsValid()) AudioManager::LoadBank(name(), std::move(onLoadFinished), source, trigger);
}
void SoundBankReference::Unload(platform::SceneObject* source, Trigger trigger) const {
  if (IsValid()) AudioManager::UnloadBank(name(), source, trigger);
}

// The finish events are compared by position: the same events in another order make the references
// unequal. The size check comes first so that each index is valid in both lists.
bool LoadBankReference::Equals(const AudioObjectReference& other) const {
  const auto* o = dynamic_cast<const LoadBankReference*>(&other);
  if (!o || !AudioObjectReference::Equals(other) || UnloadOnDisable != o->UnloadOnDisable ||
      LoadFinishEvents.size() != o->LoadFinishEvents.size())
    return false;
  for (std::size_t i = 0; i < LoadFinishEvents.size(); ++i)
    if (!LoadFinishEvents[i].Equals(o->LoadFinishEvents[i])) return false;
  return true;
}

void LoadBankReference::Load(platform::SceneObject* source, Trigger trigger, Core::CallBack<> onLoadFinished) const {
  if (!IsValid()) return;
  // The object may be destroyed before the load ends; a handle then gives null, where a raw
  // pointer would dangle.
  platform::Handle<platform::SceneObject> where(source);
  // Copied so that the callback does not depend on this reference still existing, or being
  // unchanged, when the load ends.
  const std::vector<AudioEventReference> events = LoadFinishEvents;
  // The caller's callback runs before the events, so what it sets up is ready when they start.
  // Events play in list order without a fade, and one listed twice is played twice.
  auto done = Core::CallBack<>::Lambda([onLoadFinished, where, events, trigger] {
    if (!onLoadFinished.IsEmpty()) onLoadFinished();
    for (const auto& e : events) e.Play(where.Get(), trigger);
  });
  AudioManager::LoadBank(name(), std::move(done), source, trigger);
}

}  // namespace Sonivo
