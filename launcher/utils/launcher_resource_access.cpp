/*
 * Turns the resource manager's callback-style bundle load into a plain return value, and rebinds
 * the access slots to the manager.
 */
#include "launcher/utils/launcher_resource_access.h"

#include "platform/assets/asset_bundle.h"

std::shared_ptr<platform::AssetBundle> LauncherResourceAccess::DefaultLoadBundleUnsafe(
    const std::string& url, bool appendBytesExtension) {
  std::shared_ptr<platform::AssetBundle> bundle;
  Core::ResourceManager::LoadBundleUnsafe(
      url, Core::CallBack<std::shared_ptr<platform::AssetBundle>>::Lambda(
               [&bundle](std::shared_ptr<platform::AssetBundle> b) { bundle = std::move(b); }),
      appendBytesExtension);
  return bundle;
}

void LauncherResourceAccess::ResetToDefaults() {
  isUseAssetBundle = false;
  updatePath.reset();
  IsUseAssetBundle = [] { return isUseAssetBundle; };
  UpdatePath = [] { return updatePath; };
  LoadBundleUnsafe = &DefaultLoadBundleUnsafe;
}
