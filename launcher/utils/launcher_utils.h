// The launcher's static toolbox, public to the game code as well: loading of UI packages, object
// templates and text assets from the built-in resources or from their bundles, the check whether
// a bundle file exists, the wipe of downloaded files when the app build changes, the version
// comparison, the size text, the stored music switch, the channel tests on the SDK's channel id
// (the op id), case-insensitive text tests and the way to quit.
//
// Bundle mode, the hot-update folder and the bundle loader are read through
// LauncherResourceAccess (launcher_resource_access.h).
//
// Ownership: a bundle handed to a callback of LoadUIPackage or LoadObject belongs to the caller,
// who unloads it when done; LoadTextAsset unloads its bundle, with the objects loaded from it,
// as soon as its callback returns, so the callback copies what it needs (the text) first.
//
// Failure: a missing built-in resource, a bundle that does not load (its file missing or
// unreadable: an error line is logged) or an asset missing from it gives null to the callback;
// the callback is always called, once, before the loader returns. ClearHotFixCache
// deletes nothing when the app data path is empty or the hot-update folder is not set, and never
// follows a symbolic link out of the folder; a file-system error is logged, never thrown.
//
// Thread-safety: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/callback.h"
#include "launcher/utils/launcher_resource_access.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/assets.h"
#include "platform/assets/assets_resources.h"
#include "platform/hotupdate/hot_update.h"

namespace platform {
class UIPackage;
}

class LauncherUtils {
 public:
  LauncherUtils() = delete;

  using BundlePtr = std::shared_ptr<platform::AssetBundle>;
  using UIPackagePtr = std::shared_ptr<platform::UIPackage>;
  using TextAssetPtr = std::shared_ptr<platform::TextAsset>;

  // Built-in mode: the UI toolkit adds the package at `url` from the built-in resources and the
  // callback gets (package or null, null). Bundle mode: the bundle `url` in lower case (".bytes"
  // appended) is loaded and the callback gets the package the toolkit adds from it (or null) and
  // the bundle (or null).
  static void LoadUIPackage(const std::string& url, Core::CallBack<UIPackagePtr, BundlePtr> callBack);

  // Built-in mode: callback(built-in resource at `url` as T, null). Bundle mode: the url is cut at
  // its last '/': the part before, in lower case, names the bundle, the part after the asset;
  // callback(the asset as T or null, the bundle or null).
  template <class T>
  static void LoadObject(const std::string& url, Core::CallBack<std::shared_ptr<T>, BundlePtr> callBack);

  // At once: with a bundle, its asset named by the url's last segment; without, the built-in
  // resource at `url`. Null when missing.
  template <class T>
  static std::shared_ptr<T> LoadObjectByBundle(const std::string& url, const BundlePtr& bundle);

  // Built-in mode: callback(built-in text asset at `url`). Bundle mode: the whole url in lower
  // case names the bundle, its last segment the asset; the bundle is unloaded with its objects
  // once the callback returns (also when the callback throws).
  static void LoadTextAsset(const std::string& url, Core::CallBack<TextAssetPtr> callBack);

  // Built-in mode: true. Bundle mode: fileName in lower case + ".bytes", looked for in the
  // hot-update folder (with includeUpdate) and then under the streaming-assets root.
  static bool CheckAssetBundle(const std::string& fileName, bool includeUpdate);

  // Wipes the downloaded files when the stored "APP_BUILD_GUID" differs from app version + "_" +
  // the engine's build id, then stores the new value and saves the preferences.
  static void ClearCache();
  // The engine's download cache (compression off, cleared) and the hot-update folder.
  static void ClearHotFixCache();

  static void SetupPlatformAPI(const Core::CallBack<>& callBack);

  // The stored music switch "GAME_SETTINGMUSICBTN": 1 when empty or when the part before the
  // first '#' is "1", else 0.
  static float GetSettingMusicValue();

  // True when the app version is not older than `verStr`: parts split at '.', compared as
  // strict decimal 32-bit integers over the smaller number of parts; a part that is not such an
  // integer (sign, space, empty, overflow) answers false.
  static bool CheckHasNewVersion(const std::string& verStr);

  // "0.00KB" / "0.00MB" / "0.00GB" (GB only with showGB), single-precision division.
  static std::string FormatSize(std::int64_t size, bool showGB);

  // Channel tests on SDKTools::GetOpId() (exact comparison).
  static bool IsDessa();
  static bool IsSelta();
  static bool IsFenmar();
  static bool IsHarlune();
  static bool IsVossen();
  static bool IsPellam();
  static bool IsZQ();
  static bool IsZQ_Spare();
  static bool IsWx();
  static bool IsWxWeb();
  static bool IsUmbral();
  static bool IsMirvon();
  static bool IsTarsel();
  // IsHarlune || IsUmbral || IsMirvon || IsTarsel.
  static bool IsAAB();

  // Ordinal comparisons ignoring ASCII case.
  static bool StrStartsWith(std::string_view str, std::string_view pattern);
  static bool StrContains(std::string_view str, std::string_view pattern);

  // Closes the crash reporter, then SDKTools::Quit(): the app's only way to end.
  static void Quit();

  // The hot-update payload loaders; they live with the hand-over (AssemblyLoader).
  static void LoadAOTAssemblyDll(Core::CallBack<> completed);
  static void LoadGameAssemblyDll(Core::CallBack<platform::HotType> completed);

 private:
  static bool UseBundles();
  // "a/b/c" -> "c"; a url without '/' is its own last segment.
  static std::string LastSegment(const std::string& url);
  static std::string ToLower(std::string s);
  static BundlePtr LoadBundle(const std::string& name);
};

template <class T>
void LauncherUtils::LoadObject(const std::string& url,
                               Core::CallBack<std::shared_ptr<T>, BundlePtr> callBack) {
  if (!UseBundles()) {
    callBack(platform::Resources::Load<T>(url), nullptr);
    return;
  }
  const auto slash = url.rfind('/');
  const std::string bundleName = slash == std::string::npos ? url : url.substr(0, slash);
  BundlePtr bundle = LoadBundle(ToLower(bundleName));
  std::shared_ptr<T> asset;
  if (bundle) asset = bundle->LoadAsset<T>(LastSegment(url));
  callBack(asset, bundle);
}

template <class T>
std::shared_ptr<T> LauncherUtils::LoadObjectByBundle(const std::string& url, const BundlePtr& bundle) {
  if (bundle) return bundle->LoadAsset<T>(LastSegment(url));
  return platform::Resources::Load<T>(url);
}
