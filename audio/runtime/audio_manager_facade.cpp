// AudioManager: events, music bookkeeping, switches, parameters, banks and the voice language.
#include <charconv>
#include <cmath>

#include "audio/containers/voice_event.h"
#include "audio/live/instrument_loader.h"
#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "audio/music/music_transport.h"
#include "audio/runtime/bank_manager.h"
#include "audio/runtime/emitter_manager.h"
#include "audio/runtime/global_audio_emitter.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/base/log.h"

namespace {

using Sonivo::AudioEvent;
using Sonivo::SvAssetLoader;
using Sonivo::Tools::AudioAction;
using Sonivo::Tools::AudioObjectType;
using Sonivo::Tools::Severity;
using Sonivo::Tools::SvEngineHelper;
using Trigger = AudioManager::Trigger;

// Each record this file logs goes through here, except the wrong-type report in LoadOnDemand,
// which goes to the engine log.
void Rec(Severity s, AudioObjectType type, AudioAction a, Trigger t, std::string_view name,
         const platform::SceneObject* obj, std::string_view message) {
  SvEngineHelper::DebugToProfiler(s, type, a, t, name, obj, message);
}

// Gives the shortest text that reads back as the same float: 1.5 becomes "1.5" and 2 becomes "2".
// to_chars writes no terminating zero, so the string is cut at the end pointer it returns.
// Thirty-two characters are enough for a float in this form.
std::string FloatText(float v) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

// Fades come from game code: NaN counts as 0.
float Fade(float f) { return std::isnan(f) ? 0.0f : f; }

platform::SceneObject* GlobalObject() { return Sonivo::GlobalAudioEmitter::GlobalObject.Get(); }

// Chooses the target when the trigger plays no part: a null or destroyed object falls back to the
// global one. The result can still be null if there is no global object, so StopAll tests it.
platform::SceneObject* OrGlobal(platform::SceneObject* obj) {
  return obj && !obj->IsDestroyed() ? obj : GlobalObject();
}

// rfind from position 0 can match only at index 0, so the rest of the name is not searched.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Loads an event that is not registered as the kind asked and makes the same call again when it
// arrives (bundle mode; in the built-in mode the bank's arrival plays it).
template <class Kind>
void LoadOnDemand(const std::string& eventName, platform::SceneObject* obj, const char* kind,
                  std::function<void()> replay) {
  // The mark is set before the request because the callback takes it away; in the other order, a
  // callback that ran inside LoadEvt would leave the mark behind.
  SvAssetLoader::AddLoadingEvent(eventName, obj);
  // The callback keeps eventName and replay as copies but kind as a bare pointer, so callers must
  // pass text that outlives the load, such as a string literal.
  SvAssetLoader::LoadEvt(
      eventName, true,
      SvAssetLoader::AssetCallback::Lambda([eventName, kind, replay](std::shared_ptr<platform::DataObject> asset) {
        // The mark goes first, so it is cleared on the failure path too and is gone before replay
        // enters the play method again.
        SvAssetLoader::RemoveLoadingEvent(eventName);
        if (std::dynamic_pointer_cast<Kind>(asset)) {
          replay();
          return;
        }
        // A null asset or one of the wrong class ends here and the play is dropped. The text says
        // "null" both for a missing asset and for one that is not an AudioConfig.
        auto config = std::dynamic_pointer_cast<Sonivo::AudioConfig>(asset);
        platform::EngineLog::Error("eventName=" + eventName + ",loadEvt type error!requst is " + kind +
                                   ",but the evt type is " + (config ? config->ToString() : std::string("null")));
      }));
}

// Callers keep a copy while they call into the event: a play may unload the bank that holds it.
const std::shared_ptr<AudioEvent>& OfType(const std::string& name, AudioObjectType type) {
  // A static empty pointer lets a miss return a reference as well, with nothing temporary behind
  // it.
  static const std::shared_ptr<AudioEvent> kNone;
  const auto& evt = SvAssetLoader::GetAudioEvent(name);
  // An event registered under another type counts as absent: StopSound given the name of a Music
  // event logs "SFX not loaded" and leaves the music alone.
  return evt && evt->GetEventType() == type ? evt : kNone;
}

}  // namespace

// These triggers make ValidateSoundSource ignore the source it is given. A new trigger falls into
// the default and keeps its source, so a new UI trigger has to be listed here.
bool AudioManager::IsUiTrigger(Trigger t) {
  switch (t) {
    case Trigger::InspectorAudition:
    case Trigger::ButtonSound:
    case Trigger::DropdownSound:
    case Trigger::EventSound:
    case Trigger::MenuSound:
    case Trigger::ScrollSound:
    case Trigger::SliderSound:
    case Trigger::ToggleSound: return true;
    default: return false;
  }
}

// A UI trigger wins even over a live source. The log records still name the source the caller
// passed, so the logged object and the one that sounds can differ.
platform::SceneObject* AudioManager::ValidateSoundSource(platform::SceneObject* soundSource, Trigger trigger) {
  if (IsUiTrigger(trigger) || !soundSource || soundSource->IsDestroyed()) return GlobalObject();
  return soundSource;
}

// Returns what the event's Play returns, or an empty string when a check fails or the event must
// be loaded first. In the loading case the sound starts later, endCallback travels with the
// replay, and the replay's result reaches no caller.
std::string AudioManager::PlaySound(const std::string& eventName, platform::SceneObject* soundSource, float fadeInTime,
                                    Sonivo::AudioEndCallback endCallback, Trigger trigger) {
  if (DisableAudio || eventName.empty() || !SoundEnabled()) return {};
  fadeInTime = Fade(fadeInTime);
  if (auto evt = OfType(eventName, AudioObjectType::SFX)) {
    std::string result = evt->Play(ValidateSoundSource(soundSource, trigger), fadeInTime, std::move(endCallback));
    // An empty result from Play is passed on without a record, so the log shows only plays that
    // gave a result.
    if (!result.empty())
      Rec(Severity::Notification, AudioObjectType::SFX, AudioAction::Play, trigger, eventName, soundSource, "");
    return result;
  }
  // The load may outlast the object, so the replay holds a handle instead of the raw pointer. A
  // null from it makes ValidateSoundSource choose the global object.
  platform::Handle<platform::SceneObject> where(soundSource);
  LoadOnDemand<AudioEvent>(eventName, soundSource, "SoundContainer", [=] {
    // The replay passes the checks at the top again, so sound switched off during the load stays
    // off.
    PlaySound(eventName, where.Get(), fadeInTime, endCallback, trigger);
  });
  Rec(Severity::Warning, AudioObjectType::SFX, AudioAction::Play, trigger, eventName, soundSource, "SFX is Loading");
  return {};
}

// Follows the same route as PlaySound, with the voice name remembered for later calls that pass
// none.
std::string AudioManager::PlayVoice(const std::string& eventName, platform::SceneObject* soundSource, float fadeInTime,
                                    Sonivo::AudioEndCallback endCallback, Trigger trigger) {
  if (DisableAudio || eventName.empty()) return {};
  fadeInTime = Fade(fadeInTime);
  if (auto evt = OfType(eventName, AudioObjectType::Voice)) {
    std::string result = evt->Play(ValidateSoundSource(soundSource, trigger), fadeInTime, std::move(endCallback));
    if (!result.empty())
      Rec(Severity::Notification, AudioObjectType::Voice, AudioAction::Play, trigger, evt->name(), soundSource, "");
    // StopVoice and GetVoiceLength read an empty name as this voice. It is set once the event is
    // found, even if Play returned an empty string, but not while the event is still loading.
    _currentPlayingVoice = eventName;
    return result;
  }
  platform::Handle<platform::SceneObject> where(soundSource);
  LoadOnDemand<AudioEvent>(eventName, soundSource, "VoiceEvent", [=] {
    PlayVoice(eventName, where.Get(), fadeInTime, endCallback, trigger);
  });
  Rec(Severity::Warning, AudioObjectType::Voice, AudioAction::Play, trigger, eventName, soundSource, "Voice is Loading");
  return {};
}

// Hands the event to the bound transport instead of playing it on an emitter; source serves only
// the log records.
std::string AudioManager::PlayMusic(const std::string& eventName, float fadeInTime, platform::SceneObject* source,
                                    Trigger trigger) {
  if (DisableAudio || _musicSwitch || eventName.empty()) return {};
  fadeInTime = Fade(fadeInTime);
  // With music disabled nothing plays, yet the request still enters the current and last names.
  // _musicSwitch, tested above, leaves both untouched.
  if (!MusicEnabled()) {
    UpdateLastMusic(eventName);
    return {};
  }
  if (auto evt = OfType(eventName, AudioObjectType::Music)) {
    // The transport is bound on first use. If play is still unset afterwards, the result is empty,
    // but the request is logged and recorded all the same.
    if (!MusicTransport.play) Sonivo::BindMusicTransport();
    std::string result = MusicTransport.play ? MusicTransport.play(evt, fadeInTime) : std::string();
    Rec(Severity::Notification, AudioObjectType::Music, AudioAction::Play, trigger, eventName, source, "");
    UpdateLastMusic(eventName);
    return result;
  }
  // No emitter takes part, so null is registered with the loading event and the replay drops the
  // source.
  LoadOnDemand<AudioEvent>(eventName, nullptr, "MusicContainer", [=] { PlayMusic(eventName, fadeInTime, nullptr, trigger); });
  Rec(Severity::Warning, AudioObjectType::Music, AudioAction::Play, trigger, eventName, source, "Music is Loading");
  return {};
}

void AudioManager::PlayLastMusic(float fadeInTime) { PlayMusic(_lastPlayedMusic, fadeInTime, nullptr, Trigger::Code); }

// Unlike PlaySound this does not load a missing event; it logs a warning and returns.
void AudioManager::StopSound(const std::string& eventName, platform::SceneObject* soundSource, float fadeOutTime,
                             Trigger trigger) {
  if (DisableAudio || eventName.empty()) return;
  fadeOutTime = Fade(fadeOutTime);
  auto evt = OfType(eventName, AudioObjectType::SFX);
  if (!evt) {
    Rec(Severity::Warning, AudioObjectType::SFX, AudioAction::Stop, trigger, eventName, soundSource, "SFX not loaded");
    return;
  }
  evt->Stop(ValidateSoundSource(soundSource, trigger), fadeOutTime);
  Rec(Severity::Notification, AudioObjectType::SFX, AudioAction::Stop, trigger, eventName, soundSource, "");
}

void AudioManager::StopVoice(const std::string& eventName, platform::SceneObject* soundSource, float fadeOutTime,
                             Trigger trigger) {
  if (DisableAudio) return;
  fadeOutTime = Fade(fadeOutTime);
  // An empty name means the voice last recorded by PlayVoice. The name is copied, so the final
  // record stays right even if _currentPlayingVoice changes during Stop.
  const std::string name = eventName.empty() ? _currentPlayingVoice : eventName;
  if (name.empty()) {
    Rec(Severity::Warning, AudioObjectType::Voice, AudioAction::Stop, trigger, "N/A", soundSource, "No voice playing");
    return;
  }
  auto evt = OfType(name, AudioObjectType::Voice);
  if (!evt) {
    Rec(Severity::Warning, AudioObjectType::Voice, AudioAction::Stop, trigger, name, soundSource, "Voice not loaded");
    return;
  }
  evt->Stop(ValidateSoundSource(soundSource, trigger), fadeOutTime);
  Rec(Severity::Notification, AudioObjectType::Voice, AudioAction::Stop, trigger, name, soundSource, "");
}

// Returns without a record unless the transport's stop and active hooks are set and it reports
// active music. It does not bind the transport itself.
void AudioManager::StopMusic(float fadeOutTime, platform::SceneObject* source, Trigger trigger) {
  if (DisableAudio || !MusicTransport.stop || !MusicTransport.active || !MusicTransport.active()) return;
  fadeOutTime = Fade(fadeOutTime);
  MusicTransport.stop(fadeOutTime);
  // This must come before ResetMusic, which clears the name being logged. A fade of 1.5 is logged
  // as "1.5s fade out".
  Rec(Severity::Notification, AudioObjectType::Music, AudioAction::Stop, trigger, _currentPlayingMusic, source,
      FloatText(fadeOutTime) + "s fade out");
  ResetMusic();
}

namespace {
// Shared body of the mute, unmute, pause and resume requests. It accepts an event of any type,
// finds the target through ValidateSoundSource and leaves the actual call to op.
template <class Op>
void EventAction(const std::string& eventName, platform::SceneObject* soundSource, Trigger trigger, AudioAction action,
                 Op op) {
  if (AudioManager::DisableAudio || eventName.empty()) return;
  auto evt = SvAssetLoader::GetAudioEvent(eventName);
  if (!evt) {
    // Without the event its type is unknown, so the warning is filed under SFX whatever the name
    // belongs to.
    Rec(Severity::Warning, AudioObjectType::SFX, action, trigger, eventName, soundSource, "Event not loaded");
    return;
  }
  // A copy: the request may end instances that unload the bank holding the event.
  std::shared_ptr<AudioEvent> keep = evt;
  op(*keep, AudioManager::ValidateSoundSource(soundSource, trigger));
  Rec(Severity::Notification, evt->GetEventType(), action, trigger, eventName, soundSource, "");
}
}  // namespace

// This and the next three methods differ only in the logged action and the event method called.
// The init capture turns a NaN fade into 0 before EventAction runs.
void AudioManager::MuteEvent(const std::string& n, platform::SceneObject* o, float f, Trigger t) {
  EventAction(n, o, t, AudioAction::Mute, [f = Fade(f)](AudioEvent& e, platform::SceneObject* s) { e.Mute(s, f); });
}
void AudioManager::UnMuteEvent(const std::string& n, platform::SceneObject* o, float f, Trigger t) {
  EventAction(n, o, t, AudioAction::UnMute, [f = Fade(f)](AudioEvent& e, platform::SceneObject* s) { e.UnMute(s, f); });
}
void AudioManager::PauseEvent(const std::string& n, platform::SceneObject* o, float f, Trigger t) {
  EventAction(n, o, t, AudioAction::Pause, [f = Fade(f)](AudioEvent& e, platform::SceneObject* s) { e.Pause(s, f); });
}
void AudioManager::ResumeEvent(const std::string& n, platform::SceneObject* o, float f, Trigger t) {
  EventAction(n, o, t, AudioAction::Resume, [f = Fade(f)](AudioEvent& e, platform::SceneObject* s) { e.Resume(s, f); });
}

// Stops the instances found under one object. A null or destroyed source means the global object,
// not the whole scene. DisableAudio is not consulted here, unlike in the overload by event name.
void AudioManager::StopAll(platform::SceneObject* soundSource, float fadeOutTime) {
  fadeOutTime = Fade(fadeOutTime);
  platform::SceneObject* obj = OrGlobal(soundSource);
  if (!obj) return;
  // All instances are collected as handles before the first Stop, because stopping one may destroy
  // it or others in the list. The loop at the end asks each handle again and skips those that are
  // gone.
  std::vector<platform::Handle<Sonivo::AudioEventInstance>> found;
  for (auto* i : obj->GetComponentsInChildren<Sonivo::AudioEventInstance>())
    found.emplace_back(i);
  if (found.empty()) {
    Rec(Severity::Warning, AudioObjectType::SFX, AudioAction::Stop, Trigger::Code, "Stop All", obj,
        "No playing instance found");
    return;
  }
  Rec(Severity::Notification, AudioObjectType::SFX, AudioAction::Stop, Trigger::Code, "Stop All", obj, "");
  for (const auto& h : found)
    if (auto* i = h.Get()) i->Stop(fadeOutTime);
}

// Leaves the search for instances to the event itself, so no source is needed. A name that is not
// loaded is ignored without a record.
void AudioManager::StopAll(const std::string& eventName, float fadeOutTime) {
  if (DisableAudio || eventName.empty()) return;
  std::shared_ptr<AudioEvent> evt = SvAssetLoader::GetAudioEvent(eventName);
  if (!evt) return;
  evt->StopAll(Fade(fadeOutTime));
  Rec(Severity::Notification, evt->GetEventType(), AudioAction::Stop, Trigger::Code, eventName, nullptr, "Stop All");
}

// The stinger must already be loaded; a missing event is neither loaded nor logged.
void AudioManager::PlayStinger(const std::string& stingerName) {
  if (DisableAudio || stingerName.empty()) return;
  const auto& evt = SvAssetLoader::GetAudioEvent(stingerName);
  // The class name must match exactly, so other music events are refused here.
  if (!evt || std::string_view(evt->ClassName()) != "MusicStinger") return;
  if (!MusicTransport.stinger) Sonivo::BindMusicTransport();
  if (!MusicTransport.stinger) return;
  MusicTransport.stinger(evt);
}

// Gives 0 for a null, destroyed or not fully loaded clip, so 0 can mean "not known yet". The null
// test comes first because the other two use the clip.
float AudioManager::GetClipLength(const std::shared_ptr<platform::AudioClip>& clip) {
  if (!clip || clip->destroyed() || platform::AudioClipData::loadState(clip) != platform::AudioDataLoadState::Loaded)
    return 0;
  return clip->length();
}

// An empty name means the voice last recorded by PlayVoice. The result is 0 when there is no such
// voice or its clip is not loaded.
float AudioManager::GetVoiceLength(const std::string& eventName, Trigger trigger) {
  const std::string name = eventName.empty() ? _currentPlayingVoice : eventName;
  if (name.empty()) {
    Rec(Severity::Warning, AudioObjectType::Voice, AudioAction::GetValue, trigger, "N/A", nullptr, "No voice playing2");
    return 0;
  }
  // The type check alone is not enough, since Clip is read from VoiceEvent; an event of type Voice
  // but another class is reported as not loaded.
  auto voice = std::dynamic_pointer_cast<Sonivo::VoiceEvent>(OfType(name, AudioObjectType::Voice));
  if (!voice) {
    Rec(Severity::Warning, AudioObjectType::Voice, AudioAction::GetValue, trigger, name, nullptr, "Voice not loaded");
    return 0;
  }
  const float length = GetClipLength(voice->Clip);
  Rec(Severity::Notification, AudioObjectType::Voice, AudioAction::GetValue, trigger, name, nullptr, FloatText(length));
  return length;
}

// An installed activate hook replaces the loader completely; InstrumentLoader is used only without
// one. DeactivateInstrument chooses by its own hook, so install both or neither to keep the pair
// matched.
void AudioManager::ActivateInstrument(const std::string& instrumentName, std::uint8_t channel) {
  if (instrumentName.empty()) return;
  if (Instruments.activate) {
    Instruments.activate(instrumentName, channel);
  } else {
    Sonivo::InstrumentLoader::LoadInstrument(instrumentName, channel);
  }
}

void AudioManager::DeactivateInstrument(const std::string& instrumentName) {
  if (instrumentName.empty()) return;
  if (Instruments.deactivate) {
    Instruments.deactivate(instrumentName);
  } else {
    Sonivo::InstrumentLoader::UnloadInstrument(instrumentName);
  }
}

// With nothing current, a request for A makes both names A. A later request for B leaves A as last
// and B as current.
void AudioManager::UpdateLastMusic(const std::string& musicName) {
  _lastPlayedMusic = _currentPlayingMusic.empty() ? musicName : _currentPlayingMusic;
  _currentPlayingMusic = musicName;
}

// With B current, B becomes last and current becomes empty, so PlayLastMusic can bring B back.
// With nothing current, last becomes empty too.
void AudioManager::ResetMusic() {
  _lastPlayedMusic = _currentPlayingMusic;
  _currentPlayingMusic.clear();
}

void AudioManager::SetSwitchGlobal(const std::string& group, const std::string& value, Trigger trigger) {
  if (DisableAudio || group.empty() || value.empty()) return;
  auto sw = SvAssetLoader::GetAudioSwitch(group);
  if (!sw) {
    Rec(Severity::Warning, AudioObjectType::Switch, AudioAction::SetValue, trigger, group, nullptr, "Switch not found");
    return;
  }
  sw->SetSwitchGlobal(value, Trigger::Code);
  // Recorded only after the switch was found, so GetGlobalSwitchValue does not report a value for
  // an unknown group.
  globalswitches[group] = value;
}

// Answers from the record kept by SetSwitchGlobal without asking the switch; a group never set
// there gives an empty string.
std::string AudioManager::GetGlobalSwitchValue(const std::string& skey) {
  auto it = globalswitches.find(skey);
  return it == globalswitches.end() ? std::string() : it->second;
}

// Sets the value for one object, or for the global object when obj is null or destroyed. It does
// not touch globalswitches, even in the latter case.
void AudioManager::SetSwitch(const std::string& group, const std::string& value, platform::SceneObject* obj,
                             Trigger trigger) {
  if (DisableAudio || group.empty() || value.empty()) return;
  platform::SceneObject* target = OrGlobal(obj);
  auto sw = SvAssetLoader::GetAudioSwitch(group);
  if (!sw) {
    Rec(Severity::Warning, AudioObjectType::Switch, AudioAction::SetValue, trigger, group, target, "Switch not found");
    return;
  }
  sw->SetSwitch(value, target, Trigger::Code);
}

// Nullopt means the group name was empty, an empty string means the switch was not found, and
// anything else is the switch's own answer for the target.
std::optional<std::string> AudioManager::GetSwitch(const std::string& group, platform::SceneObject* obj,
                                                   Trigger trigger) {
  if (group.empty()) return std::nullopt;
  platform::SceneObject* target = OrGlobal(obj);
  auto sw = SvAssetLoader::GetAudioSwitch(group);
  if (!sw) {
    Rec(Severity::Warning, AudioObjectType::Switch, AudioAction::GetValue, trigger, group, target, "Switch not found");
    return std::string();
  }
  return sw->GetSwitch(target);
}

// A missing parameter is logged as an Error here, while the per-object calls below log only a
// Warning.
void AudioManager::SetParameterValueGlobal(const std::string& name, float value, Trigger trigger) {
  if (name.empty()) return;
  auto p = SvAssetLoader::GetAudioParameter(name);
  if (!p) {
    Rec(Severity::Error, AudioObjectType::Parameter, AudioAction::SetValue, trigger, name, nullptr, "Parameter not found");
    return;
  }
  p->SetValueGlobal(value);
}

void AudioManager::SetParameterValue(const std::string& name, float value, platform::SceneObject* obj, Trigger trigger) {
  if (name.empty()) return;
  platform::SceneObject* target = OrGlobal(obj);
  auto p = SvAssetLoader::GetAudioParameter(name);
  if (!p) {
    Rec(Severity::Warning, AudioObjectType::Parameter, AudioAction::SetValue, trigger, name, target, "Parameter not loaded");
    return;
  }
  p->SetValue(value, target);
}

// An unknown parameter gives 0, which the caller cannot tell from a real value of 0 except by the
// warning.
float AudioManager::GetParameterValue(const std::string& name, platform::SceneObject* obj) {
  if (name.empty()) return 0;
  platform::SceneObject* target = OrGlobal(obj);
  auto p = SvAssetLoader::GetAudioParameter(name);
  if (!p) {
    Rec(Severity::Warning, AudioObjectType::Parameter, AudioAction::GetValue, Trigger::Code, name, target,
        "Parameter not loaded");
    return 0;
  }
  return p->GetValue(target);
}

void AudioManager::LoadBank(const std::string& bankName, Core::CallBack<> onLoadFinished, platform::SceneObject* source,
                            Trigger trigger) {
  if (bankName.empty()) return;
  // The name is remembered when the load is requested, not when it finishes, so LT_LangKey does
  // not prove that the bank has arrived.
  if (StartsWith(bankName, "LT_")) LT_LangKey = bankName;
  Sonivo::BankManager::LoadBank(bankName, std::move(onLoadFinished), source, trigger);
}

void AudioManager::UnloadBank(const std::string& bankName, platform::SceneObject* source, Trigger trigger) {
  if (bankName.empty()) return;
  if (StartsWith(bankName, "LT_")) LT_LangKey.clear();
  Sonivo::BankManager::UnloadBank(bankName, source, trigger);
}

void AudioManager::UnloadBanks(const std::string& nameFilter) { Sonivo::BankManager::UnloadBanks(nameFilter); }

// Only stores and logs the language; no bank is loaded or unloaded here. Setting the current
// language again does nothing.
void AudioManager::SetVoiceLanguage(const std::string& language) {
  if (language == _VoiceLanguage) return;
  _VoiceLanguage = language;
  Rec(Severity::Notification, AudioObjectType::Language, AudioAction::SetValue, Trigger::Code, language, nullptr, "");
}

// This state is static and would carry over from one test to the next, so a new static field needs
// a line here.
void AudioManager::ResetForTests() {
  DisableAudio = false;
  AudioMixer.reset();
  LT_LangKey.clear();
  AmbienceVolume = -3;
  fadecount = 0;
  bDuck = bDuckBattle = bDuckAmbience = false;
  battlevol = 0;
  commandervol = 0;
  dragonvol = 3;
  soundbankDic.clear();
  audioEventDic.clear();
  audioControllerDic.clear();
  // Empty hooks make the next PlayMusic or PlayStinger bind the transport again, and send
  // instrument calls back to InstrumentLoader.
  MusicTransport = {};
  Instruments = {};
  _musicSwitch = false;
  _currentPlayingMusic.clear();
  _lastPlayedMusic.clear();
  _currentPlayingVoice.clear();
  globalswitches.clear();
  _VoiceLanguage.clear();
  AudioInitSettings::Initialized = false;
  AudioInitSettings::SetInstance(nullptr);
  Sonivo::SvAssetLoader::Reset();
  Sonivo::BankManager::Reset();
  Sonivo::EmitterManager::Reset();
  Sonivo::ListenerManager::Reset();
  Sonivo::GlobalAudioEmitter::_audioUpdate = {};
  Sonivo::Tools::SvEngineHelper::DebugLogLevel = Severity::Error;
}
