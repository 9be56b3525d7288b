/*
 * Reads a bundle's entry table from a stream, then reads and decodes payloads on demand and caches
 * each decoded asset under its table index. Synchronous and asynchronous loads meet in
 * Materialize: an asynchronous load moves the stream reading into the first function given to
 * AssetLoader::Submit, while decoding, the cache and the list of loaded bundles belong to the
 * second. Shared carries what both need, so a pending read stays valid when the bundle itself goes
 * away. Unload sets a flag first, after which lookups by name or type find nothing.
 */
#include "platform/assets/asset_bundle.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/base/log.h"
#include "platform/base/text.h"

namespace platform {

// Owned jointly by the bundle and the reads in flight. `unloaded` is atomic because it is tested
// without taking mu.
struct AssetBundle::Shared {
  std::mutex mu;
  std::unique_ptr<Stream> stream;  // guarded by mu; null once disposed
  BundleTable table;               // written before the bundle exists, constant afterwards
  std::atomic<bool> unloaded{false};

  // Reads entry i's payload. False with `error` set when the stream is gone or fails.
  bool ReadPayload(std::size_t i, std::vector<std::uint8_t>& out, std::string& error) {
    const BundleEntry& e = table.entries[i];
    // Held across the seek and all chunks, so another read cannot move the position in between and
    // DisposeStream waits until this one is done.
    std::lock_guard<std::mutex> lock(mu);
    if (!stream) {
      error = "the bundle is unloaded";
      return false;
    }
    try {
      // Allocating inside the try turns a length that cannot be allocated into an error text.
      out.assign(static_cast<std::size_t>(e.length), 0);
      stream->Seek(static_cast<std::int64_t>(e.offset), SeekOrigin::Begin);
      std::size_t done = 0;
      while (done < out.size()) {
        // ReadFully takes a 32-bit count, so a payload is read in pieces of at most 1 GiB: 2.5 GiB
        // takes three reads of 1, 1 and 0.5 GiB. An empty payload reads nothing and succeeds.
        const std::size_t chunk =
            std::min<std::size_t>(out.size() - done, std::size_t{1} << 30);
        std::span<std::uint8_t> window(out.data() + done, chunk);
        const std::int32_t n = stream->ReadFully(window, 0, static_cast<std::int32_t>(chunk));
        if (n != static_cast<std::int32_t>(chunk)) {
          error = "the stream ended inside the payload";
          return false;
        }
        done += chunk;
      }
      return true;
    } catch (const std::exception& ex) {
      error = std::string("stream error: ") + ex.what();
      return false;
    }
  }

  // Disposes the stream once; a throwing Dispose is logged, never propagated.
  void DisposeStream() {
    // The pointer is taken out under the lock but disposed outside it, so a read that comes
    // meanwhile fails at once instead of waiting for Dispose.
    std::unique_ptr<Stream> s;
    {
      std::lock_guard<std::mutex> lock(mu);
      s = std::move(stream);
    }
    if (!s) return;
    try {
      s->Dispose();
    } catch (const std::exception& ex) {
      EngineLog::Error(std::string("AssetBundle: disposing the stream failed: ") + ex.what());
    }
  }
};

namespace {

// main thread only. Never destroyed: assets must not reach the engine during static teardown.
std::vector<std::shared_ptr<AssetBundle>>& Loaded() {
  static auto* loaded = new std::vector<std::shared_ptr<AssetBundle>>();
  return *loaded;
}

// Shared does not dispose its stream by itself. Normally ~AssetBundle does that, but on this path
// no bundle was made.
void FailLoad(AssetBundle::Shared& shared, const std::string& why) {
  shared.DisposeStream();
  EngineLog::Error("AssetBundle: failed to load the bundle: " + why);
}

// "a/b/c" gives "c"; a string without a slash comes back whole.
std::string_view LastSegment(std::string_view s) {
  const auto slash = s.find_last_of('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

}  // namespace

// cache_ has one empty slot per table entry, so both use the same index. Its size is read from
// shared_ because the parameter has been moved from; shared_ must therefore be declared before
// cache_ in the class.
AssetBundle::AssetBundle(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)), cache_(shared_->table.entries.size()) {
  const auto& entries = shared_->table.entries;
  byName_.reserve(entries.size());
  // Names may repeat or differ in case only: entries 2 and 5 named "Icon" and "icon" share the key
  // "icon" with the list {2, 5}.
  for (std::size_t i = 0; i < entries.size(); ++i) byName_[text::ToLower(entries[i].name)].push_back(i);
}

AssetBundle::~AssetBundle() { shared_->DisposeStream(); }

std::shared_ptr<AssetBundle> AssetBundle::Open(std::shared_ptr<Shared> shared) {
  std::shared_ptr<AssetBundle> bundle(new AssetBundle(std::move(shared)));
  // This reference keeps the bundle alive until Unload, even if the caller drops its own.
  Loaded().push_back(bundle);
  return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromStream(std::unique_ptr<Stream> stream) {
  auto bundle = LoadUnlisted(std::move(stream));
  if (bundle) Loaded().push_back(bundle);
  return bundle;
}

// The bundle is left out of Loaded(), so UnloadAllAssetBundles does not reach it and it lives only
// as long as its holders keep it; its destructor then disposes the stream.
std::shared_ptr<AssetBundle> AssetBundle::LoadUnlisted(std::unique_ptr<Stream> stream) {
  auto shared = std::make_shared<Shared>();
  if (!stream) {
    EngineLog::Error("AssetBundle: failed to load the bundle: no stream");
    return nullptr;
  }
  shared->stream = std::move(stream);
  std::string error;
  {
    // The lock must end with this block: FailLoad takes the same mutex in DisposeStream, and
    // std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(shared->mu);
    error = ReadBundleTable(*shared->stream, shared->table);
  }
  if (!error.empty()) {
    FailLoad(*shared, error);
    return nullptr;
  }
  return std::shared_ptr<AssetBundle>(new AssetBundle(std::move(shared)));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromStreamAsync(
    std::unique_ptr<Stream> stream) {
  auto request = std::make_shared<AssetBundleCreateRequest>();
  auto shared = std::make_shared<Shared>();
  shared->stream = std::move(stream);
  auto error = std::make_shared<std::string>();
  // The table and error text are filled in the first function and read in the second, which alone
  // creates and lists the bundle.
  AssetLoader::Submit(
      [shared, error] {
        std::lock_guard<std::mutex> lock(shared->mu);
        if (!shared->stream) {
          *error = "no stream";
          return;
        }
        *error = ReadBundleTable(*shared->stream, shared->table);
      },
      [request, shared, error] {
        if (!error->empty()) {
          FailLoad(*shared, *error);
        } else {
          request->bundle_ = Open(shared);
        }
        // Comes last, so that bundle_ is set before the request counts as complete. A failed load
        // completes too, without a bundle.
        request->Complete();
      });
  return request;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
  return Loaded();
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
  // A copy, because Unload erases the bundle from Loaded() and would invalidate a loop over the
  // list itself.
  auto all = Loaded();
  for (auto& b : all) b->Unload(unloadAllObjects);
}

bool AssetBundle::unloaded() const { return shared_->unloaded.load(); }

// Scenes do not count, and an unloaded bundle contains nothing.
bool AssetBundle::Contains(std::string_view name) const {
  return !Candidates(name, AssetType::Any()).empty();
}

// Reads only the table, which Unload leaves in place, so the names are still available afterwards.
std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  for (const auto& e : shared_->table.entries) {
    if (e.kind != AssetKind::Scene) out.push_back(e.name);
  }
  return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
  std::vector<std::string> out;
  for (const auto& e : shared_->table.entries) {
    if (e.kind == AssetKind::Scene) out.push_back(e.name);
  }
  return out;
}

// Filters by the kind in the table; an unset type.kind accepts each kind but scenes. Callers that
// need the exact type test Matches on the decoded asset.
std::vector<std::size_t> AssetBundle::Candidates(std::string_view name,
                                                 const AssetType& type) const {
  std::vector<std::size_t> out;
  if (unloaded()) return out;
  auto it = byName_.find(text::ToLower(name));
  if (it == byName_.end()) return out;
  for (std::size_t i : it->second) {  // in table order
    const auto& e = shared_->table.entries[i];
    if (e.kind == AssetKind::Scene) continue;
    if (type.kind && e.kind != *type.kind) continue;
    out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> AssetBundle::AllOfType(const AssetType& type) const {
  std::vector<std::size_t> out;
  if (unloaded()) return out;
  const auto& entries = shared_->table.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.kind == AssetKind::Scene) continue;
    if (!type.kind || e.kind == *type.kind) out.push_back(i);
  }
  return out;
}

// Gives the asset for entry i from the cache, from bytes already read when `payload` is given
// (they are moved out), or by reading the stream now. Failures are logged here, so callers just go
// on to the next candidate.
std::shared_ptr<Asset> AssetBundle::Materialize(std::size_t i,
                                                std::vector<std::uint8_t>* payload) {
  if (unloaded() || i >= cache_.size()) return nullptr;
  // A destroyed asset is not handed out again; the entry is decoded anew and replaces it in the
  // slot.
  if (cache_[i] && !cache_[i]->destroyed()) return cache_[i];
  const BundleEntry& entry = shared_->table.entries[i];
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (payload) {
    bytes = std::move(*payload);
  } else if (!shared_->ReadPayload(i, bytes, error)) {
    EngineLog::Error(std::string("AssetBundle: cannot read ") + AssetKindName(entry.kind) + " '" +
                     entry.name + "': " + error);
    return nullptr;
  }
  // Decoding may ask for other entries through the callback, which comes back into Materialize.
  // That works because ReadPayload has released the stream mutex by now.
  auto asset = DecodeAsset(
      entry, std::move(bytes),
      [this](AssetKind kind, std::string_view name) { return LoadByKind(kind, name); }, error);
  if (!asset) {
    EngineLog::Error(std::string("AssetBundle: cannot load ") + AssetKindName(entry.kind) + " '" +
                     entry.name + "': " + error);
    return nullptr;
  }
  cache_[i] = asset;
  return asset;
}

std::shared_ptr<Asset> AssetBundle::LoadByKind(AssetKind kind, std::string_view name) {
  for (std::size_t i : Candidates(name, AssetType::OfKind(kind))) {
    if (auto a = Materialize(i, nullptr)) return a;
  }
  return nullptr;
}

// When several entries share the name, one that fails to load or does not match gives way to the
// next in table order.
std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name, const AssetType& type) {
  for (std::size_t i : Candidates(name, type)) {
    auto a = Materialize(i, nullptr);
    if (a && type.Matches(*a)) return a;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Asset>> AssetBundle::LoadAllAssets(const AssetType& type) {
  return LoadAllAssets(type, nullptr);
}

std::vector<std::shared_ptr<Asset>> AssetBundle::LoadAllAssets(
    const AssetType& type, const std::function<bool(std::string_view)>& nameFilter) {
  std::vector<std::shared_ptr<Asset>> out;
  for (std::size_t i : AllOfType(type)) {
    // Tested before Materialize, so entries filtered out are neither read nor decoded.
    if (nameFilter && !nameFilter(shared_->table.entries[i].name)) continue;
    auto a = Materialize(i, nullptr);
    if (a && type.Matches(*a)) out.push_back(std::move(a));
  }
  return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name,
                                                                const AssetType& type) {
  return StartRequest(Candidates(name, type), type, true);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(const AssetType& type) {
  return StartRequest(AllOfType(type), type, false);
}

// Reads the payloads of all given entries even with `firstOnly`, since whether an entry loads and
// matches is known only after decoding.
std::shared_ptr<AssetBundleRequest> AssetBundle::StartRequest(std::vector<std::size_t> entries,
                                                              AssetType type, bool firstOnly) {
  auto request = std::make_shared<AssetBundleRequest>();
  struct Read {
    std::size_t index;
    bool needed;
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  auto reads = std::make_shared<std::vector<Read>>();
  reads->reserve(entries.size());
  for (std::size_t i : entries) {
    // A hint taken at request time. If the cached asset is destroyed before completion,
    // Materialize reads the payload there; if the entry gets cached meanwhile, the bytes read are
    // dropped.
    const bool cached = cache_[i] && !cache_[i]->destroyed();
    reads->push_back(Read{i, !cached, false, {}, {}});
  }
  // A pending request does not keep the bundle alive. If the bundle is gone at completion, the
  // request completes without assets.
  std::weak_ptr<AssetBundle> self = weak_from_this();
  auto shared = shared_;
  AssetLoader::Submit(
      [reads, shared] {
        for (Read& r : *reads) {
          if (!r.needed) continue;
          // Stopping early loses nothing, as the completion below ignores the reads of an unloaded
          // bundle.
          if (shared->unloaded) return;
          r.ok = shared->ReadPayload(r.index, r.bytes, r.error);
        }
      },
      [request, reads, self, type, firstOnly] {
        auto bundle = self.lock();
        if (bundle && !bundle->unloaded()) {
          for (Read& r : *reads) {
            std::shared_ptr<Asset> a;
            if (!r.needed || r.ok) {
              a = bundle->Materialize(r.index, r.needed ? &r.bytes : nullptr);
            } else if (!bundle->unloaded()) {
              const BundleEntry& e = bundle->shared_->table.entries[r.index];
              EngineLog::Error(std::string("AssetBundle: cannot read ") + AssetKindName(e.kind) +
                               " '" + e.name + "': " + r.error);
            }
            if (a && type.Matches(*a)) {
              request->assets_.push_back(std::move(a));
              if (firstOnly) break;
            }
          }
        }
        request->Complete();
      });
  return request;
}

// Matches the full path or its last segment, ignoring case: "x/y/Main" answers to "main" and
// "X/Y/MAIN". The first match in table order decides, so if it fails to load the result is null
// and no later entry is tried.
std::shared_ptr<SceneAsset> AssetBundle::FindScene(std::string_view nameOrPath) {
  if (unloaded()) return nullptr;
  const auto& entries = shared_->table.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.kind != AssetKind::Scene) continue;
    if (text::EqualsIgnoreCase(e.name, nameOrPath) ||
        text::EqualsIgnoreCase(LastSegment(e.name), nameOrPath)) {
      return std::dynamic_pointer_cast<SceneAsset>(Materialize(i, nullptr));
    }
  }
  return nullptr;
}

std::size_t AssetBundle::ReleaseUnusedAssets() {
  std::size_t dropped = 0;
  // Sprites hold their textures: repeat until a pass drops nothing.
  for (bool again = true; again;) {
    again = false;
    for (auto& a : cache_) {
      // A count of 1 means the cache is the only holder. With a texture in slot 0 and its sprite
      // in slot 1, the first pass drops the sprite, the second the texture, and the third finds
      // nothing.
      if (a && a.use_count() == 1) {
        a.reset();
        ++dropped;
        again = true;
      }
    }
  }
  return dropped;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  // The exchange lets only the first call through, and sets the flag before the stream goes, so
  // pending reads can stop.
  if (shared_->unloaded.exchange(true)) return;
  // The erase below may drop the last other reference; this one keeps the bundle alive until the
  // function returns.
  auto keep = shared_from_this();
  shared_->DisposeStream();
  std::vector<std::shared_ptr<Asset>> cache;
  // The bundle's references end with this local vector. Without unloadAllLoadedObjects, assets
  // still held elsewhere live on undestroyed.
  cache.swap(cache_);
  if (unloadAllLoadedObjects) {
    for (auto& a : cache) {
      if (a) a->Destroy();
    }
  }
  auto& loaded = Loaded();
  loaded.erase(std::remove(loaded.begin(), loaded.end(), keep), loaded.end());
}

}  // namespace platform
