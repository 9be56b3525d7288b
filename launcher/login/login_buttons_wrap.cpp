/*
 * Shows the login screen's button bar (music, service and repair) and applies the stored sound
 * settings to the login scene's two audio players. Show reuses a living bar or gets the UI package
 * and lets OnShow create one, fill in its titles and add it to the UI root. The settings live in
 * PlayerPrefs, where clicks on the music button write them and InitAudio, SetMusic and SetSound
 * read them back. The bar holds one count on its package and one per-frame callback, both given
 * back in Dispose. The scene's audio objects must exist before the bar is built, because they are
 * looked up only once.
 */
#include "launcher/login/login_buttons_wrap.h"

#include <algorithm>
#include <charconv>

#include "audio/runtime/audio_manager.h"
#include "foundation/player_prefs.h"
#include "foundation/time_kit.h"
#include "launcher/screens/launcher_alert.h"
#include "launcher/utils/launcher_utils.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/base/text.h"
#include "platform/media/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/ui_controller.h"
#include "platform/ui/ui_package.h"
#include "platform/ui/ui_root.h"
#include "platform/ui/ui_widgets.h"
#include "sdk/sdk_manager.h"

namespace {

// The static reference is weak, so it does not keep the bar alive; Instance also treats a disposed
// bar as gone.
std::weak_ptr<LoginButtonsWrap>& InstanceRef() {
  static std::weak_ptr<LoginButtonsWrap> instance;
  return instance;
}

// Name of the scene object that carries the current channel's logo; the first matching check wins,
// and logo_qel serves the rest.
std::string LogoName() {
  if (LauncherUtils::IsDessa()) return "logo_qorra";
  if (LauncherUtils::IsSelta()) return "logo_selta";
  if (LauncherUtils::IsFenmar()) return "logo_fenmar";
  if (LauncherUtils::IsHarlune()) return "logo_ZR";
  if (LauncherUtils::IsZQ_Spare()) return "logo_zq_spare";
  if (LauncherUtils::IsUmbral()) return "logo_umbral";
  if (LauncherUtils::IsMirvon()) return "logo_mirvon";
  if (LauncherUtils::IsTarsel()) return "logo_tarsel";
  return "logo_qel";
}

PlayAudioSource* PlayerOf(platform::SceneObject* obj) {
  return obj ? obj->GetComponent<PlayAudioSource>() : nullptr;
}

// Looks among the direct children first and then deeper; the result is null when the name is not
// found, which callers check.
platform::GButton* ButtonNamed(const platform::GComponent& c, const std::string& name) {
  platform::GObject* o = c.GetChild(name);
  if (o == nullptr) o = c.FindDescendant(name);
  return o ? o->asButton() : nullptr;
}

void EnableSource(const platform::Handle<platform::AudioSource>& src) {
  if (platform::AudioSource* s = src.Get(); s != nullptr && !s->enabled()) s->SetEnabled(true);
}

void SetSourceVolume(const platform::Handle<platform::AudioSource>& src, float v) {
  if (platform::AudioSource* s = src.Get()) s->SetVolume(v);
}

// Empty pieces are kept so that column numbers stay right: "a", tab, tab, "b" gives three cells,
// the middle one empty. Even an empty text gives one cell, so SetLanguage can read cells[0]
// without a check.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(sep, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

LoginButtonsWrap* LoginButtonsWrap::Instance() {
  auto p = InstanceRef().lock();
  return (p && !p->isDisposed()) ? p.get() : nullptr;
}

LoginButtonsWrap::LoginButtonsWrap() = default;
LoginButtonsWrap::~LoginButtonsWrap() {
  // Covers a bar destroyed without Dispose; token 0 means that no callback is registered.
  if (updateToken_ != 0) platform::Stage::onUpdate().Remove(updateToken_);
}

void LoginButtonsWrap::Show(const std::string& launcherTipConfig, int languageId) {
  LanguageId = languageId;
  if (LoginButtonsWrap* bar = Instance()) {
    // The player may have changed the settings since the bar was built, so they are applied again.
    bar->InitAudio();
    return;
  }
  // Must be registered before the package creates "Main"; otherwise the object would not be a
  // LoginButtonsWrap and the cast in OnShow would fail.
  platform::UIObjectFactory::SetPackageItemExtension(URL, [] {
    auto bar = std::make_shared<LoginButtonsWrap>();
    bar->buttonPadding = 10;
    return std::shared_ptr<platform::GComponent>(bar);
  });
  if (auto package = platform::UIPackage::GetByName("ruchanganniu")) {
    OnShow(launcherTipConfig, package);
    return;
  }
  // The text table is captured by value because the load may finish after the caller's string is
  // gone.
  LauncherUtils::LoadUIPackage(
      "UIViews/ruchanganniu",
      Core::CallBack<LauncherUtils::UIPackagePtr, LauncherUtils::BundlePtr>::Lambda(
          [launcherTipConfig](LauncherUtils::UIPackagePtr package, LauncherUtils::BundlePtr) {
            if (package) OnShow(launcherTipConfig, package);
          }));
}

void LoginButtonsWrap::Close() {
  // The locked pointer keeps the bar alive while it is taken off its parent and disposed; with the
  // reference already cleared, Instance returns null meanwhile.
  auto bar = InstanceRef().lock();
  InstanceRef().reset();
  if (!bar) return;
  bar->RemoveFromParent();
  bar->Dispose();
}

void LoginButtonsWrap::ShowServerBtn(bool isVisible) {
  if (LoginButtonsWrap* bar = Instance(); bar != nullptr && bar->serverBtn != nullptr)
    bar->serverBtn->SetVisible(isVisible);
}

void LoginButtonsWrap::OnShow(const std::string& launcherTipConfig,
                              std::shared_ptr<platform::UIPackage> package) {
  if (!package) return;
  package->count += 1;
  // The count taken above belongs to the bar once uiPackage is set, and Dispose gives it back. If
  // creation fails there is no bar to do so, so it is returned here.
  auto bar = std::dynamic_pointer_cast<LoginButtonsWrap>(package->CreateObject("Main"));
  if (!bar) {
    package->count -= 1;
    return;
  }
  InstanceRef() = bar;
  bar->MakeFullScreen();
  bar->uiPackage = package;
  std::weak_ptr<LoginButtonsWrap> weak = bar;
  // The bar joins the root only after its titles and layout are set, so it is not seen half
  // filled. SetLanguage runs the callback before it returns, while the local pointer still owns
  // the bar.
  bar->SetLanguage(launcherTipConfig, Core::CallBack<>::Lambda([weak] {
    auto self = weak.lock();
    if (!self || self->isDisposed()) return;
    platform::GRoot::inst().AddChild(self);
    self->MakeFullScreen();
  }));
}

void LoginButtonsWrap::ConstructFromResource() {
  GComponent::ConstructFromResource();
  if (platform::GObject* w = GetChild("wrap")) wrap_ = w->asGroup();
  audioBtn = ButtonNamed(*this, "music");
  serverBtn = ButtonNamed(*this, "service");
  fixBtn = ButtonNamed(*this, "fixBtn");
  // Handlers reach the bar weakly: a disposed bar answers no click.
  auto weakSelf = [this] { return std::weak_ptr<GObject>(shared_from_this()); };
  // Connects a button to a member function; a button absent from the layout is skipped.
  auto bind = [&](platform::GButton* b, void (LoginButtonsWrap::*fn)()) {
    if (b == nullptr) return;
    b->onClick.Add([w = weakSelf(), fn] {
      auto self = std::static_pointer_cast<LoginButtonsWrap>(w.lock());
      if (self && !self->isDisposed()) ((*self).*fn)();
    });
  };
  bind(audioBtn, &LoginButtonsWrap::OnAudioBtnClick);
  bind(serverBtn, &LoginButtonsWrap::OnServerBtnClick);
  bind(fixBtn, &LoginButtonsWrap::OnFixBtnClick);
  // Hidden here, before SetLanguage runs, so that the layout leaves the button out.
  if (serverBtn != nullptr && LauncherUtils::IsTarsel()) serverBtn->SetVisible(false);
  const auto plat = platform::App::platform();
  if (fixBtn != nullptr && plat != platform::RuntimePlatform::Android &&
      plat != platform::RuntimePlatform::IPhonePlayer)
    fixBtn->SetVisible(false);

  // Moves the group left by the safe area's left inset: with an inset of 44, x 1200 becomes 1156.
  if (wrap_ != nullptr) wrap_->SetXY(wrap_->x() - platform::Stage::safeArea().x, wrap_->y());

  // If either player is missing, InitAudio, SetMusic and SetSound return without doing anything.
  allAudio = PlayerOf(platform::Engine::Find("vdr_login_all"));
  platform::SceneObject* logo = platform::Engine::Find(LogoName());
  logoAudio = PlayerOf(logo ? logo->FindChild("logo") : nullptr);

  std::weak_ptr<GObject> w = weakSelf();
  updateToken_ = platform::Stage::onUpdate().Add([w] {
    auto self = std::static_pointer_cast<LoginButtonsWrap>(w.lock());
    if (self && !self->isDisposed()) self->KeepOnTop();
  });
  InitAudio();
}

// Runs every frame, because screens added to the root later would otherwise cover the bar. The
// index is only written when it is not already the last one.
void LoginButtonsWrap::KeepOnTop() {
  platform::GComponent& root = platform::GRoot::inst();
  if (parent() != &root) return;
  const int last = root.numChildren() - 1;
  if (root.GetChildIndex(this) != last) root.SetChildIndex(this, last);
}

void LoginButtonsWrap::Set(const std::string& key, const std::string& value) {
  Core::PlayerPrefs::SetString(key, value);
  // Saved at once, so the choice does not depend on a later save.
  Core::PlayerPrefs::Save();
}

std::string LoginButtonsWrap::Get(const std::string& key, const std::string& defaultValue) {
  return Core::PlayerPrefs::GetString(key, defaultValue);
}

// Reads the number before the first '#', the rest being a time stamp: "1#25" gives 1 and "10"
// gives 10. Empty text, "#25", "1x" and numbers too large for an int return false. Use *out only
// after true, since "1x" still writes 1 to it.
bool LoginButtonsWrap::ReadStoredInt(const std::string& key, int* out) {
  const std::string text = Get(key, "");
  if (text.empty()) return false;
  const std::string head = text.substr(0, text.find('#'));
  const char* end = head.data() + head.size();
  auto [ptr, ec] = std::from_chars(head.data(), end, *out);
  return ec == std::errc() && ptr == end && !head.empty();
}

// A missing or unreadable entry counts as on, so a first start has sound; otherwise only 1 means
// on.
bool LoginButtonsWrap::GetSettingIsOpen(const std::string& type) {
  int v = 0;
  if (!ReadStoredInt(std::string(GAME_SETTING) + type + BTN, &v)) return true;
  return v == 1;
}

int LoginButtonsWrap::GetSettingValue(const std::string& type, const std::string& comp) {
  int v = 0;
  if (!ReadStoredInt(std::string(GAME_SETTING) + type + comp, &v)) return GetDefaultValue(comp);
  return v;
}

// Used when nothing valid is stored: switch on, slider at 10, which SetMusic and SetSound turn
// into full volume.
int LoginButtonsWrap::GetDefaultValue(const std::string& comp) {
  if (comp == BTN) return 1;
  if (comp == SLIDER) return 10;
  return 0;
}

int LoginButtonsWrap::GetSliderMaxValue(const std::string& type) {
  return (type == MUSIC || type == SOUND_EFFECT) ? 10 : 1;
}

// Brings button and players in line with the stored settings, without fading. The button shows its
// off state (index 1) only when music and sound are both off.
void LoginButtonsWrap::InitAudio() {
  PlayAudioSource* all = allAudio.Get();
  PlayAudioSource* logo = logoAudio.Get();
  if (all == nullptr || logo == nullptr) return;
  const bool music = GetSettingIsOpen(MUSIC);
  const bool sound = GetSettingIsOpen(SOUND_EFFECT);
  if (audioBtn != nullptr)
    if (platform::Controller* c1 = audioBtn->GetController("c1"))
      c1->SetSelectedIndex(!music && !sound ? 1 : 0);
  SetMusic(false, music);
  SetSound(false, sound);
  // Stopped last, so that a coroutine still running on a player cannot change the volumes just
  // set.
  if (PlayAudioSource* p = allAudio.Get()) p->StopAllCoroutines();
  if (PlayAudioSource* p = logoAudio.Get()) p->StopAllCoroutines();
}

// Switches the music of both players. The slider's 0 to 10 becomes 0 to 1 for the audio sources
// and 0 to 100 for AudioManager: 7 gives 0.7 and 70. With fade the player's own SetMusicVolume is
// used, otherwise the source is set directly.
void LoginButtonsWrap::SetMusic(bool fade, bool isPlay) {
  PlayAudioSource* players[2] = {allAudio.Get(), logoAudio.Get()};
  if (players[0] == nullptr || players[1] == nullptr) return;
  if (isPlay) {
    for (PlayAudioSource* p : players) EnableSource(p->musicsource);
    // A slider above its maximum would give a volume above 1.
    const float v = std::clamp(GetSettingValue(MUSIC, SLIDER) / 10.0f, 0.0f, 1.0f);
    // The login screen can be up before the game's audio is initialised, so AudioManager is called
    // only once it is ready.
    if (AudioInitSettings::Initialized) {
      AudioManager::SetMusicEnabled(true);
      AudioManager::SetMusicVolume(v * 100);
    }
    for (PlayAudioSource* p : players) {
      if (fade) p->SetMusicVolume(v);
      else SetSourceVolume(p->musicsource, v);
    }
  } else {
    if (AudioInitSettings::Initialized) AudioManager::SetMusicEnabled(false);
    // Turning off only takes the volume to 0; the sources stay enabled.
    for (PlayAudioSource* p : players) {
      if (fade) p->SetMusicVolume(0);
      else SetSourceVolume(p->musicsource, 0);
    }
  }
}

// Does for the effect sources what SetMusic does for music, with the effects' own switch and
// slider.
void LoginButtonsWrap::SetSound(bool fade, bool isPlay) {
  PlayAudioSource* players[2] = {allAudio.Get(), logoAudio.Get()};
  if (players[0] == nullptr || players[1] == nullptr) return;
  if (isPlay) {
    for (PlayAudioSource* p : players) EnableSource(p->sfxsource);
    const float v = std::clamp(GetSettingValue(SOUND_EFFECT, SLIDER) / 10.0f, 0.0f, 1.0f);
    if (AudioInitSettings::Initialized) {
      AudioManager::SetSoundEnabled(true);
      AudioManager::SetSoundVolume(v * 100);
    }
    for (PlayAudioSource* p : players) {
      if (fade) p->SetSoundVolume(v);
      else SetSourceVolume(p->sfxsource, v);
    }
  } else {
    if (AudioInitSettings::Initialized) AudioManager::SetSoundEnabled(false);
    for (PlayAudioSource* p : players) {
      if (fade) p->SetSoundVolume(0);
      else SetSourceVolume(p->sfxsource, 0);
    }
  }
}

// One button switches music and effects together. If only one of them was on, the button shows
// index 0, so the first click turns both off.
void LoginButtonsWrap::OnAudioBtnClick() {
  platform::Controller* c1 = audioBtn ? audioBtn->GetController("c1") : nullptr;
  if (c1 == nullptr) return;
  if (c1->selectedIndex() == 1) {
    c1->SetSelectedIndex(0);
    curIsPlay = true;
  } else {
    c1->SetSelectedIndex(1);
    curIsPlay = false;
  }
  SetPersistentData();
  SetMusic(true, curIsPlay);
  SetSound(true, curIsPlay);
}

// Stores the state as 1 or 0, then '#' and the current Unix time, the form ReadStoredInt takes
// apart. Both switches get the same text.
void LoginButtonsWrap::SetPersistentData() {
  const std::string text =
      std::string(curIsPlay ? "1" : "0") + "#" + std::to_string(Core::TimeKit::GetNowUnixTime());
  Set(std::string(GAME_SETTING) + MUSIC + BTN, text);
  Set(std::string(GAME_SETTING) + SOUND_EFFECT + BTN, text);
}

// Places each button to the left of the one before it; the first stays put and sets the row's
// position. A title wider than its button is centred on it and sticks out on both sides, so the
// gap is measured from whichever edge lies further out.
void LoginButtonsWrap::LayoutBtn(const std::vector<platform::GButton*>& buttons) {
  for (std::size_t i = 1; i < buttons.size(); ++i) {
    platform::GButton* prev = buttons[i - 1];
    platform::GButton* cur = buttons[i];
    if (prev == nullptr || cur == nullptr) continue;
    auto titleWidth = [](platform::GButton* b) {
      platform::GTextField* t = b->titleField();
      return t ? t->width() : 0.0f;
    };
    const float prevTitle = titleWidth(prev);
    // Left edge of button or title: x 500, width 60 and title 100 give min(500, 480) = 480.
    const float left = std::min(prev->x(), prev->x() + prev->width() / 2 - prevTitle / 2);
    const float title = titleWidth(cur);
    // With left 480, width 60 and padding 10, a 40 wide title gives x 410. A 100 wide title gives
    // 390, so the title ends at 470 and the gap is again 10.
    const float x = title < cur->width()
                        ? left - cur->width() - buttonPadding
                        : left - cur->width() / 2 - title / 2 - buttonPadding;
    cur->SetXY(x, cur->y());
  }
}

void LoginButtonsWrap::SetLanguage(const std::string& launcherTipConfig, Core::CallBack<> callBack) {
  const std::string language = std::to_string(LanguageId);
  auto apply = [this](const std::vector<std::string>& cells) {
    // A row with too few columns gives an empty title instead of reading past its end.
    auto cell = [&](std::size_t i) { return i < cells.size() ? cells[i] : std::string(); };
    if (audioBtn != nullptr) audioBtn->SetTitle(cell(4));
    if (serverBtn != nullptr) serverBtn->SetTitle(cell(5));
    if (fixBtn != nullptr) fixBtn->SetTitle(cell(6));
  };
  const auto lines = text::SplitLines(launcherTipConfig, text::EmptyLines::Keep);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto cells = Split(lines[i], '\t');
    // The first row serves as the fallback: its titles stay when no row starts with the language
    // number.
    if (i == 0) apply(cells);
    if (cells[0] == language) {
      apply(cells);
      break;
    }
  }
  // Laid out after the titles are set, because the positions depend on their widths. A hidden
  // service button is left out so that it leaves no gap; fixBtn comes last, so no other button is
  // placed relative to it.
  std::vector<platform::GButton*> buttons;
  if (audioBtn != nullptr) buttons.push_back(audioBtn);
  if (serverBtn != nullptr && serverBtn->visible()) buttons.push_back(serverBtn);
  if (fixBtn != nullptr) buttons.push_back(fixBtn);
  LayoutBtn(buttons);
  if (!callBack.IsEmpty()) callBack();
}

void LoginButtonsWrap::OnServerBtnClick() {
  auto open = [](const std::string& url) {
    if (!url.empty()) platform::App::OpenURL(url);
  };
  // With the SDK in use, customer service is opened through it, except on Umbral, which opens a
  // web page.
  if (SDKModule::SDKManager::IsUseSDK) {
    if (LauncherUtils::IsUmbral()) open(Addresses.socialPage);
    else SDKModule::SDKManager::Invoke("platform", "openCustomerService");
    return;
  }
  // The first matching channel decides. The general base address is checked before the path is
  // appended, because the joined text would never be empty and would pass the check in open.
  if (LauncherUtils::IsVossen()) open(Addresses.newsPage);
  else if (LauncherUtils::IsZQ()) open(Addresses.zqSupport);
  else if (LauncherUtils::IsWx()) open(Addresses.wxInvitation);
  else if (LauncherUtils::IsWxWeb()) open(Addresses.wxWebSupport);
  else if (!Addresses.supportBase.empty()) open(Addresses.supportBase + "/search/choose-form?gid=408");
}

void LoginButtonsWrap::OnFixBtnClick() {
  LauncherAlert::ShowAlert(LauncherAlert::AlertID::TIPS_8, Core::CallBack<int>::Lambda([](int button) {
                             // Only button 1 confirms; any other answer leaves the downloads
                             // alone. The cache is cleared before quitting, as nothing can be
                             // relied on to run afterwards.
                             if (button != 1) return;
                             LauncherUtils::ClearHotFixCache();
                             LauncherUtils::Quit();
                           }));
}

void LoginButtonsWrap::Dispose() {
  // A second call must not lower the package's count again.
  if (isDisposed()) return;
  if (updateToken_ != 0) {
    platform::Stage::onUpdate().Remove(updateToken_);
    // Zeroed so that the destructor does not remove the callback a second time.
    updateToken_ = 0;
  }
  // Cleared only if it still refers to this bar, so a newer bar stays reachable.
  if (auto self = InstanceRef().lock(); self.get() == this) InstanceRef().reset();
  if (uiPackage) {
    uiPackage->count -= 1;
    // The last user unloads the bundle and removes the package; with a count above zero, others
    // still need both. The bundle goes first, while the package that gives access to it is still
    // registered.
    if (uiPackage->count <= 0) {
      if (const auto& bundle = uiPackage->assetBundle()) bundle->Unload(false);
      platform::UIPackage::RemovePackage(uiPackage->id());
    }
    uiPackage.reset();
  }
  GComponent::Dispose();
}
