// The headless device the client runs on, set up one way for the client runner, the end-to-end
// tests and the start-up benchmark: an Android player whose installed package is a zip with
// "assets/", with its app-data folder, the key the CDN list must be signed with and the
// version-service bases.
//
// ResetClientProcess() brings the engine, the UI toolkit, the bundles, the resource manager, the
// downloads, the SDK bridge, the audio middleware and the platform fakes back to a new process's
// state, for a process that starts the client more than once (tests, benchmarks).
//
// Thread-safety: main thread only, while no start-up runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "audio/runtime/audio_manager.h"
#include "launcher/handover/payload_trust.h"
#include "launcher/loader/launcher_loader.h"
#include "launcher/loader/login_animation.h"
#include "launcher/updater/list_signature.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/assets_async.h"
#include "platform/app/crash_reporter.h"
#include "platform/engine/engine.h"
#include "platform/bridge/java_bridge.h"
#include "platform/app/prefs.h"
#include "platform/media/audio_action_log.h"
#include "platform/bridge/sdk_fake.h"
#include "platform/ui/ui_root.h"
#include "resources/archive/bundle_system.h"
#include "resources/download/web_downloader.h"
#include "resources/manager/resource_manager.h"
#include "sdk/report_sdk.h"
#include "sdk/sdk_manager.h"
#include "sdk/sdk_tools.h"

struct ClientDevice {
  std::string package;                    // the installed package (a zip with "assets/")
  std::string dataFolder;                 // the app-data folder, created when missing
  std::string listPublicKeyPem;           // the CDN list's signing key (PEM text)
  std::vector<std::string> versionBases;  // the three version-service base addresses
};

inline void ResetClientProcess() {
  LauncherLoader::OnGameStarted = nullptr;
  platform::Engine::Reset();
  platform::ResetUIToolkit();
  platform::AssetBundle::UnloadAllAssetBundles(true);
  platform::AssetLoader::Reset();  // loads the last run queued would read its closed archives
  Core::BundleSystem::Dispose();
  // A new process knows no downloaded file until it reads its own hot-update folder.
  Core::ResourceManager::Dispose();
  Core::WebDownloader::Reset();
  PayloadTrust::ClearExpectedDigests();
  SDKModule::SDKManager::ResetForTests();
  ReportSDKV1::ReportSDK::ResetForTests();
  platform::JavaRuntime::Reset();
  platform::FakeSdk::Reset();
  platform::CrashReporter::Reset();
  platform::App::Reset();  // the quit flag and the engine's records
  AudioManager::ResetForTests();  // a new process has not started the middleware yet
  platform::AudioActionLog::Clear();
  // A new process knows no channel yet: with the SDK the ids come from its answers.
  SDKModule::SDKTools::gameId.clear();
  SDKModule::SDKTools::opId.clear();
  SDKModule::SDKTools::opGameId.clear();
}

inline void PrepareClientDevice(const ClientDevice& d) {
  using namespace platform;
  App::SetPlatform(RuntimePlatform::Android);
  std::error_code ec;
  std::filesystem::create_directories(d.dataFolder, ec);
  App::SetPersistentDataPath(d.dataFolder);
  Prefs::Reload();  // the preferences of this data folder
  App::SetStreamingAssetsPath("jar:file://" + d.package + "!/assets");
  JavaRuntime::EnsureCurrentActivity();
  const std::string package = d.package;
  JavaRuntime::DefineMethod(kJavaActivityClass, "getPackageResourcePath",
                            [package](JavaInstance&, const JavaArgs&) -> JavaValue { return JavaString(package); });
  // The player activity's exit ends the app: an alert's quit button (the fake SDK installs the same).
  JavaRuntime::DefineMethod(kJavaActivityClass, "exit", [](JavaInstance&, const JavaArgs&) -> JavaValue {
    App::Quit();
    return JavaValue();
  });
  updater::ListSignature::SetPublicKey(d.listPublicKeyPem);
  LauncherLoader::VersionServiceBases = d.versionBases;
  LoginAnimation::RegisterType();
}
