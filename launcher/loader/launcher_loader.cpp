/*
 * Drives the launcher from engine start to the running game. Awake sets up logging, paths and
 * resources, then loads shaders, tips and fonts through a combiner whose completion opens the
 * loading screen. Meanwhile Update starts the SDK, shows the login scene and counts down the logo
 * animation, after which CheckSDKInit waits for the ready flag. From there the updater runs, or is
 * skipped, and OnUpdateCompleted hands over to the game code. The stages are tied together by
 * member flags and by handles that may turn null, so they are checked at each use.
 */
#include "launcher/loader/launcher_loader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "foundation/async_combiner.h"
#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/player_prefs.h"
#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "launcher/handover/hand_over.h"
#include "launcher/handover/payload_trust.h"
#include "launcher/loader/login_animation.h"
#include "launcher/login/login_buttons_wrap.h"
#include "launcher/updater/launcher_updater.h"
#include "launcher/screens/launcher_alert.h"
#include "launcher/screens/launcher_ui.h"
#include "launcher/sdk_hooks/sdk_bi_event.h"
#include "launcher/sdk_hooks/sdk_crash_report_hander.h"
#include "launcher/sdk_hooks/sdk_default_hander.h"
#include "launcher/sdk_hooks/sdk_report_name.h"
#include "launcher/utils/launcher_utils.h"
#include "audio/components/play_audio_source.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/assets.h"
#include "platform/engine/engine.h"
#include "platform/engine/render_settings.h"
#include "platform/assets/scene_loader.h"
#include "platform/engine/scene_object.h"
#include "platform/base/time.h"
#include "platform/ui/ui_font.h"
#include "platform/ui/ui_package.h"
#include "platform/ui/ui_root.h"
#include "resources/archive/bundle_system.h"
#include "resources/fonts/cjk_font_support.h"
#include "resources/manager/resource_manager.h"
#include "resources/shaders/shaders.h"
#include "sdk/sdk_manager.h"
#include "render/fps.h"
#include "sdk/sdk_tools.h"

namespace {

using Core::Logger;
using Report = SDKReportName;

// The name of a file in the persistent data folder; its presence changes the log filter in
// Initialization.
constexpr const char* kFullLogMarker = "e3a19c05d7f26b48a0c9e1d4f7b3a852";

// Plain decimal with an optional sign, nothing around it.
std::optional<int> ParseInt(const std::string& s) {
  int v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars accepts a minus sign but not a plus, so the plus is skipped by hand: "+7" gives 7.
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  // Requiring p == e rejects trailing text such as "12a". Empty input, a lone sign and values
  // outside the int range also give no result.
  if (ec != std::errc() || p != e || b == e) return std::nullopt;
  return v;
}

// One row of the logo table: a test for the running variant, and what to load when it passes.
// kvkAllowed says whether the logo has a counterpart in the kvk bundle.
struct LogoChoice {
  bool (*test)();
  const char* name;
  const char* path;
  bool kvkAllowed;
  const char* clip;  // null: none measured
};

// Gives the last table row a test that passes, so the search in ShowLogin finds a logo for every
// variant.
bool Always() { return true; }

// The first row whose test passes wins, so the row with Always must stay last. ShowLogin also
// recognises the default logo by that last position, which makes appending a row after it a change
// of default.
const LogoChoice kLogos[] = {
    {&LauncherUtils::IsDessa, "logo_qorra", "Scenes/vdr_login_logo_qorra/logo_qorra", true,
     "vdr_login_logo_qorra_ani"},
    {&LauncherUtils::IsSelta, "logo_selta", "Scenes/vdr_login_logo_selta/logo_selta", true,
     "vdr_login_logo_selta_ani"},
    {&LauncherUtils::IsFenmar, "logo_fenmar", "Scenes/vdr_login_logo_fenmar/logo_fenmar", true,
     "vdr_login_logo_fenmar_ani"},
    {&LauncherUtils::IsHarlune, "logo_ZR", "Scenes/vdr_login_logo_ZR/logo_ZR", false,
     "vdr_login_logo_ZR_ani"},
    {&LauncherUtils::IsZQ_Spare, "logo_zq_spare", "Scenes/vdr_login_logo_zq_spare/logo_zq_spare",
     false, nullptr},
    {&LauncherUtils::IsUmbral, "logo_umbral", "Scenes/vdr_login_logo_umbral/logo_umbral", false,
     nullptr},
    {&LauncherUtils::IsMirvon, "logo_mirvon", "Scenes/vdr_login_logo_mirvon/logo_mirvon", false,
     nullptr},
    {&LauncherUtils::IsTarsel, "logo_tarsel", "Scenes/vdr_login_logo_tarsel/logo_tarsel", false,
     nullptr},
    {&Always, "logo_qel", "Scenes/vdr_login_logo_qel/logo_qel", true, "vdr_login_logo_qel_ani"},
};

// Accepts null, and tolerates a component with only one of its two sources set.
void DisableSources(PlayAudioSource* p) {
  if (!p) return;
  if (p->sfxsource) p->sfxsource->SetEnabled(false);
  if (p->musicsource) p->musicsource->SetEnabled(false);
}

}  // namespace

// The temporary shared pointer is gone when this returns, so the raw pointer is valid only while
// another owner keeps the screen alive. Callers fetch it again for each use and check for null, as
// the screen is created asynchronously.
LauncherUI* LauncherLoader::ui() const { return ui_.lock().get(); }

void LauncherLoader::Awake() {
  using platform::EngineLog;
  EngineLog::SetLogEnabled(IsEnableLog);
  EngineLog::SetFilterLogType(LogType);
  // The core logger's three sinks are connected before the other set-up steps, so that what those
  // steps log reaches the engine log.
  Logger::OnLog = Logger::Sink([](const std::string& m) { EngineLog::Info(m); });
  Logger::OnLogWarn = Logger::Sink([](const std::string& m) { EngineLog::Warning(m); });
  Logger::OnLogError = Logger::Sink([](const std::string& m) { EngineLog::Error(m); });

  platform::Time::SetTargetFrameRate(60);
  platform::App::SetBackgroundLoadingPriority(platform::ThreadPriority::High);
  platform::App::SetSleepTimeout(platform::kSleepTimeoutNeverSleep);
  platform::RenderSettings::SetFog(false);
  Core::ThreadHelper::Init();
  SubmitSDKReport(Report::ON_ENGINE_AWAKE);
  if (IsShowFPS) platform::SceneObject::Create("FPS")->AddComponent<Core::FPS>();

  Initialization();
  SubmitSDKReport(Report::ON_APP_SETTING_OK);

  // The trailing slash matters to the prefix test in PayloadTrust::Read: a sibling folder such as
  // "GameRes2" does not match.
  Core::ResourceManager::UPDATE_PATH = platform::App::persistentDataPath() + "/GameRes/";
  LauncherUtils::ClearCache();
  SubmitSDKReport(Report::ON_CLEAN_CACHE_OK);
  // With the SDK in use, the crash handler is started from OnSdkReady instead.
  if (!IsUseSDK) SDKCrashReportHander::Init();

  platform::GRoot::inst().batching = true;
  platform::UIContentScaler::SetContentScaleFactor(1280, 720,
                                                   platform::ScreenMatchMode::MatchWidthOrHeight);

  SubmitSDKReport(Report::ON_PERMISSION_REQUEST_BEGIN);
  SubmitSDKReport(Report::ON_PERMISSION_REQUEST_OK);
  try {
    Core::BundleSystem::Initialize();
  } catch (const std::exception& e) {
    // A damaged package is left out of the lookups; the start-up goes on with what remains.
    Logger::LogError(std::string("BundleSystem.Initialize: ") + e.what());
  }
  SubmitSDKReport(Report::ON_BUNDLE_SYSTEM_OK);

  // The lookup goes through Core::Shaders at the time of each call, so a shader bundle set later
  // is still found.
  platform::ui::ShaderConfig::Get = [](const std::string& name) { return Core::Shaders::GetShader(name); };
  // With automatic unloading off, LoadLauncherUI unloads the bundle of its package itself.
  platform::UIConfig::autoUnloadBundles = false;
  platform::UIConfig::linkColor = platform::UIColor{160, 223, 104, 255};
  platform::ui::FontManager::Clear();

  // Resources must be initialized before OnPlatformInitialized, which starts the first loads.
  Core::ResourceManager::Initialize(IsUseAssetBundle);
  OnPlatformInitialized();
}

void LauncherLoader::Initialization() {
  SDKModule::SDKTools::reviewOpGameId = "1774";
  // Fixed identifiers stand in when no SDK supplies them. With the SDK, Update holds the login
  // scene back until GetOpId is no longer empty.
  if (!IsUseSDK) {
    SDKModule::SDKTools::gameId = "408";
    SDKModule::SDKTools::opId = "2150";
    SDKModule::SDKTools::opGameId = "1689";
  }
  platform::App::SetVSyncCount(0);  // the target frame rate governs
  // A stored choice wins over the system language: "40" gives 40, while an absent or non-numeric
  // entry falls back to the system.
  const auto stored = ParseInt(Core::PlayerPrefs::GetString("USING_LANGUAGE", ""));
  languageId_ = stored ? *stored : platform::App::systemLanguage();

  using platform::ScreenOrientation;
  platform::App::SetAutorotateTo(ScreenOrientation::LandscapeLeft, true);
  platform::App::SetAutorotateTo(ScreenOrientation::LandscapeRight, true);
  platform::App::SetAutorotateTo(ScreenOrientation::Portrait, false);
  platform::App::SetAutorotateTo(ScreenOrientation::PortraitUpsideDown, false);
  const auto o = platform::App::orientation();
  // A start in another orientation is first forced to landscape; auto-rotation then takes over
  // between the two landscape sides enabled above.
  if (o != ScreenOrientation::LandscapeLeft && o != ScreenOrientation::LandscapeRight) {
    platform::App::SetOrientation(ScreenOrientation::LandscapeLeft);
    platform::App::SetOrientation(ScreenOrientation::AutoRotation);
  }
  const std::string appData = platform::App::persistentDataPath();
  std::error_code ec;
  // The error code makes a failed lookup count as an absent marker instead of throwing. This must
  // run after Awake has set the configured filter, since it replaces it.
  if (!appData.empty() && std::filesystem::exists(appData + "/" + kFullLogMarker, ec)) {
    platform::EngineLog::SetFilterLogType(platform::LogType::Log);
  }
  // Prints the configured LogType, even when the marker file has just changed the active filter.
  Logger::Log("热更目录" + std::string(platform::LogTypeName(LogType)) + "：" + appData + "\n" +
              platform::App::currentDirectory());
}

// Starts the loads that must end before the loading screen can be built. Each BeginAsync needs
// exactly one OnFinish, on failure too, or OnFontLoadCompleted would not be reached.
void LauncherLoader::OnPlatformInitialized() {
  Logger::Log("OnPlatformInitialized");
  // Held in a member because the callbacks below keep a reference to the combiner and may run
  // after this method has returned.
  comber_ = std::make_unique<Core::AsyncCombiner>(
      Core::CallBack<>::Bind(platform::Handle<LauncherLoader>(this), &LauncherLoader::OnFontLoadCompleted));
  Core::AsyncCombiner& comber = *comber_;
  Core::CJKFontSupport::IsUseAssetBundle = [] { return Core::ResourceManager::IsUseAssetBundle; };
  // Font support gets its streams through this hook, so fonts take the same route through the
  // resource manager as other assets.
  Core::CJKFontSupport::LoadAssetStream = [](const std::string& url,
                                             const Core::CJKFontSupport::StreamCallback& cb,
                                             bool encrypted) {
    Core::ResourceManager::LoadAssetStream(
        url, Core::CallBack<std::shared_ptr<platform::Stream>>::Lambda(
                 [cb](std::shared_ptr<platform::Stream> s) { cb(std::move(s)); }),
        encrypted);
  };
  if (IsUseAssetBundle) {
    comber.BeginAsync();
    // Shared by the normal callback and the exception path, so both set the shaders and close the
    // step. A null bundle is accepted.
    auto done = [&comber](std::shared_ptr<platform::AssetBundle> b) {
      Core::Shaders::SetShaders(std::move(b));
      comber.OnFinish();
    };
    try {
      Core::ResourceManager::LoadBundleUnsafe(
          "allshaders", Core::CallBack<std::shared_ptr<platform::AssetBundle>>::Lambda(this, done), true);
    } catch (const std::exception& e) {
      // A missing shader bundle is the same as one the engine cannot load: the lookup goes on
      // without it.
      Logger::LogWarning(std::string("allshaders: ") + e.what());
      done(nullptr);
    }
  }
  // Registered before the load starts, so a callback that runs at once still has an open step to
  // finish.
  comber.BeginAsync();
  LauncherUtils::LoadTextAsset(
      "Config/LauncherTipConfig",
      Core::CallBack<std::shared_ptr<platform::TextAsset>>::Lambda(
          this, [this, &comber](std::shared_ptr<platform::TextAsset> t) {
            // An absent tip file becomes an empty text, and the start-up continues.
            launcherTipConfig_ = t ? t->text() : std::string();
            // The bold font's bundle decides which set is used. The fonts are set up before this
            // step's OnFinish, so whatever they add to the combiner is added while it is still
            // pending.
            if (LauncherUtils::CheckAssetBundle("Fonts/NotoSansCJKsc-Bold", true)) {
              InitGameFont(comber);
            } else {
              InitDefaultFont(comber);
            }
            comber.OnFinish();
          }));
  // Comes last, after the steps above have been registered.
  comber.ReadyAsync();
}

// Sets up the mapping and the regular fonts. An exception skips the fonts after the failing one
// but does not stop the start-up.
void LauncherLoader::InitDefaultFont(Core::AsyncCombiner& comber) {
  using Core::CJKFontSupport;
  using T = FontSupport::Type;
  using S = platform::FontStyle;
  platform::UIConfig::defaultFont = "NotoSansCJKsc-Regular";
  try {
    CJKFontSupport::SetupFontMapping("NotoSansCJKsc-Mapping", comber);
    CJKFontSupport::SetupFont("NotoSansCJKsc-Regular", T::Default, S::Normal, comber);
    CJKFontSupport::SetupFont("NotoSansThai-Regular", T::Thai, S::Normal, comber);
    CJKFontSupport::SetupFont("NotoSansArabic-Regular", T::Arabic, S::Normal, comber);
    CJKFontSupport::SetupFont("Arial-Regular", T::Default, S::Normal, comber);
  } catch (const std::exception& e) {
    Logger::LogError(std::string("InitDefaultFont: ") + e.what());
  }
}

void LauncherLoader::InitGameFont(Core::AsyncCombiner& comber) {
  using Core::CJKFontSupport;
  using T = FontSupport::Type;
  using S = platform::FontStyle;
  // The bold faces are added to the regular ones, not used in their place. A failure in the
  // regular set is caught inside this call, so the bold set is still tried.
  InitDefaultFont(comber);
  try {
    CJKFontSupport::SetupFont("NotoSansCJKsc-Bold", T::Default, S::Bold, comber);
    CJKFontSupport::SetupFont("NotoSansThai-Bold", T::Thai, S::Bold, comber);
    CJKFontSupport::SetupFont("NotoSansArabic-Bold", T::Arabic, S::Bold, comber);
    CJKFontSupport::SetupFont("Arial-Bold", T::Default, S::Bold, comber);
    // Reached only when all four bold set-up calls returned without throwing. The game receives
    // this flag in its parameter list.
    isFontInit_ = true;
  } catch (const std::exception& e) {
    Logger::LogError(std::string("InitGameFont: ") + e.what());
  }
}

void LauncherLoader::OnFontLoadCompleted() {
  Logger::Log("OnFontLoadCompleted");
  // Without the SDK the login scene starts here; with it, Update starts it once the operator
  // identifier is known. The flag prevents a second start.
  if (!IsUseSDK && !isShowLogin_) ShowLogin(Core::CallBack<>());
  LoadLauncherUI();
}

void LauncherLoader::LoadLauncherUI() {
  // The extensions must be registered before CreateObject runs, or the object built for "Main"
  // would not be a LauncherUI and the cast below would give null.
  platform::UIObjectFactory::SetPackageItemExtension<LauncherUI>(LauncherUI::URL);
  platform::UIObjectFactory::SetPackageItemExtension<LauncherAlert>(LauncherAlert::URL);
  LauncherUtils::LoadUIPackage(
      "UIViews/duqu_qidong",
      Core::CallBack<LauncherUtils::UIPackagePtr, LauncherUtils::BundlePtr>::Lambda(
          this, [this](LauncherUtils::UIPackagePtr pkg, LauncherUtils::BundlePtr bundle) {
            LauncherAlert::languageId = languageId_;
            SubmitSDKReport(Report::ON_LOAD_FIRET_UI_OK);
            if (!pkg) {
              Logger::LogError("UIViews/duqu_qidong: no package");
              return;
            }
            // The cast also passes a null object through, so one check covers both a failed
            // creation and a wrong type.
            auto obj = std::dynamic_pointer_cast<LauncherUI>(pkg->CreateObject("Main"));
            if (!obj) {
              Logger::LogError("UIViews/duqu_qidong: no loading screen");
              return;
            }
            obj->uiPackage = pkg;
            uiPackage_ = pkg;
            // Only a weak reference is kept here; the object is handed to the UI root below.
            ui_ = obj;
            obj->MakeFullScreen();
            platform::GRoot::inst().AddChild(obj);
            // Update makes the same call when the logo ends. If the screen arrives after that
            // moment, this call is the one that shows the tips.
            obj->ShowLoading(launcherTipConfig_, languageId_);
            if (bundle) bundle->Unload(false);
            SubmitSDKReport(Report::ON_CREATE_UI_OK);
          }));
}

void LauncherLoader::Start() {
  SubmitSDKReport(Report::ON_BEGIN_START);
  if (!IsUseSDK) {
    Logger::LogWarning("LauncherLoader Start And NoSDK");
    // No ready callback arrives without the SDK, so the flag is set here; otherwise CheckSDKInit
    // would wait without end.
    isSdkInit_ = true;
  }
}

// Holds three independent steps, each behind its own flag or handle: showing the login scene,
// starting the SDK and counting down the logo.
void LauncherLoader::Update() {
  if (IsUseSDK && !isShowLogin_ && !SDKModule::SDKTools::GetOpId().empty()) {
    ShowLogin(Core::CallBack<>());
  }
  // The SDK starts once, in the first frame after the engine's splash screen has finished.
  if (platform::App::splashScreenFinished() && !isSdkIniting_) {
    isSdkIniting_ = true;
    Logger::LogWarning("LauncherLoader :  SDKManager  StartInitSDK~~~");
    // Stays null without the SDK; InitSDK is called in both cases.
    OmnigateV4::CallBackManagerPtr handler;
    if (IsUseSDK) {
      handler = std::make_shared<SDKDefaultHander>(
          true, Core::CallBack<>::Bind(platform::Handle<LauncherLoader>(this), &LauncherLoader::OnSdkReady));
    }
    SDKModule::SDKManager::InitSDK(IsUseSDK, handler);
    SubmitSDKReport(Report::ON_SDK_INIT_MANAGER_OK);
  }
  if (logoAnimation_ && animationTime_ <= 0) {
    // Clearing the handle keeps this branch from running again in the next frame and starting a
    // second CheckSDKInit.
    logoAnimation_ = nullptr;
    if (LauncherUI* u = ui()) u->ShowLoading(launcherTipConfig_, languageId_);
    StartCoroutine(CheckSDKInit());
  } else if (animationTime_ > 0) {
    // Counts nominal frames and not measured time: at a target of 60, a clip of 2 seconds takes
    // about 120 frames, and longer in real time if frames are slow. A target of zero or less
    // counts as 60, which avoids a division by zero.
    animationTime_ -= 1.0f / static_cast<float>(platform::Time::targetFrameRate() > 0
                                                    ? platform::Time::targetFrameRate()
                                                    : 60);
  }
}

// Drives the shared managers once per frame, timers first and resources last.
void LauncherLoader::LateUpdate() {
  Core::TimerManager::Update();
  Core::ThreadHelper::Update();
  Core::ResourceManager::Update();
}

void LauncherLoader::OnSdkReady() {
  // Releases the wait in CheckSDKInit, if the logo has already ended; otherwise that wait passes
  // at once later.
  isSdkInit_ = true;
  SDKModule::SDKManager::IsSDKInitialized = true;
  Logger::LogWarning("LauncherLoader :  SDKInitFinish~~~");
  SubmitSDKReport(Report::ON_SDK_INIT_SUCCESS_CALL);
  SDKModule::SDKManager::Invoke("advert", "track", nlohmann::ordered_json{{"event_id", "ad_open"}});
  SDKModule::SDKManager::Invoke("advert", "getCampaign", nlohmann::ordered_json::object());
  SDKModule::SDKManager::Invoke("mobpushsdk", "setAppForegroundHiddenNotification",
                                nlohmann::ordered_json::object());
  SDKCrashReportHander::Init();
}

void LauncherLoader::ShowLogin(Core::CallBack<> callBack) {
  Logger::LogWarning("检查opid " + SDKModule::SDKTools::GetOpId() + "    " +
                     (isSdkInit_ ? "True" : "False") + "     " + (IsUseSDK ? "True" : "False"));
  // Set before the asynchronous load begins, so Update does not start a second login scene in the
  // next frame.
  isShowLogin_ = true;
  const std::string season = Core::PlayerPrefs::GetString("CompetitionSeason", "");
  const bool login = LauncherUtils::CheckAssetBundle("Scenes/vdr_login", true);
  const bool kvk = LauncherUtils::CheckAssetBundle("Scenes/vdr_login_kvk", true);
  Logger::LogWarning(std::string("场景检查 ") + (login ? "True" : "False") + "  " + (kvk ? "True" : "False"));
  std::string scene = "Scenes/vdr_login/vdr_login_all";
  bool useKvk = false;
  // Without the full login bundle the easy scene is used, whatever the season.
  if (!login) {
    scene = "Scenes/vdr_login_easy/vdr_login_easy";
  } else if (!season.empty()) {
    // A season that is not a number counts as no season.
    const int s = ParseInt(season).value_or(0);
    Logger::LogWarning("赛季  " + std::to_string(s));
    // With the kvk bundle present, season "3" selects the kvk scene, while "5", "0" and "abc" keep
    // the normal one.
    if (s > 0 && s != 5 && kvk) {
      scene = "Scenes/vdr_login_kvk/vdr_kvk_loading";
      useKvk = true;
    }
  }
  LauncherUtils::LoadObject<platform::ObjectTemplate>(
      scene, Core::CallBack<std::shared_ptr<platform::ObjectTemplate>, LauncherUtils::BundlePtr>::Lambda(
                 this, [this, callBack, useKvk](std::shared_ptr<platform::ObjectTemplate> tpl,
                                                LauncherUtils::BundlePtr bundle) {
                   // Kept until OnDestroy; the kvk logo below is also loaded from this bundle.
                   loginScenebundle_ = bundle;
                   const LogoChoice* logo = &kLogos[0];
                   for (const auto& c : kLogos) {
                     if (c.test()) {
                       logo = &c;
                       break;
                     }
                   }
                   // Compares addresses, so it is true only for the last row of the table.
                   const bool isDefault = logo == &kLogos[std::size(kLogos) - 1];
                   std::optional<std::string> clip;
                   if (logo->clip) clip = logo->clip;
                   // Logos without a kvk counterpart keep their normal version, even in front of
                   // the kvk scene.
                   if (useKvk && logo->kvkAllowed) {
                     // Inserts before the last four characters, "_ani": "vdr_login_logo_selta_ani"
                     // becomes "vdr_login_logo_selta_kvk_ani". A clip name in the table must
                     // therefore keep that ending.
                     if (clip) clip->insert(clip->size() - 4, "_kvk");
                     auto logoTpl = LauncherUtils::LoadObjectByBundle<platform::ObjectTemplate>(
                         std::string("Scenes/vdr_login_kvk/") + logo->name + "_kvk", bundle);
                     OnLogoLoaded(logoTpl, tpl, clip, isDefault, callBack);
                     return;
                   }
                   LauncherUtils::LoadObject<platform::ObjectTemplate>(
                       logo->path,
                       Core::CallBack<std::shared_ptr<platform::ObjectTemplate>, LauncherUtils::BundlePtr>::Lambda(
                           this, [this, tpl, clip, isDefault, callBack](
                                     std::shared_ptr<platform::ObjectTemplate> logoTpl,
                                     LauncherUtils::BundlePtr logoBundle) {
                             OnLogoLoaded(logoTpl, tpl, clip, isDefault, callBack);
                             // The logo's own bundle is released only after OnLogoLoaded has built
                             // the object from its template.
                             if (logoBundle) logoBundle->Unload(false);
                           }));
                 }));
}

// Builds the logo and the login scene, sets the countdown that Update runs, and finishes the login
// step. Either template may be null; that is logged, and the buttons and the callback still
// follow.
void LauncherLoader::OnLogoLoaded(std::shared_ptr<platform::ObjectTemplate> logoTpl,
                                  std::shared_ptr<platform::ObjectTemplate> sceneTpl,
                                  std::optional<std::string> clip, bool isDefaultLogo,
                                  Core::CallBack<> callBack) {
  platform::SceneObject* logo = nullptr;
  if (logoTpl) {
    logo = platform::BuildSceneObject(logoTpl->root(), nullptr, false);
    // Both objects must outlive engine scene changes, as the start-up continues while they are on
    // screen.
    if (logo) platform::Engine::DontDestroyOnLoad(logo);
  } else {
    Logger::LogError("logo template missing");
  }
  if (sceneTpl) {
    platform::SceneObject* scene = platform::BuildSceneObject(sceneTpl->root(), nullptr, false);
    if (scene) {
      // The object gets the same name whichever scene was chosen, so a lookup by name does not
      // depend on the variant.
      scene->SetName("vdr_login_all");
      platform::Engine::DontDestroyOnLoad(scene);
    }
    if (logo) {
      logo->SetActive(true);
      platform::SceneObject* child = logo->FindChild("logo");
      LoginAnimation* anim = child ? child->GetComponent<LoginAnimation>() : nullptr;
      logoAnimation_ = platform::Handle<LoginAnimation>(anim);
      if (anim && clip) {
        // A logo without a measured clip leaves the countdown value as it was.
        if (auto len = anim->ClipLength(*clip)) animationTime_ = *len;
      }
      if (!anim) {
        // Without an animation the countdown would never end and the start-up would stall on
        // the logo: the countdown is treated as over.
        Logger::LogWarning("logo has no animation");
        // The handle is empty in this case, so Update does not start the routine as well.
        StartCoroutine(CheckSDKInit());
      }
      // Only the default logo contributes a music source. For other logos the handle is emptied,
      // and StopMusic in OnDestroy is then skipped.
      playAudioSource_ = isDefaultLogo && child ? platform::Handle<PlayAudioSource>(
                                                      child->GetComponent<PlayAudioSource>())
                                                : platform::Handle<PlayAudioSource>();
    }
    DisableSources(playAudioSource_.Get());
    if (scene) DisableSources(scene->GetComponent<PlayAudioSource>());
  } else {
    Logger::LogWarning("没有场景");
  }
  if (LauncherUI* u = ui()) u->SetOpIdOver();
  LoginButtonsWrap::Show(launcherTipConfig_, languageId_);
  // Runs even when the logo or the scene could not be built.
  if (!callBack.IsEmpty()) callBack();
}

// Joins two independent events, the end of the logo and the SDK's readiness, by checking the flag
// once per frame.
platform::Routine LauncherLoader::CheckSDKInit() {
  while (!isSdkInit_) co_await platform::NextFrame{};
  Logger::LogWarning("LauncherLoader :  CheckSDKInit:  InitFinish~~~");
  // OnSdkReady has set this already when the SDK is in use; without the SDK this is where it
  // becomes true.
  SDKModule::SDKManager::IsSDKInitialized = true;
  SubmitSDKReport(Report::ON_SDK_INIT_CALL_OK);
  SDKModule::SDKManager::Invoke("tools", "getClientIPInfoJson");
  OnSplashCompleted();
  InitGooglePC();
}

void LauncherLoader::OnSplashCompleted() {
  // Replaces the shader bundle set in OnPlatformInitialized with none before the update begins.
  Core::Shaders::SetShaders(nullptr);
  SubmitSDKReport(Report::ON_SHOW_LOADING);
  SDKBIEvent::Report("GameInitSuccess", 2, "");
  // The same list goes to the updater now and into the game's parameters later.
  webAddress_ = VersionServiceBases;
  // Without hot update no updater exists, so server_ keeps the values it had and no verified
  // digests are passed on.
  if (!IsUseHotUpdate) {
    OnUpdateCompleted();
    return;
  }
  LauncherUpdater* up = gameObject().AddComponent<LauncherUpdater>();
  updater_ = platform::Handle<LauncherUpdater>(up);
  // The handlers are attached before Run, so progress or a completion reported during that call is
  // not lost.
  up->OnProgress += Core::CallBack<float, std::string>::Bind(platform::Handle<LauncherLoader>(this),
                                                             &LauncherLoader::OnProgress);
  up->OnUpdateCompleted += Core::CallBack<>::Bind(platform::Handle<LauncherLoader>(this),
                                                  &LauncherLoader::OnUpdateCompleted);
  up->Run(webAddress_, SDKModule::SDKTools::GetOpGameId(), SDKModule::SDKTools::GetOpId());
}

void LauncherLoader::InitGooglePC() {
  SDKModule::SDKManager::Invoke("platform", "registerInput",
                                nlohmann::ordered_json{{"9", "Zoom in"}, {"10", "Zoom out"}});
}

void LauncherLoader::OnProgress(float percent, std::string txt) {
  // Progress that arrives while there is no loading screen is dropped.
  if (LauncherUI* u = ui()) u->OnProgress(percent, txt);
}

void LauncherLoader::OnUpdateCompleted() {
  updateCompleted_ = true;
  LauncherUpdater* up = updater_.Get();
  // Copied now, because OnMainLoaded needs the values later and reads them from this member.
  if (up) server_ = up->serverValues();
  // Must come before the hand-over, which loads the game code: PayloadTrust::Read refuses
  // downloaded files that have no digest. A null list makes it turn to the lists cached in the
  // update folder.
  PayloadTrust::TrustVerifiedList(up ? up->verifiedDigests() : nullptr,
                                  Core::ResourceManager::UPDATE_PATH.value_or(""));
  // A set HandOver member replaces the standard path entirely, and OnMainLoaded is then not bound
  // here. The leading :: below selects the class and not this member.
  if (HandOver) {
    HandOver(*this);
    return;
  }
  ::HandOver::OnUpdateCompleted(
      *this, ui(),
      Core::CallBack<platform::SceneObject*>::Bind(platform::Handle<LauncherLoader>(this),
                                                   &LauncherLoader::OnMainLoaded));
}

// Collects the settings at the moment of the call, so it belongs after the fonts are set up and
// webAddress_ is filled.
HandOverSettings LauncherLoader::MakeHandOverSettings() const {
  HandOverSettings h;
  h.IsDropSend = IsDropSend;
  h.IsDropRecv = IsDropRecv;
  h.IsUseGMRechange = IsUseGMRechange;
  h.IsCloseGuide = IsCloseGuide;
  h.IsUseIMSDK = IsUseIMSDK;
  h.IsTuoGuanLogin = IsTuoGuanLogin;
  h.GuideInfo = GuideInfo;
  h.webAddress = webAddress_;
  h.IsSaveGuideRequest = IsSaveGuideRequest;
  h.isEditor = platform::App::isEditor();
  h.EditorIsNotGetMergerServer = EditorIsNotGetMergerServer;
  h.isFontInit = isFontInit_;
  return h;
}

void LauncherLoader::OnMainLoaded(platform::SceneObject* mainObj) {
  mainLoaded_ = true;
  ::HandOver::OnMainLoaded(mainObj, ui(), MakeLauncherInitParams(MakeHandOverSettings(), server_));
  // Runs after the parameters have been sent to the game object.
  if (OnGameStarted) OnGameStarted(*this);
}

void LauncherLoader::OnDestroy() {
  if (LauncherUI* u = ui()) u->Dispose();
  ui_.reset();
  // The logo may already be destroyed, in which case the handle gives null and there is nothing to
  // stop.
  if (PlayAudioSource* p = playAudioSource_.Get()) p->StopMusic();
  // The counterpart to the bundle stored in ShowLogin; it is null if that load did not finish or
  // brought no bundle.
  if (loginScenebundle_) loginScenebundle_->Unload(false);
  loginScenebundle_.reset();
  launcherTipConfig_.clear();
}
