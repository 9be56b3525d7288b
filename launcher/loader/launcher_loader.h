// LauncherLoader: the component of the first scene whose creation starts the client. It sets up
// the engine, the log, the language and the hot-update folder, wipes downloads after a build
// change, opens the package archives and the resource manager, loads the shader bundle, the
// launcher text table and the fonts in parallel, shows the login scene with the channel's logo and
// the loading screen, initialises the platform SDK once the splash has ended, and then starts the
// update, or hands over to the game code at once when hot update is off. Each step is reported by
// name to the client log.
//
// The waits (parallel loads, splash, SDK, logo countdown, update) are per-frame checks and
// completions without a time-out: a load that never completes leaves the client on the loading
// screen. With hot update the updater runs as a LauncherUpdater on this component's object; at its
// end its server values are taken over, the signed list it verified decides which downloaded game
// code may load (PayloadTrust::TrustVerifiedList), and the hand-over starts the game's "Main".
//
// Thread-safety: main thread only. Ownership: the engine owns the component; it keeps the login
// scene bundle until its destruction and owns the loading screen's place on the UI root.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/async_combiner.h"
#include "foundation/callback.h"
#include "launcher/handover/hand_over.h"
#include "platform/engine/component.h"
#include "platform/engine/engine_object.h"
#include "platform/base/log.h"
#include "platform/engine/routine.h"

namespace Core {
class AsyncCombiner;
}
namespace platform {
class Animation;
class AssetBundle;
class ObjectTemplate;
class SceneObject;
class TextAsset;
class UIPackage;
}  // namespace platform
class LauncherUI;
class LauncherUpdater;
class PlayAudioSource;

class LauncherLoader : public platform::Component {
 public:
  // --- scene settings ---
  bool IsEnableLog = true;
  platform::LogType LogType = platform::LogType::Log;
  bool IsUseSDK = false;
  bool IsDropSend = false;
  bool IsDropRecv = false;
  bool IsUseAssetBundle = false;
  bool IsUseGMRechange = false;
  bool IsShowFPS = false;
  bool IsUseHotUpdate = false;
  bool IsUseIMSDK = false;
  bool IsTuoGuanLogin = false;
  bool EditorIsNotGetMergerServer = false;
  bool IsCloseGuide = true;
  bool IsSaveGuideRequest = true;
  std::string GuideInfo;

  // The first, second and third version-service base addresses (deployment settings).
  static inline std::vector<std::string> VersionServiceBases;
  // Replacement of the hand-over (tests); unset, the start-up hands over to the game's "Main".
  static inline std::function<void(LauncherLoader&)> HandOver;
  // Runs once the game's "Main" has its start values (the client runner ends on it).
  static inline std::function<void(LauncherLoader&)> OnGameStarted;

  std::string TypeName() const override { return "LauncherLoader"; }

  // Progress from the updater; forwarded to the loading screen once it exists.
  void OnProgress(float percent, std::string txt);
  // The end of the update (or at once without hot update).
  void OnUpdateCompleted();

  // --- observation (the hand-over and tests) ---
  LauncherUI* ui() const;
  int LanguageId() const { return languageId_; }
  bool isFontInit() const { return isFontInit_; }
  bool isSdkInit() const { return isSdkInit_; }
  bool isShowLogin() const { return isShowLogin_; }
  const std::vector<std::string>& webAddress() const { return webAddress_; }
  const std::string& launcherTipConfig() const { return launcherTipConfig_; }
  float animationTime() const { return animationTime_; }
  bool updateCompleted() const { return updateCompleted_; }
  bool mainLoaded() const { return mainLoaded_; }
  const ServerHandOverValues& serverValues() const { return server_; }
  HandOverSettings MakeHandOverSettings() const;

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  void Initialization();
  void OnPlatformInitialized();
  void InitDefaultFont(Core::AsyncCombiner& comber);
  void InitGameFont(Core::AsyncCombiner& comber);
  void OnFontLoadCompleted();
  void LoadLauncherUI();
  void ShowLogin(Core::CallBack<> callBack);
  void OnLoginSceneLoaded(std::shared_ptr<platform::ObjectTemplate> tpl,
                          std::shared_ptr<platform::AssetBundle> bundle, Core::CallBack<> callBack);
  void OnLogoLoaded(std::shared_ptr<platform::ObjectTemplate> logoTpl,
                    std::shared_ptr<platform::ObjectTemplate> sceneTpl,
                    std::optional<std::string> clip, bool isDefaultLogo, Core::CallBack<> callBack);
  void OnSdkReady();
  platform::Routine CheckSDKInit();
  void OnSplashCompleted();
  void InitGooglePC();
  void OnMainLoaded(platform::SceneObject* mainObj);

  // Run-time state (main thread).
  std::weak_ptr<LauncherUI> ui_;
  std::shared_ptr<platform::UIPackage> uiPackage_;
  platform::Handle<platform::Animation> logoAnimation_;
  float animationTime_ = 0;
  std::vector<std::string> webAddress_;
  bool isSdkInit_ = false;
  bool isSdkIniting_ = false;
  std::shared_ptr<platform::AssetBundle> loginScenebundle_;
  platform::Handle<PlayAudioSource> playAudioSource_;
  bool isShowLogin_ = false;
  bool isFontInit_ = false;
  bool updateCompleted_ = false;
  bool mainLoaded_ = false;
  platform::Handle<LauncherUpdater> updater_;
  ServerHandOverValues server_;
  int languageId_ = 0;
  std::string launcherTipConfig_;
  std::unique_ptr<Core::AsyncCombiner> comber_;
};
