#include "launcher/utils/launcher_resource_access.h"

#include <filesystem>
#include <system_error>

#include "platform/app.h"
#include "platform/asset_bundle.h"
#include "resources/archive/bundle_system.h"

std::shared_ptr<platform::AssetBundle> LauncherResourceAccess::DefaultLoadBundleUnsafe(
    const std::string& url, bool appendBytesExtension) {
  const std::string file = appendBytesExtension ? url + ".bytes" : url;
  std::string full = platform::App::streamingAssetsPath() + "/" + file;
  if (updatePath && !updatePath->empty()) {
    std::error_code ec;
    const std::string downloaded = *updatePath + file;
    if (std::filesystem::is_regular_file(downloaded, ec)) full = downloaded;
  }
  return platform::AssetBundle::LoadFromStream(Core::BundleSystem::Open(full, true));
}

void LauncherResourceAccess::ResetToDefaults() {
  isUseAssetBundle = false;
  updatePath.reset();
  IsUseAssetBundle = [] { return isUseAssetBundle; };
  UpdatePath = [] { return updatePath; };
  LoadBundleUnsafe = &DefaultLoadBundleUnsafe;
}
