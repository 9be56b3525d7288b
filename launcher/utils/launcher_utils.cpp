/*
 * Start-up helpers that load UI packages and texts, look for bundles, wipe the hot-update folder
 * after a build change, compare versions, format sizes and recognise channels. The loaders branch
 * on UseBundles, and their bundle path goes through LoadBundle, which turns a standard exception
 * into a null that still reaches the callback. ClearCache decides by a stored build stamp and
 * leaves the deleting to ClearHotFixCache. The channel tests share OpIdIsOneOf, which asks the SDK
 * for the id on each call.
 */
#include "launcher/utils/launcher_utils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "foundation/logger.h"
#include "foundation/player_prefs.h"
#include "platform/app/app.h"
#include "platform/app/crash_reporter.h"
#include "platform/base/text.h"
#include "platform/ui/ui_package.h"
#include "resources/archive/bundle_system.h"
#include "sdk/sdk_tools.h"

namespace {

// Strict decimal: digits only, no sign, no space, within int32.
bool ParseVersionPart(std::string_view s, std::int32_t& out) {
  if (s.empty()) return false;
  // Checked first because from_chars would accept a leading '-'; it then refuses what does not
  // fit, such as "2147483648".
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// The parts are views into the caller's text, which must outlive them. At least one part comes
// back: "" gives one empty part, and "1." gives "1" and "".
std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool OpIdIsOneOf(std::initializer_list<std::string_view> ids) {
  const std::string opId = SDKModule::SDKTools::GetOpId();
  return std::find(ids.begin(), ids.end(), std::string_view(opId)) != ids.end();
}

// Unloads a bundle with its objects when the scope ends, also on a throw.
struct UnloadOnExit {
  std::shared_ptr<platform::AssetBundle> bundle;
  ~UnloadOnExit() {
    if (bundle) bundle->Unload(true);
  }
};

}  // namespace

bool LauncherUtils::UseBundles() {
  // An unbound slot counts as bundle mode off, since calling an empty std::function throws.
  return LauncherResourceAccess::IsUseAssetBundle && LauncherResourceAccess::IsUseAssetBundle();
}

std::string LauncherUtils::LastSegment(const std::string& url) {
  const auto slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

std::string LauncherUtils::ToLower(std::string s) { return text::ToLower(s); }

LauncherUtils::BundlePtr LauncherUtils::LoadBundle(const std::string& name) {
  if (!LauncherResourceAccess::LoadBundleUnsafe) return nullptr;
  // The launcher's callers fall back to built-in texts on null; a missing or unreadable file
  // (a patch may replace the bundles) must not end the start-up.
  BundlePtr bundle;
  try {
    // The true asks for the ".bytes" extension to be appended, so names are passed in without it.
    bundle = LauncherResourceAccess::LoadBundleUnsafe(name, true);
  } catch (const std::exception& e) {
    Core::Logger::LogError("LauncherUtils: bundle \"" + name + "\" not loaded: " + e.what());
    return nullptr;
  }
  // A bundle that is already unloaded is reported as null, so callers need just one test.
  if (bundle && bundle->unloaded()) return nullptr;
  return bundle;
}

void LauncherUtils::LoadUIPackage(const std::string& url, Core::CallBack<UIPackagePtr, BundlePtr> callBack) {
  if (!UseBundles()) {
    // Outside bundle mode the url keeps its case and the callback gets a null bundle; bundle names
    // are lower-cased below.
    callBack(platform::UIPackage::AddPackage(url), nullptr);
    return;
  }
  BundlePtr bundle = LoadBundle(ToLower(url));
  UIPackagePtr package;
  if (bundle) package = platform::UIPackage::AddPackage(bundle);
  // The bundle is handed on still loaded, and unloading it is left to the receiver. After a failed
  // load the callback still runs, with both arguments null.
  callBack(package, bundle);
}

void LauncherUtils::LoadTextAsset(const std::string& url, Core::CallBack<TextAssetPtr> callBack) {
  if (!UseBundles()) {
    callBack(platform::Resources::Load<platform::TextAsset>(url));
    return;
  }
  // The guard unloads the bundle after the callback has returned, so the asset is usable during
  // the callback but must not be kept beyond it. The asset is looked up by the last segment in its
  // original case, although the bundle name is lower-cased.
  UnloadOnExit guard{LoadBundle(ToLower(url))};
  TextAssetPtr asset;
  if (guard.bundle) asset = guard.bundle->LoadAsset<platform::TextAsset>(LastSegment(url));
  callBack(asset);
}

bool LauncherUtils::CheckAssetBundle(const std::string& fileName, bool includeUpdate) {
  if (!UseBundles()) return true;
  const std::string name = ToLower(fileName) + ".bytes";
  if (includeUpdate) {
    std::optional<std::string> update;
    if (LauncherResourceAccess::UpdatePath) update = LauncherResourceAccess::UpdatePath();
    // Joined without a separator because the hot-update folder ends with '/'.
    const std::string path = update.value_or("") + name;
    Core::Logger::LogWarning("检查 路径 1 " + path);
    // Without a hot-update folder the bare name would be looked up in the working directory.
    std::error_code ec;
    // The error_code overload makes an unreadable path answer false instead of throwing, and the
    // check moves on to the packaged copy.
    if (update && !update->empty() && std::filesystem::is_regular_file(path, ec)) return true;
  }
  const std::string path = platform::App::streamingAssetsPath() + "/" + name;
  Core::Logger::LogWarning("检查 路径 2 " + path);
  return Core::BundleSystem::Exists(path);
}

void LauncherUtils::ClearCache() {
  // An empty app data path puts the hot-update folder at "/GameRes/" and the preferences beside
  // it: touch nothing, so that a later start with a real data folder does the wipe.
  if (platform::App::persistentDataPath().empty()) {
    Core::Logger::LogWarning("ClearCache skipped: the app data path is empty");
    return;
  }
  // The build GUID is part of the stamp, so a rebuild under the same version number also triggers
  // the wipe.
  const std::string current = platform::App::version() + "_" + platform::App::buildGUID();
  if (Core::PlayerPrefs::GetString("APP_BUILD_GUID", "") == current) return;
  // The wipe comes before the stamp is stored: if the app dies in between, the next start wipes
  // again, whereas the reverse order would mark old files as belonging to the new build.
  ClearHotFixCache();
  Core::PlayerPrefs::SetString("APP_BUILD_GUID", current);
  Core::PlayerPrefs::Save();
}

void LauncherUtils::ClearHotFixCache() {
  // Runs ahead of the path checks, so a direct call clears the download cache even when no
  // hot-update folder is set.
  platform::App::ClearDownloadCache();
  if (platform::App::persistentDataPath().empty()) {
    Core::Logger::LogWarning("ClearHotFixCache skipped: the app data path is empty");
    return;
  }
  std::optional<std::string> update;
  if (LauncherResourceAccess::UpdatePath) update = LauncherResourceAccess::UpdatePath();
  if (!update || update->empty()) return;
  // Without the trailing '/' the folder itself is examined: "link/" would resolve a symbolic
  // link and remove_all would then empty its target.
  std::string folder = *update;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // A path made of slashes alone shrinks to "/", and this stops remove_all from being run on the
  // file-system root.
  if (folder.empty() || folder == "/") return;
  namespace fs = std::filesystem;
  std::error_code ec;
  // Looks at the entry itself without following a link, so a link whose target is gone still
  // counts as existing and is removed.
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (ec || !fs::exists(st)) return;
  fs::remove_all(folder, ec);  // removes a link itself, never what it points to
  if (ec) Core::Logger::LogError("ClearHotFixCache: " + folder + ": " + ec.message());
}

void LauncherUtils::SetupPlatformAPI(const Core::CallBack<>& callBack) { callBack(); }

float LauncherUtils::GetSettingMusicValue() {
  const std::string value = Core::PlayerPrefs::GetString("GAME_SETTINGMUSICBTN", "");
  if (value.empty()) return 1.0f;
  // The part before '#' is the switch: "1#0.8" gives 1 and "0#0.8" gives 0. Without a '#', find
  // returns npos and the whole text is compared; an unset preference counts as on.
  return std::string_view(value).substr(0, value.find('#')) == "1" ? 1.0f : 0.0f;
}

bool LauncherUtils::CheckHasNewVersion(const std::string& verStr) {
  const std::string app = platform::App::version();
  const auto mine = SplitDots(app);
  const auto theirs = SplitDots(verStr);
  const std::size_t n = std::min(mine.size(), theirs.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::int32_t a = 0, b = 0;
    if (!ParseVersionPart(mine[i], a) || !ParseVersionPart(theirs[i], b)) return false;
    if (a != b) return a >= b;
  }
  return true;
}

// The limits are exclusive: 1048576 bytes print as "1024.00KB", while 1572864 print as "1.50MB".
// Without showGB large sizes stay in megabytes, so 2147483648 prints as "2048.00MB".
std::string LauncherUtils::FormatSize(std::int64_t size, bool showGB) {
  constexpr float kStep = 1.0f / 1024.0f;
  float value = static_cast<float>(size);
  if (showGB && size > 1073741824LL) {
    value = value * kStep;
    value = value * kStep;
    value = value * kStep;
    return fmt::format("{:.2f}GB", value);
  }
  if (size > 1048576LL) {
    value = value * kStep;
    value = value * kStep;
    return fmt::format("{:.2f}MB", value);
  }
  value = value * kStep;
  return fmt::format("{:.2f}KB", value);
}

// Ids are compared as exact text, and the groups overlap: "3166" satisfies both IsFenmar and
// IsVossen, and "3283" both IsZQ and IsZQ_Spare. Code that branches on several of these tests
// depends on their order.
bool LauncherUtils::IsDessa() { return OpIdIsOneOf({"2775", "2776", "2790"}); }
bool LauncherUtils::IsSelta() { return OpIdIsOneOf({"2251", "2252", "2731", "2670", "2937"}); }
bool LauncherUtils::IsFenmar() { return OpIdIsOneOf({"2335", "2334", "3166"}); }
bool LauncherUtils::IsHarlune() { return OpIdIsOneOf({"3246", "3248", "3267"}); }
bool LauncherUtils::IsVossen() { return OpIdIsOneOf({"3166"}); }
bool LauncherUtils::IsPellam() { return OpIdIsOneOf({"2181"}); }
bool LauncherUtils::IsZQ() { return OpIdIsOneOf({"3282", "3283"}); }
bool LauncherUtils::IsZQ_Spare() { return OpIdIsOneOf({"3283"}); }
bool LauncherUtils::IsWx() { return OpIdIsOneOf({"3389"}); }
bool LauncherUtils::IsWxWeb() { return OpIdIsOneOf({"631"}); }
bool LauncherUtils::IsUmbral() { return OpIdIsOneOf({"3393", "3392"}); }
bool LauncherUtils::IsMirvon() { return OpIdIsOneOf({"3434", "3435"}); }
bool LauncherUtils::IsTarsel() { return OpIdIsOneOf({"3432", "3433", "3468", "3469"}); }
// Derived from the four groups, so an id added to one of them also changes the answer here.
bool LauncherUtils::IsAAB() { return IsHarlune() || IsUmbral() || IsMirvon() || IsTarsel(); }

bool LauncherUtils::StrStartsWith(std::string_view str, std::string_view pattern) {
  return text::StartsWithIgnoreCase(str, pattern);
}

bool LauncherUtils::StrContains(std::string_view str, std::string_view pattern) {
  return text::ContainsIgnoreCase(str, pattern);
}

void LauncherUtils::Quit() {
  // Closed first, so that the reporter is shut down even if the SDK's quit does not return.
  platform::CrashReporter::Close();
  SDKModule::SDKTools::Quit();
}
