// ConfigImport: loads configuration tables and language texts, stored as text assets, through the
// resource manager. In bundle mode an asset holds the binary form in the LZ4 container and its
// bundle is unloaded as soon as it has been read; otherwise it holds the text form.
//
// ImportConfig counts the loads in flight in ImportingNum (it drops when the asset arrives, found
// or not). A table asset that is not found imports nothing and does not run `call` (the resource
// manager has logged the miss); a container or table that is bad raises inside the delivery,
// which the resource manager reports to its OnException sink, and `call` does not run either.
// ImportDirectText hands the unwrapped form to `call` (a ByteBuffer in bundle mode, else the
// text), which the game passes to Lang::InitLanguage; a null asset is logged and `call` not run.
// Thread-safety: main thread only; ImportingNum is not locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/callback.h"
#include "foundation/config/config_class.h"
#include "foundation/config/lang.h"
#include "platform/assets/assets.h"

namespace Core {

class ConfigImport {
 public:
  ConfigImport() = delete;

  static inline std::int32_t ImportingNum = 0;

  template <class T>
  static void ImportConfig(const std::string& url, CallBack<> call) {
    ImportConfig(ConfigTypeOf<T>(), url, std::move(call));
  }
  static void ImportConfig(ConfigType t, const std::string& url, CallBack<> call);
  static void ImportDirectText(const std::string& url, const std::shared_ptr<platform::TextAsset>& asset,
                               CallBack<LanguageData> call);
  // True when file contains, ignoring case, "/SplashConfig", "/DomainConfig", "/HotFixTipConfig",
  // "/LauncherTipConfig" or "/NetSimulationFile".
  static bool IsSpecialConfig(std::string_view file);
};

}  // namespace Core
