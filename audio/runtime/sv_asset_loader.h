// SvAssetLoader: the by-name registries of loaded events, parameters, switches (and, later,
// instruments) that every audio operation looks names up in, the plays requested while an event
// was loading, the language variants of bank names, and both loading paths:
//   built-in mode: a bank is one authored SoundBank asset at ShortPath(SoundBanksPath)/name;
//     loading it initialises and registers every entry;
//   bundle mode: a bank is an empty object; each event loads on first play from the url the
//     catalogue gives (AudioManager::GetAudioEventPath), controllers when the catalogue is read.
//
// An asset delivered again under a name it is already registered under (two plays before it
// arrived, a cached request) is not initialised a second time: Init would empty its live
// instances and subscribe twice. The callback still runs.
//
// Ownership: the registries share the assets; _loadingEvents holds object handles (weak). The
// registries are case-sensitive NameTables (every play looks its event up; nothing lists them in
// order). Thread-safety: main thread only; continuations run when the
// resource manager delivers on the main thread. Failure: logged, answered with nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "audio/model/audio_config.h"
#include "audio/model/audio_parameter.h"
#include "audio/model/audio_switch.h"
#include "audio/model/sound_bank.h"
#include "audio/runtime/name_table.h"
#include "foundation/callback.h"

namespace Sonivo {

enum class BankLoadStatus : int { NotLoaded = 0, Loading = 1, Loaded = 2, Unloading = 3, NotFound = 4 };

class SvAssetLoader {
 public:
  using BankCallback = Core::CallBack<std::shared_ptr<SoundBank>, BankLoadStatus>;
  using AssetCallback = Core::CallBack<std::shared_ptr<platform::DataObject>>;
  SvAssetLoader() = delete;

  // The registered asset (a reference into the registry, valid until it changes), or null.
  static const std::shared_ptr<AudioEvent>& GetAudioEvent(const std::string& name);
  static const std::shared_ptr<AudioParameter>& GetAudioParameter(const std::string& name);
  static const std::shared_ptr<AudioSwitch>& GetAudioSwitch(const std::string& name);
  static platform::SceneObject* GetLoadingEventObject(const std::string& name);
  static bool IsLoadingEvent(const std::string& name) { return _loadingEvents.Contains(name); }
  static void AddLoadingEvent(const std::string& name, platform::SceneObject* obj);
  static void RemoveLoadingEvent(const std::string& name);

  static std::string ShortPath(const std::string& longPath);
  static std::string HandlBankName(const std::string& bankName, bool& isLang);
  static void LoadBank(const std::string& bankName, BankCallback onLoadFinished);
  static void DoLoadBank(const std::shared_ptr<SoundBank>& bank);
  static void UnloadBank(const std::shared_ptr<SoundBank>& bank);
  static void LoadEvt(const std::string& evtName, bool isAudioEvent, AssetCallback callback);
  static void LoadAudioInitData();

  // Registers (replacing) without initialising; tests and the loader's own paths.
  static void RegisterEvent(const std::shared_ptr<AudioEvent>& evt);
  static void RegisterController(const std::shared_ptr<AudioController>& ac);
  // Forgets every registry (tests).
  static void Reset();

 private:
  template <class V>
  using Registry = NameTable<V>;
  template <class T>
  static const std::shared_ptr<T>& Find(const Registry<std::shared_ptr<T>>& registry, const std::string& name);

  static void PinLanguageHolder(const std::string& url);
  static inline Registry<std::shared_ptr<AudioEvent>> _audioEvents;
  static inline Registry<std::shared_ptr<AudioParameter>> _audioParameters;
  static inline Registry<std::shared_ptr<AudioSwitch>> _audioSwitches;
  static inline Registry<platform::Handle<platform::SceneObject>> _loadingEvents;
};

}  // namespace Sonivo
