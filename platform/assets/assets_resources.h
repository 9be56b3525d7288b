// The engine's built-in resources, the unused-asset unload and the garbage-collection request.
//
// Built-in resources are the assets of one bundle file whose asset names are their paths
// ("Config/LauncherTipConfig", "Scenes/Main"). It is mounted from App::dataPath() +
// "/resources.bytes" on first use, unless a test or the runner mounted another stream first. A
// missing or bad file leaves the built-in resources empty (one engine error line for a bad file).
// Paths compare ignoring ASCII case.
//
// Ownership: as for bundles (asset_bundle.h); the built-in resources own their stream.
// Thread-safety: main thread only; the counters may be read from any thread.
// Failure: a missing asset answers null (or an empty list) without a log line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_bundle.h"

namespace platform {

class ResourceRequest final : public AsyncOperation {
 public:
  const std::shared_ptr<Asset>& asset() const { return asset_; }
  template <class T>
  std::shared_ptr<T> assetAs() const {
    return std::dynamic_pointer_cast<T>(asset_);
  }

 private:
  friend class Resources;
  std::shared_ptr<Asset> asset_;
};

class Resources {
 public:
  Resources() = delete;

  // Replaces the built-in resources with the bundle read from `stream` (null: none). False, with
  // the built-in resources left empty, when the stream is not a good bundle.
  static bool Mount(std::unique_ptr<Stream> stream);
  // Forgets the built-in resources (destroying nothing); the next use mounts the default file.
  static void Unmount();

  static std::shared_ptr<Asset> Load(std::string_view path,
                                     const AssetType& type = AssetType::Any());
  template <class T>
  static std::shared_ptr<T> Load(std::string_view path) {
    return std::dynamic_pointer_cast<T>(Load(path, AssetType::Of<T>()));
  }
  // Completes at the next frame (see assets_async.h).
  static std::shared_ptr<ResourceRequest> LoadAsync(std::string_view path,
                                                    const AssetType& type = AssetType::Any());
  // The assets at `path` or below it ("UI/Icons" finds "UI/Icons/a"); for sprites also those cut
  // from the texture at `path`. An empty path answers every asset of the type.
  static std::vector<std::shared_ptr<Asset>> LoadAll(std::string_view path,
                                                     const AssetType& type = AssetType::Any());
  // Destroys the asset's data; a later Load of its path decodes it again.
  static void UnloadAsset(const std::shared_ptr<Asset>& asset);

  // Drops every decoded asset (of the loaded bundles and the built-in resources) that nothing
  // else holds. Counted; the operation completes at the next frame.
  static std::shared_ptr<AsyncOperation> UnloadUnusedAssets();
  static int unloadUnusedAssetsCount();

  // The built-in scene of that name or path ("Main", "Scenes/Main", "Resources/Scenes/Main").
  static std::shared_ptr<SceneAsset> FindScene(std::string_view nameOrPath);

  // Counters back to 0 (tests).
  static void ResetCounters();

 private:
  static std::shared_ptr<AssetBundle> BuiltInBundle();  // mounts the default file on first use
};

// The garbage collector, as far as the system asks for it: a counted request.
class GC {
 public:
  GC() = delete;
  static void Collect();
  static int collectCount();
  static void ResetCounters();
};

}  // namespace platform
