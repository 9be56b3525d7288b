/*
 * Turns bank and event names into loaded audio assets and keeps those assets findable by name. A
 * load works out the asset's url, with a language prefix where one applies, and hands the resource
 * manager a continuation that initialises the asset, registers it and only then answers the
 * caller. Whether Init is needed is decided by comparing the asset with the one registered under
 * its name, so that test has to come before registration. Loading a bank's contents also starts
 * the plays that were waiting for an event; unloading takes the names out again and disposes of
 * the assets. The registries are static state without a lock.
 */
#include "audio/runtime/sv_asset_loader.h"

#include "audio/model/start_up_lists.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/audio_path_settings.h"
#include "foundation/logger.h"
#include "platform/base/log.h"
#include "resources/manager/resource_manager.h"

namespace Sonivo {

namespace {

// Searching backwards from position 0 can match only at the start, so a miss does not scan the
// rest of the string.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "Voice_A" counts as a language name only while MultiLanguages is on and a voice language is set.
// HandlBankName relies on that last test: it puts the language in front of the name without
// checking it for empty.
bool IsLanguageName(const std::string& name) {
  return (StartsWith(name, "Voice_") || StartsWith(name, "Commander")) && AudioInitSettings::Instance()->MultiLanguages &&
         !AudioManager::VoiceLanguage().empty();
}

}  // namespace

template <class T>
const std::shared_ptr<T>& SvAssetLoader::Find(const Registry<std::shared_ptr<T>>& registry, const std::string& name) {
  // A miss must also return a reference, so each T has one permanent null pointer to refer to.
  static const std::shared_ptr<T> kNone;
  const auto* found = registry.Find(name);
  return found ? *found : kNone;
}

const std::shared_ptr<AudioEvent>& SvAssetLoader::GetAudioEvent(const std::string& name) {
  return Find(_audioEvents, name);
}
const std::shared_ptr<AudioParameter>& SvAssetLoader::GetAudioParameter(const std::string& name) {
  return Find(_audioParameters, name);
}
const std::shared_ptr<AudioSwitch>& SvAssetLoader::GetAudioSwitch(const std::string& name) {
  return Find(_audioSwitches, name);
}
// Null means either that no play waits under this name or that the waiting object is gone;
// IsLoadingEvent tells the two apart.
platform::SceneObject* SvAssetLoader::GetLoadingEventObject(const std::string& name) {
  const auto* found = _loadingEvents.Find(name);
  return found ? found->Get() : nullptr;
}
// One object is kept per name: a second call before the event arrives replaces the first.
void SvAssetLoader::AddLoadingEvent(const std::string& name, platform::SceneObject* obj) {
  if (!name.empty()) _loadingEvents[name] = platform::Handle<platform::SceneObject>(obj);
}
void SvAssetLoader::RemoveLoadingEvent(const std::string& name) { _loadingEvents.Erase(name); }

// Cuts at the first match, case-sensitively: "D:\Game\Audio\Banks" becomes "Audio/Banks". Without
// a match the whole path comes back, with its slashes turned.
std::string SvAssetLoader::ShortPath(const std::string& longPath) {
  std::string path = longPath;
  for (char& c : path)
    if (c == '\\') c = '/';
  const auto at = path.find("Audio");
  return at == std::string::npos ? path : path.substr(at);
}

// With voice language "EN", "Voice_A" becomes "EN$Voice_A" in built-in mode and "EN/Voice_A" in
// bundle mode; "LT_B" becomes "ListeningTest$LT_B" in built-in mode only. isLang is set on every
// path, so its earlier value does not matter.
std::string SvAssetLoader::HandlBankName(const std::string& bankName, bool& isLang) {
  isLang = false;
  if (IsLanguageName(bankName)) {
    isLang = true;
    return AudioManager::VoiceLanguage() + (Core::ResourceManager::IsUseAssetBundle ? "/" : "$") + bankName;
  }
  if (StartsWith(bankName, "LT_") && !Core::ResourceManager::IsUseAssetBundle) return "ListeningTest$" + bankName;
  return bankName;
}

void SvAssetLoader::RegisterEvent(const std::shared_ptr<AudioEvent>& evt) {
  if (evt) _audioEvents[evt->name()] = evt;
}

// The dynamic type picks the registry, so a parameter and a switch may share a name. Null or
// another kind of controller is passed over silently.
void SvAssetLoader::RegisterController(const std::shared_ptr<AudioController>& ac) {
  if (auto p = std::dynamic_pointer_cast<AudioParameter>(ac)) {
    _audioParameters[p->name()] = p;
  } else if (auto s = std::dynamic_pointer_cast<AudioSwitch>(ac)) {
    _audioSwitches[s->name()] = s;
  }
}

// Only a count of 0 is raised, so pinning a url again, or one already in use, adds nothing.
void SvAssetLoader::PinLanguageHolder(const std::string& url) {
  auto holder = Core::ResourceManager::GetBundleUnsafe(url);
  if (holder && holder->RefCount == 0) {
    holder->RefCount = 1;
    platform::EngineLog::Warning("holder :" + url + "=1");
  }
}

// The callback can run before this returns: with NotLoaded when audio is disabled, or with an
// empty bank in bundle mode. Otherwise the continuation answers NotFound or Loaded.
void SvAssetLoader::LoadBank(const std::string& bankName, BankCallback onLoadFinished) {
  RegisterAudioAssetTypes();
  auto answer = [onLoadFinished](std::shared_ptr<SoundBank> bank, BankLoadStatus status) {
    if (!onLoadFinished.IsEmpty()) onLoadFinished(std::move(bank), status);
  };
  if (AudioManager::DisableAudio) {
    answer(nullptr, BankLoadStatus::NotLoaded);
    return;
  }
  bool isLang = false;
  const std::string name = HandlBankName(bankName, isLang);
  if (Core::ResourceManager::IsUseAssetBundle) {
    answer(std::make_shared<SoundBank>(name), BankLoadStatus::Loaded);
    return;
  }
  const std::string url = ShortPath(AudioPathSettings::Instance()->SoundBanksPath()) + "/" + name;
  Core::ResourceManager::Load<SoundBank>(
      url, Core::CallBack<std::shared_ptr<SoundBank>>::Lambda([answer, url, isLang](std::shared_ptr<SoundBank> bank) {
        if (!bank) {
          answer(nullptr, BankLoadStatus::NotFound);
          return;
        }
        if (isLang) PinLanguageHolder(url);
        DoLoadBank(bank);
        answer(bank, BankLoadStatus::Loaded);
      }));
}

// Controllers go first, so they are in the registries before an event is initialised or a waiting
// play starts.
void SvAssetLoader::DoLoadBank(const std::shared_ptr<SoundBank>& bank) {
  if (!bank) return;
  const std::string& bankName = bank->name();
  std::size_t count = 0;
  // Walks a copy, so the loop stays valid if Init changes the bank's own list. Given a vector,
  // std::vector(...) deduces a copy of it, not a vector of vectors.
  for (const auto& ac : std::vector(bank->AudioControllers)) {
    if (!ac) {
      platform::EngineLog::Error("AudioController of SoundBank " + bankName + " is missing!");
      continue;
    }
    ++count;
    // Has to be read before RegisterController, after which the asset would match itself and Init
    // would be skipped. The comparison is by pointer: a different asset with a known name is
    // initialised and takes the name over.
    const bool known = ac == GetAudioParameter(ac->name()) || ac == GetAudioSwitch(ac->name());
    if (!known) ac->Init();
    RegisterController(ac);
  }
  // Null entries are not counted: five entries with one null give 4 against 5, and the summary is
  // logged.
  if (count != bank->AudioControllers.size())
    platform::EngineLog::Error("LoadBank Error:" + bankName + ",AudioControllersCount:" +
                               std::to_string(bank->AudioControllers.size()) + ",successCount:" + std::to_string(count));
  count = 0;
  for (const auto& evt : std::vector(bank->AudioEvents)) {
    if (!evt) {
      platform::EngineLog::Error("AudioEvent of SoundBank " + bankName + " is missing!");
      continue;
    }
    ++count;
    if (evt != GetAudioEvent(evt->name())) evt->Init();
    RegisterEvent(evt);
    // The object is read and the entry erased before Play: Erase invalidates what waiting points
    // at, and a name added again during Play is then kept.
    if (const auto* waiting = _loadingEvents.Find(evt->name())) {
      platform::SceneObject* obj = waiting->Get();
      _loadingEvents.Erase(evt->name());
      evt->Play(obj, 0, {});
    }
  }
  if (count != bank->AudioEvents.size())
    platform::EngineLog::Error("LoadBank Error:" + bankName + ",AudioEventsCount:" +
                               std::to_string(bank->AudioEvents.size()) + ",successCount:" + std::to_string(count));
}

// Each event leaves the registry before it is stopped and disposed of, so code run by those calls
// no longer finds it by name. The copied list holds a share of each asset, which keeps it alive
// when the registry lets go.
void SvAssetLoader::UnloadBank(const std::shared_ptr<SoundBank>& bank) {
  if (!bank) return;
  for (const auto& evt : std::vector(bank->AudioEvents)) {
    if (!evt) {
      platform::EngineLog::Error("AudioEvent of SoundBank " + bank->name() + " is missing!");
      continue;
    }
    // Another asset may have taken the name over since; its registration stays.
    if (GetAudioEvent(evt->name()) == evt) _audioEvents.Erase(evt->name());
    evt->StopAll(0);
    evt->Dispose();
  }
  for (const auto& ac : std::vector(bank->AudioControllers)) {
    if (!ac) {
      platform::EngineLog::Error("AudioController of SoundBank " + bank->name() + " is missing!");
      continue;
    }
    if (std::dynamic_pointer_cast<AudioParameter>(ac)) {
      _audioParameters.Erase(ac->name());
    } else {
      _audioSwitches.Erase(ac->name());
    }
    ac->Dispose();
  }
}

// Does nothing in built-in mode. The callback runs only once a controller or event has arrived and
// been registered; a missing url or asset ends without it.
void SvAssetLoader::LoadEvt(const std::string& evtName, bool isAudioEvent, AssetCallback callback) {
  if (!Core::ResourceManager::IsUseAssetBundle) return;
  RegisterAudioAssetTypes();
  const bool isLang = IsLanguageName(evtName);
  const std::string& lang = AudioManager::VoiceLanguage();
  std::optional<std::string> url;
  if (isAudioEvent) {
    // The first catalogue hit wins. With voice language "EN" and an empty LT_LangKey, "Vo_A" is
    // tried as "Vo_A", "EN/Vo_A" and "LT_EN/Vo_A". These forms do not depend on isLang, which
    // decides only the pinning.
    url = AudioManager::GetAudioEventPath(evtName);
    if (!url && !AudioManager::LT_LangKey.empty() && StartsWith(evtName, "Vo_"))
      url = AudioManager::GetAudioEventPath(AudioManager::LT_LangKey + "/" + evtName);
    if (!url && !lang.empty()) url = AudioManager::GetAudioEventPath(lang + "/" + evtName);
    if (!url && !lang.empty()) url = AudioManager::GetAudioEventPath("LT_" + lang + "/" + evtName);
  } else {
    url = AudioManager::GetAudioControllerPath(evtName);
    if (!url && !lang.empty()) url = AudioManager::GetAudioControllerPath(lang + "/" + evtName);
    if (!url && !lang.empty()) url = AudioManager::GetAudioControllerPath("LT_" + lang + "/" + evtName);
  }
  if (!url) {
    platform::EngineLog::Error("evtName:" + evtName + ",no such AudioEvent,check SoundBankConfig!");
    return;
  }
  const std::string assetUrl = *url;
  Core::ResourceManager::Load<platform::DataObject>(
      assetUrl, Core::CallBack<std::shared_ptr<platform::DataObject>>::Lambda(
                    [evtName, assetUrl, isLang, callback](std::shared_ptr<platform::DataObject> asset) {
                      if (!asset) {
                        platform::EngineLog::Error("evtName:" + evtName + ",load evt fail,evt is null!");
                        return;
                      }
                      if (isLang) PinLanguageHolder(assetUrl);
                      if (auto ac = std::dynamic_pointer_cast<AudioController>(asset)) {
                        // The controller's kind is not known here, so both registries are asked; a
                        // miss gives null, which cannot equal ac.
                        if (ac != GetAudioParameter(ac->name()) && ac != GetAudioSwitch(ac->name())) ac->Init();
                        RegisterController(ac);
                      } else if (auto evt = std::dynamic_pointer_cast<AudioEvent>(asset)) {
                        if (evt != GetAudioEvent(evt->name())) evt->Init();
                        RegisterEvent(evt);
                      } else {
                        if (!callback.IsEmpty()) {
                          auto config = std::dynamic_pointer_cast<AudioConfig>(asset);
                          platform::EngineLog::Error("evtName:" + evtName + ",load evt fail,evt is " +
                                                     (config ? config->ToString() : asset->name() + " (" + asset->typeName() + ")") + "!");
                        }
                        return;
                      }
                      if (!callback.IsEmpty()) callback(asset);
                    }));
}

void SvAssetLoader::LoadAudioInitData() {
  RegisterAudioAssetTypes();
  Core::ResourceManager::Load<AudioInitLoadData>(
      "Audio/Configs/AudioInitLoadData", Core::CallBack<std::shared_ptr<AudioInitLoadData>>::Lambda(
                                             [](std::shared_ptr<AudioInitLoadData> data) {
                                               if (data) data->LoadAudioData();
                                             }));
}

// Only lets go of the registries' shares: unlike UnloadBank it neither stops nor disposes of
// events, and an asset held elsewhere lives on.
void SvAssetLoader::Reset() {
  _audioEvents.Clear();
  _audioParameters.Clear();
  _audioSwitches.Clear();
  _loadingEvents.Clear();
}

}  // namespace Sonivo
