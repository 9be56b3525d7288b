// LoginButtonsWrap: the button bar over the login scene. The sound button switches music and
// effects together and stores the choice; the service button opens the customer service; the
// repair button (Android and iOS only) wipes the downloaded files after a confirmation. The bar
// keeps itself on top of the UI root and applies the stored sound settings to the players of the
// login scene ("vdr_login_all") and of the edition's logo.
//
// Built by the UI toolkit from the package "ruchanganniu" (item URL below); children: group
// "wrap", buttons "music", "service" and, when present, "fixBtn"; the sound button's controller
// "c1" shows page 1 when both switches are off.
//
// Stored preferences are user-writable: only the decimal integer before the first '#' is read; a
// value that does not parse is treated as absent (the default), and slider volumes are clamped
// to 0..1.
//
// Ownership: the UI root owns the shown bar; `Instance` is a weak view of it. The bar holds its
// package and removes it from the toolkit when the last user disposes it. Player pointers are
// reached through engine handles. Thread-safety: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/components/play_audio_source.h"
#include "foundation/callback.h"
#include "platform/engine/engine_object.h"
#include "platform/ui/ui_object.h"

namespace platform {
class GButton;
class GGroup;
class UIPackage;
}  // namespace platform

// Deployment addresses the service button opens without the SDK; empty ones open nothing.
struct LoginButtonsAddresses {
  std::string socialPage;     // Umbral, with the SDK
  std::string newsPage;       // Vossen
  std::string zqSupport;      // ZQ
  std::string wxInvitation;   // Wx
  std::string wxWebSupport;   // WxWeb
  std::string supportBase;    // the maker's site; "/search/choose-form?gid=408" is appended
};

class LoginButtonsWrap : public platform::GComponent {
 public:
  static constexpr const char* URL = "ui://gifssgy3wmni4";
  static constexpr const char* GAME_SETTING = "GAME_SETTING";
  static constexpr const char* MUSIC = "MUSIC";
  static constexpr const char* SOUND_EFFECT = "SOUND_EFFECT";
  static constexpr const char* BTN = "BTN";
  static constexpr const char* SLIDER = "SLIDER";

  static LoginButtonsWrap* Instance();
  static inline int LanguageId = 0;
  static inline LoginButtonsAddresses Addresses;

  static void Show(const std::string& launcherTipConfig, int languageId);
  static void Close();
  static void ShowServerBtn(bool isVisible);

  LoginButtonsWrap();
  ~LoginButtonsWrap() override;

  void Set(const std::string& key, const std::string& value);
  std::string Get(const std::string& key, const std::string& defaultValue);

  void InitAudio();
  void SetMusic(bool fade, bool isPlay);
  void SetSound(bool fade, bool isPlay);
  void SetPersistentData();
  bool GetSettingIsOpen(const std::string& type);
  int GetSettingValue(const std::string& type, const std::string& comp);
  static int GetDefaultValue(const std::string& comp);
  static int GetSliderMaxValue(const std::string& type);
  void LayoutBtn(const std::vector<platform::GButton*>& buttons);
  void SetLanguage(const std::string& launcherTipConfig, Core::CallBack<> callBack);
  // Builds the bar from `package` as the new Instance and shows it once its titles are set.
  static void OnShow(const std::string& launcherTipConfig, std::shared_ptr<platform::UIPackage> package);

  void OnAudioBtnClick();
  void OnServerBtnClick();
  void OnFixBtnClick();

  void Dispose() override;

  std::shared_ptr<platform::UIPackage> uiPackage;
  platform::GButton* audioBtn = nullptr;
  platform::GButton* serverBtn = nullptr;
  platform::GButton* fixBtn = nullptr;
  platform::Handle<PlayAudioSource> allAudio;
  platform::Handle<PlayAudioSource> logoAudio;
  bool curIsPlay = false;
  float buttonPadding = 10;

 protected:
  void ConstructFromResource() override;

 private:
  // The decimal integer before the first '#'; false when absent, empty or not a number.
  bool ReadStoredInt(const std::string& key, int* out);
  void KeepOnTop();

  platform::GGroup* wrap_ = nullptr;
  std::uint64_t updateToken_ = 0;
};
