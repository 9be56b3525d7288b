// The three facts of the resource manager that the launcher's loaders use: whether assets come
// from bundles, the hot-update folder, and the blocking load of a bundle owned by the caller.
//
// The launcher reads them only through these slots so that the loaders stay independent of how
// the resource manager is wired. The defaults are: built-in mode, no hot-update folder (null),
// and a loader that opens "<url>[.bytes]" from the hot-update folder when the file is there, else
// from the streaming-assets root, through BundleSystem::Open, and hands the stream to the engine.
// The start-up (or a test) may rebind any slot.
//
// Ownership: a bundle answered by LoadBundleUnsafe belongs to the caller, who unloads it.
// Failure: LoadBundleUnsafe answers null when the bundle cannot be loaded; the default loader
// lets the open error of BundleSystem reach the caller, as the resource manager does.
// Thread-safety: main thread only (plain fields).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class AssetBundle;
}

class LauncherResourceAccess {
 public:
  LauncherResourceAccess() = delete;

  using LoadBundleFn =
      std::function<std::shared_ptr<platform::AssetBundle>(const std::string& url, bool appendBytesExtension)>;

  // The state the default slots read, for the start-up to set and tests to change.
  static inline bool isUseAssetBundle = false;
  static inline std::optional<std::string> updatePath;

  // The default bundle loader (see the file comment).
  static std::shared_ptr<platform::AssetBundle> DefaultLoadBundleUnsafe(const std::string& url,
                                                                        bool appendBytesExtension);

  static inline std::function<bool()> IsUseAssetBundle = [] { return isUseAssetBundle; };
  // The hot-update folder (ends with '/'), or null before the start-up sets it.
  static inline std::function<std::optional<std::string>()> UpdatePath = [] { return updatePath; };
  static inline LoadBundleFn LoadBundleUnsafe = &DefaultLoadBundleUnsafe;

  // Binds the three slots back to the defaults above and clears the two values.
  static void ResetToDefaults();
};
