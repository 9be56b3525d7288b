// The three facts of the resource manager that the launcher's loaders use: whether assets come
// from bundles, the hot-update folder, and the blocking load of a bundle owned by the caller.
//
// The loaders read them only through these slots, bound by default to Core::ResourceManager
// (IsUseAssetBundle, UPDATE_PATH, LoadBundleUnsafe), so that a test can serve bundles from
// memory. `isUseAssetBundle` and `updatePath` are the resource manager's own fields under the
// launcher's names: setting them sets the manager's.
//
// Ownership: a bundle answered by LoadBundleUnsafe belongs to the caller, who unloads it.
// Failure: LoadBundleUnsafe answers null when the bundle cannot be loaded; a file that cannot be
// opened raises its open error to the caller, as the resource manager does.
// Thread-safety: main thread only (plain fields).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "resources/manager/resource_manager.h"

namespace platform {
class AssetBundle;
}

class LauncherResourceAccess {
 public:
  LauncherResourceAccess() = delete;

  using LoadBundleFn =
      std::function<std::shared_ptr<platform::AssetBundle>(const std::string& url, bool appendBytesExtension)>;

  // The resource manager's bundle mode and hot-update folder (ends with '/'; null until set).
  static inline bool& isUseAssetBundle = Core::ResourceManager::IsUseAssetBundle;
  static inline std::optional<std::string>& updatePath = Core::ResourceManager::UPDATE_PATH;

  // Core::ResourceManager::LoadBundleUnsafe, answered at once.
  static std::shared_ptr<platform::AssetBundle> DefaultLoadBundleUnsafe(const std::string& url,
                                                                        bool appendBytesExtension);

  static inline std::function<bool()> IsUseAssetBundle = [] { return isUseAssetBundle; };
  static inline std::function<std::optional<std::string>()> UpdatePath = [] { return updatePath; };
  static inline LoadBundleFn LoadBundleUnsafe = &DefaultLoadBundleUnsafe;

  // Tests: binds the three slots back to the resource manager, and sets its bundle mode off and
  // its hot-update folder to null.
  static void ResetToDefaults();
};
