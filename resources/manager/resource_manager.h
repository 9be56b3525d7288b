// ResourceManager: the static loading service through which the launcher and the game code get
// everything that ships as engine asset bundles (bundle mode) or as built-in resources.
//
// Bundles: an asset url is a bundle path, optionally followed by '$' and the asset name
// ("UI/Main$Panel"). The bundle path becomes a physical name (the bundle's key and file name) by
// the group prefixes, lower case and ".bytes". A bundle file is read from the hot-update folder
// when the journal lists it, else from the package, and downloaded on demand when neither has it.
// Concurrent loads of one key join one load; a bundle loaded with its dependencies holds one
// reference on each; an unused holder is swept after its expiry (60 s after loading, dependencies
// at once, audio bundles never) by the sweep that Update runs every 300th frame.
//
// Assets: Load, LoadAllSprite and LoadScene are counted (progressing defers the sweep), cached by
// url and guarded (a throwing callback is reported to OnException and disturbs no counter). The
// unsafe loads bypass the counting: LoadBundleUnsafe hands the bundle to the caller, who unloads
// it; LoadAssetUnsafe unloads its bundle right after the answer.
//
// Every load answers through its callback (null on failure), never through a return value.
//
// Paths: relative paths from the journal and from asset urls never leave their folder: a path
// that is rooted, holds "..", a backslash or an empty segment is refused (logged, answered null)
// and never recorded as a hot-update file.
//
// Ownership: the manager owns every registered ResourceHolder; loaded bundles are unloaded by
// UnLoadBundle and the sweep, not by Dispose. An object-template instance answered by
// Load<platform::SceneObject> belongs to the caller.
// Failure: see each operation; nothing here throws for bad outside input, except the open error
// of LoadBundleUnsafe / LoadAssetStream for a file that cannot be opened (the caller's to catch)
// and AddAlreadyLoadedBundle's Core::DuplicateKey.
// Thread-safety: main thread only, no locks. Engine and download completions arrive on the main
// thread in the frame loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/async_combiner.h"
#include "foundation/callback.h"
#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/assets.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "resources/manager/resource_holder.h"

namespace Core {

// What Load<T> answers: the shared asset, or for the scene-object type a new instance of an
// object template (owned by the caller).
template <class T>
struct LoadedAsset {
  using type = std::shared_ptr<T>;
};
template <>
struct LoadedAsset<platform::SceneObject> {
  using type = platform::SceneObject*;
};
template <class T>
using LoadedAssetT = typename LoadedAsset<T>::type;

// All sprites of a bundle; null for "not found".
using AssetArray = std::shared_ptr<const std::vector<std::shared_ptr<platform::Asset>>>;

class ResourceManager {
 public:
  ResourceManager() = delete;

  // --- properties (main thread) ---
  // The hot-update folder (app data + "/GameRes/"); null until the launcher sets it.
  static inline std::optional<std::string> UPDATE_PATH;
  static inline bool IsUseAssetBundle = false;
  // While true the sweep is deferred (the engine's unused-asset unload still runs).
  static inline bool PauseGC = false;
  // Source of dependency lists; set by the game code. Until then bundles load without them.
  static inline std::shared_ptr<platform::AssetBundleManifest> Mainfest;
  // Seconds: the expiry of a loaded bundle and the sweep interval.
  static inline std::int32_t GCInterval = 60;
  // Receives the text of an exception thrown by a Load callback; unset: logged as an error.
  static inline CallBack<std::string> OnException;

  // --- set-up and paths ---
  // Creates UPDATE_PATH when missing, subscribes to the scene-loaded event, stores the mode, sets
  // the next sweep to now + GCInterval and, in bundle mode, records every line of UPDATE_PATH +
  // "list.settings" (CR, LF and CRLF end a line; a UTF-8 BOM is skipped).
  static void Initialize(bool isUseAssetBundle);
  // Records the text before the first '|' (all of it without one) as a file of the hot-update
  // folder; nothing for null, empty or unsafe paths (see the file comment).
  static void AddHotfixDownloadedFile(std::string_view str);
  static void InitPhysicalUrls(std::vector<std::string> phyUrls);
  // A path under the streaming-assets root or the app data folder (ignoring case) as it is; a
  // recorded hot-update file as UPDATE_PATH + fileUrl; else streaming root + '/' + fileUrl.
  static std::string GetFullUrlPath(const std::string& fileUrl);
  // Splits "path$name". Without '$': path = url, name null. Several '$': error line, false, both
  // null.
  static bool TryGetBundleUrl(const std::string& url, std::optional<std::string>& path,
                              std::optional<std::string>& name);
  static std::string GetPhysicalBundleUrl(const std::string& url);

  // --- bundles ---
  // Loads (or joins the load of) the bundle at a bundle path with its dependencies; answers the
  // holder, or null when its bundle could not be loaded. The callback is not guarded.
  static void LoadBundle(const std::string& url, CallBack<ResourceHolderPtr> callBack);
  // Loads one bundle file into `holder` and finishes one job of `comber`; a missing file is
  // downloaded first (WebDownloader) and then loaded.
  static void LoadBundleInternal(const std::string& key, ResourceHolderPtr holder,
                                 std::shared_ptr<AsyncCombiner> comber);
  // Unloads the bundle of an asset url at once, whatever its RefCount, and forgets the url's
  // cached request. Warning "AseetBundle not found:" + url when not registered.
  static void UnLoadBundle(const std::string& url);
  // Releases a holder: its dependencies lose one reference each, the bundle is unloaded; it
  // stays registered.
  static void UnLoadBundle(const ResourceHolderPtr& holder, bool unloadAllLoadedObjects);
  // Bundle mode, urls under "Audio/" (ignoring case): the holder (or the url's registered one)
  // never expires. Error "Bundle not found:" + url when neither is there.
  static void RetainBundleIfLoadAudio(const std::string& url, ResourceHolderPtr holder);
  // The registered holder of the url's bundle (bundle mode), else null and the warning
  // "Not found:" + url. RefCount is not touched.
  static ResourceHolderPtr GetBundleUnsafe(const std::string& url);
  // Registers a bundle loaded elsewhere (RefCount 0); a name already registered raises
  // Core::DuplicateKey.
  static void AddAlreadyLoadedBundle(const std::string& url,
                                     std::shared_ptr<platform::AssetBundle> bundle,
                                     std::int32_t expirationTime);

  // --- queries ---
  static std::int32_t GetBundleCount();
  static std::string GetBundleMainAssetName(const std::string& path,
                                            const std::optional<std::string>& name);
  // Ordinal prefix test ignoring ASCII case.
  static bool StrStartsWith(std::string_view str, std::string_view pattern);

  // --- sweep and teardown ---
  // Unloads unused, expired holders until a pass finds none; deferred by 5 s when bundle mode is
  // off, a counted load is in flight or PauseGC is set.
  static void UnloadAllUnusedAssets();
  // Once per frame: on frames that are a multiple of 300 whose now > next sweep (as floats).
  static void Update();
  static void OnLowMemory();
  // Forgets everything; loaded bundles are not unloaded.
  static void Dispose();

  // --- assets, sprites, scenes ---
  template <class T>
  static void Load(const std::string& url, CallBack<LoadedAssetT<T>> callBack) {
    LoadCounted(url, AssetTypeFor<T>(),
                [url, callBack](std::shared_ptr<platform::Asset> obj) {
                  OnAssetLoaded<T>(url, std::move(obj), callBack);
                },
                [callBack] {
                  if (!callBack.IsEmpty()) callBack(LoadedAssetT<T>{});
                });
  }
  static void LoadAllSprite(const std::string& url, CallBack<AssetArray> callBack);
  // Replaces the current scene. A second load of a url whose scene is loading gets no answer.
  static void LoadScene(const std::string& url, CallBack<> callBack);
  static void UnLoadScene(CallBack<> callback);
  // Guarded delivery of one asset; subtracts one from the in-flight count exactly once.
  template <class T>
  static void OnAssetLoaded(const std::string& url, std::shared_ptr<platform::Asset> obj,
                            const CallBack<LoadedAssetT<T>>& callBack);

  // One-shot asset load from a bundle that is unloaded right after the answer (bundle mode), or
  // from the built-in resources. Touches no counter; the callback is not guarded.
  template <class T>
  static void LoadAssetUnsafe(const std::string& url, const std::string& name,
                              CallBack<std::shared_ptr<T>> callBack, bool unloadAllLoadedObjects,
                              bool appendBytesExtension) {
    static_assert(std::is_base_of_v<platform::Asset, T>, "LoadAssetUnsafe answers assets");
    LoadAssetUnsafeCore(url, name, platform::AssetType::Of<T>(),
                        [callBack](std::shared_ptr<platform::Asset> a) {
                          if (!callBack.IsEmpty()) callBack(std::dynamic_pointer_cast<T>(a));
                        },
                        unloadAllLoadedObjects, appendBytesExtension);
  }
  // Blocking load of a bundle that belongs to the caller (null when the engine cannot load it).
  // A file that cannot be opened raises its open error to the caller.
  static void LoadBundleUnsafe(const std::string& url,
                               CallBack<std::shared_ptr<platform::AssetBundle>> callBack,
                               bool appendBytesExtension);
  // Answers at once with BundleSystem::Open(GetFullUrlPath(url), encrypted); the stream belongs
  // to the callback. A file that cannot be opened raises its open error.
  static void LoadAssetStream(const std::string& url,
                              CallBack<std::shared_ptr<platform::Stream>> callBack, bool encrypted);

  // --- observation (tests and diagnostics) ---
  static std::int32_t ProgressingCount();
  static std::size_t RequestCount();
  static std::size_t LoadingBundleCount();
  static std::int32_t GCNextSecondTime();

 private:
  using Deliver = std::function<void(std::shared_ptr<platform::Asset>)>;

  template <class T>
  static platform::AssetType AssetTypeFor() {
    if constexpr (std::is_same_v<T, platform::SceneObject>) {
      return platform::AssetType::Of<platform::ObjectTemplate>();
    } else {
      return platform::AssetType::Of<T>();
    }
  }
  // `answerNull` answers a url that cannot be split or a bundle that cannot be loaded (those
  // causes are logged where they are found).
  static void LoadCounted(const std::string& url, platform::AssetType type, Deliver deliver,
                          std::function<void()> answerNull);
  static void LoadAssetUnsafeCore(const std::string& url, const std::string& name,
                                  platform::AssetType type, Deliver deliver,
                                  bool unloadAllLoadedObjects, bool appendBytesExtension);
  static void EndProgress();
  static void ReportException(const std::string& text);
};

template <class T>
void ResourceManager::OnAssetLoaded(const std::string& url, std::shared_ptr<platform::Asset> obj,
                                    const CallBack<LoadedAssetT<T>>& callBack) {
  EndProgress();
  platform::SceneObject* instance = nullptr;
  try {
    if (platform::IsNull(obj)) {
      Logger::LogError("NotFound:" + url);
      if (!callBack.IsEmpty()) callBack(LoadedAssetT<T>{});
      return;
    }
    if (callBack.IsEmpty()) return;
    if constexpr (std::is_same_v<T, platform::SceneObject>) {
      auto tpl = std::dynamic_pointer_cast<platform::ObjectTemplate>(obj);
      if (!tpl) throw InvalidOperation("InvalidCast: " + obj->name() + " is not an object template");
      instance = tpl->Instantiate();
      if (instance == nullptr) throw InvalidOperation("Instantiate failed: " + obj->name());
      callBack(instance);
    } else {
      auto asset = std::dynamic_pointer_cast<T>(obj);
      if (!asset) throw InvalidOperation("InvalidCast: " + obj->name() + " is not of the type asked");
      callBack(asset);
    }
  } catch (const std::exception& e) {
    if (instance != nullptr) platform::Engine::Destroy(instance);
    ReportException(e.what());
  }
}

}  // namespace Core
