/*
 * Brings configuration tables and language texts from text assets to their consumers. A table is
 * loaded by url and goes to ConfigManager, while a language text arrives already loaded and goes
 * straight to the callback. Both branch on the resource manager's bundle flag: decompressed bytes
 * with the bundle unloaded afterwards, or the asset's plain text.
 */
#include "resources/config/config_import.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "foundation/byte_buffer.h"
#include "foundation/config/config_manager.h"
#include "foundation/logger.h"
#include "resources/archive/lz4_util.h"
#include "resources/manager/resource_manager.h"

namespace Core {

namespace {

std::shared_ptr<ByteBuffer> Unwrap(const platform::TextAsset& asset) {
  return std::make_shared<ByteBuffer>(MakeBytes(LZ4Util::Decompress(asset.bytes())));
}

// Unloads the bundle of a table or text once it has been read, whether or not it was good.
class UnloadWhenDone {
 public:
  explicit UnloadWhenDone(const std::string& url) : url_(url) {}
  ~UnloadWhenDone() { ResourceManager::UnLoadBundle(url_); }
  UnloadWhenDone(const UnloadWhenDone&) = delete;
  UnloadWhenDone& operator=(const UnloadWhenDone&) = delete;

 private:
  // Held by reference, so the guard must not outlive the string; both uses keep it in a block
  // inside the url's own scope.
  const std::string& url_;
};

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  // tolower() is undefined for negative values, so a char above 127 goes through unsigned char
  // first.
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

}  // namespace

void ConfigImport::ImportConfig(ConfigType t, const std::string& url, CallBack<> call) {
  ++ImportingNum;
  ResourceManager::Load<platform::TextAsset>(
      url, CallBack<std::shared_ptr<platform::TextAsset>>::Lambda(
               [t, url, call](std::shared_ptr<platform::TextAsset> asset) {
                 // Lowered before the null test and before the import, which may throw, so a
                 // failed load cannot leave the count too high.
                 --ImportingNum;
                 if (asset == nullptr) return;
                 if (ResourceManager::IsUseAssetBundle) {
                   // Declared before Unwrap() so that an exception unloads the bundle too. The
                   // block ends before `call` runs, so the callback finds the bundle already
                   // unloaded; in ImportDirectText the unload comes after the callback.
                   UnloadWhenDone unload(url);
                   ConfigManager::Instance()->ImportByteInfo(t, Unwrap(*asset));
                 } else {
                   ConfigManager::Instance()->ImportStrInfo(t, asset->text(), "");
                 }
                 if (!call.IsEmpty()) call();
               }));
}

void ConfigImport::ImportDirectText(const std::string& url, const std::shared_ptr<platform::TextAsset>& asset,
                                    CallBack<LanguageData> call) {
  if (asset == nullptr) {
    Logger::LogError("ImportDirectText: no asset for " + url);
    return;
  }
  if (ResourceManager::IsUseAssetBundle) {
    UnloadWhenDone unload(url);
    std::shared_ptr<ByteBuffer> buf = Unwrap(*asset);
    if (!call.IsEmpty()) call(LanguageData(std::move(buf)));
    return;
  }
  if (!call.IsEmpty()) call(LanguageData(asset->text()));
}

// The leading '/' ties a key to the start of a path segment: "cfg/splashconfig.json" matches,
// "MySplashConfig" does not.
bool ConfigImport::IsSpecialConfig(std::string_view file) {
  static constexpr std::array<std::string_view, 5> kKeys{"/SplashConfig", "/DomainConfig", "/HotFixTipConfig",
                                                        "/LauncherTipConfig", "/NetSimulationFile"};
  for (auto key : kKeys)
    if (ContainsIgnoringCase(file, key)) return true;
  return false;
}

}  // namespace Core
