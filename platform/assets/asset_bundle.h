// The engine's asset bundles: opened from a seekable stream (blocking or asynchronous), assets
// loaded one by one or all of a type (blocking or asynchronous), unloaded with or without the
// objects loaded from them.
//
// Ownership: the engine owns the stream given to LoadFromStream(Async) from the call on. It
// disposes it when the bundle is unloaded and when the load fails (a null stream is a failed
// load). A loaded bundle stays loaded, and listed by GetAllLoadedAssetBundles, until Unload;
// callers hold it by shared_ptr. Assets: see assets.h.
//
// Reading: the table is read and checked when the bundle opens (asset_bundle_format.h); payloads
// are read when first asked for (on a loader thread for asynchronous loads) and decoded once, on
// the main thread, so repeated loads answer the same object. Names compare ignoring ASCII case.
// Scenes are not returned by the asset loads; the scene loader finds them by name.
//
// Failure: a bad bundle is a null bundle and one engine error line ("AssetBundle: ..." with the
// reason); an asset that is missing answers null quietly, one whose payload does not decode
// answers null with an engine error line. Requests still running when their bundle is unloaded
// complete with null. Nothing here throws for bad bundle content.
//
// Thread-safety: main thread, except that the loader threads read the bundle's stream under the
// bundle's own lock. Asynchronous results arrive through AssetLoader::Tick (assets_async.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/asset_bundle_stream.h"
#include "platform/assets/assets.h"
#include "platform/assets/assets_async.h"

namespace platform {

class AssetBundle;

class AssetBundleCreateRequest final : public AsyncOperation {
 public:
  // Null until done, and when the load failed.
  const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }

 private:
  friend class AssetBundle;
  std::shared_ptr<AssetBundle> bundle_;
};

class AssetBundleRequest final : public AsyncOperation {
 public:
  // The first asset answered (null when none), and all of them (LoadAllAssetsAsync).
  std::shared_ptr<Asset> asset() const { return assets_.empty() ? nullptr : assets_.front(); }
  template <class T>
  std::shared_ptr<T> assetAs() const {
    return std::dynamic_pointer_cast<T>(asset());
  }
  const std::vector<std::shared_ptr<Asset>>& allAssets() const { return assets_; }

 private:
  friend class AssetBundle;
  std::vector<std::shared_ptr<Asset>> assets_;
};

class AssetBundle final : public std::enable_shared_from_this<AssetBundle> {
 public:
  // Blocking open on the calling (main) thread.
  static std::shared_ptr<AssetBundle> LoadFromStream(std::unique_ptr<Stream> stream);
  // The table is read on a loader thread; the request completes at a later AssetLoader::Tick.
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromStreamAsync(
      std::unique_ptr<Stream> stream);

  static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
  // Unloads every loaded bundle (tests and shutdown).
  static void UnloadAllAssetBundles(bool unloadAllObjects);

  ~AssetBundle();
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  // A label for log lines and tests; empty unless set.
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  bool unloaded() const;
  // True when an asset (not a scene) of that name is in the bundle.
  bool Contains(std::string_view name) const;
  std::vector<std::string> GetAllAssetNames() const;
  std::vector<std::string> GetAllScenePaths() const;

  std::shared_ptr<Asset> LoadAsset(std::string_view name, const AssetType& type = AssetType::Any());
  template <class T>
  std::shared_ptr<T> LoadAsset(std::string_view name) {
    return std::dynamic_pointer_cast<T>(LoadAsset(name, AssetType::Of<T>()));
  }
  std::vector<std::shared_ptr<Asset>> LoadAllAssets(const AssetType& type = AssetType::Any());
  // Only the assets whose name `nameFilter` accepts.
  std::vector<std::shared_ptr<Asset>> LoadAllAssets(
      const AssetType& type, const std::function<bool(std::string_view)>& nameFilter);

  std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name,
                                                     const AssetType& type = AssetType::Any());
  std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(const AssetType& type = AssetType::Any());

  // The scene of that name (its last path segment or its whole name, ignoring ASCII case), or
  // null. Blocking.
  std::shared_ptr<SceneAsset> FindScene(std::string_view nameOrPath);

  // Forgets decoded assets that nothing but the bundle holds (a later load decodes them again).
  // Answers how many were dropped.
  std::size_t ReleaseUnusedAssets();

  // Disposes the stream, forgets the bundle's assets (destroying them when asked) and removes
  // the bundle from the loaded list. Later calls do nothing.
  void Unload(bool unloadAllLoadedObjects);

  struct Shared;  // what the loader threads share with the bundle

 private:
  friend class Resources;
  // A bundle that is not listed as loaded (the built-in resources); null on failure.
  static std::shared_ptr<AssetBundle> LoadUnlisted(std::unique_ptr<Stream> stream);
  explicit AssetBundle(std::shared_ptr<Shared> shared);
  static std::shared_ptr<AssetBundle> Open(std::shared_ptr<Shared> shared);

  // Entry indexes that a load of `name` with `type` may answer, in table order.
  std::vector<std::size_t> Candidates(std::string_view name, const AssetType& type) const;
  std::vector<std::size_t> AllOfType(const AssetType& type) const;
  // The decoded asset of entry `i`, decoding `payload` (or reading it now when none is given).
  std::shared_ptr<Asset> Materialize(std::size_t i, std::vector<std::uint8_t>* payload);
  std::shared_ptr<Asset> LoadByKind(AssetKind kind, std::string_view name);
  std::shared_ptr<AssetBundleRequest> StartRequest(std::vector<std::size_t> entries,
                                                   AssetType type, bool firstOnly);

  // constant after construction
  const std::shared_ptr<Shared> shared_;
  std::unordered_map<std::string, std::vector<std::size_t>> byName_;  // ASCII-lower name -> entries

  // main thread only
  std::string name_;
  std::vector<std::shared_ptr<Asset>> cache_;  // by entry index
};

}  // namespace platform
