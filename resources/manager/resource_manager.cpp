/*
 * Turns urls into loaded assets, sprites and scenes, taken from bundle files or from the engine's
 * own resources as IsUseAssetBundle says. In bundle mode a url is split at '$', its path becomes a
 * lower-case key, and LoadBundle answers from the holder table, joins a load in progress or starts
 * one together with its dependencies. One State object is shared throughout: progressing counts
 * loads under way and postpones the sweep, while RefCount and ExpirationTime decide which holders
 * the sweep unloads. Initialize sets the mode and the first sweep time, so it comes before
 * loading; Dispose resets both.
 */
#include "resources/manager/resource_manager.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "foundation/format.h"
#include "foundation/string_kit.h"
#include "foundation/time_kit.h"
#include "platform/app/app.h"
#include "platform/assets/assets_resources.h"
#include "platform/assets/scene_loader.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "resources/archive/bundle_system.h"
#include "resources/download/safe_path.h"
#include "resources/download/web_downloader.h"

namespace Core {
namespace {

// Registered holders in registration order, so that the sweep's order is deterministic.
class HolderTable {
 public:
  using Item = std::pair<std::string, ResourceHolderPtr>;

  ResourceHolderPtr Find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : it->second->second;
  }
  bool Contains(const std::string& key) const { return index_.count(key) != 0; }
  // Replaces the holder of a key already present, keeping its place.
  void Set(const std::string& key, ResourceHolderPtr holder) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      it->second->second = std::move(holder);
      return;
    }
    items_.emplace_back(key, std::move(holder));
    index_.emplace(key, std::prev(items_.end()));
  }
  void Erase(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    // The item goes first, because its iterator is read from the index entry that the next line
    // destroys.
    items_.erase(it->second);
    index_.erase(it);
  }
  std::size_t Size() const { return items_.size(); }
  void Clear() {
    items_.clear();
    index_.clear();
  }
  std::list<Item>& Items() { return items_; }
  void Reserve(std::size_t n) { index_.reserve(n); }

 private:
  // index_ keeps iterators into this list; they stay valid while other items are added or erased,
  // which a vector would not guarantee.
  std::list<Item> items_;
  std::unordered_map<std::string, std::list<Item>::iterator> index_;
};

struct State {
  State() {
    bundles.Reserve(512);
    bundleAsyncs.reserve(512);
    requests.reserve(256);
    garbageBundle.reserve(256);
  }
  std::vector<std::string> physicalUrls;
  std::unordered_set<std::string> hotfixs;
  std::vector<std::string> garbageBundle;
  HolderTable bundles;
  // Loads in progress by bundle key. The handler that removes an entry also puts the holder into
  // bundles, so a later caller finds the key in one of the two.
  std::unordered_map<std::string, std::shared_ptr<AsyncCombiner>> bundleAsyncs;
  // Requests by whole url, '$' part included. Asset and sprite requests stay after completion, so
  // a repeated load joins the finished one; a scene's entry is erased once the scene has loaded.
  std::unordered_map<std::string, std::shared_ptr<platform::AsyncOperation>> requests;
  // Each counted load raises this once and must lower it once through EndProgress; while it is
  // above zero the sweep is put off.
  std::int32_t progressing = 0;
  // INT32_MAX means that no sweep is due: Now() cannot exceed it, so Update stays idle until a
  // real time is stored.
  std::int32_t gcNextSecondTime = INT32_MAX;
};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
State& S() {
  static State state;
  return state;
}

std::int32_t Now() { return TimeKit::GetNowSecondTime(); }

std::string DollarsToSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '$', '/');
  return s;
}

// An empty root is skipped because every string starts with the empty prefix, and each url would
// then count as lying under it.
bool UnderRoot(std::string_view url) {
  const std::string streaming = platform::App::streamingAssetsPath();
  const std::string data = platform::App::persistentDataPath();
  return (!streaming.empty() && ResourceManager::StrStartsWith(url, streaming)) ||
         (!data.empty() && ResourceManager::StrStartsWith(url, data));
}

// A url must lie under one of the two roots or be accepted by IsSafeRelativePath. Otherwise this
// throws, and LoadBundleUnsafe and LoadAssetStream let the exception through to their caller.
std::string SafeFullPath(const std::string& url) {
  if (!UnderRoot(url) && !IsSafeRelativePath(url)) throw ArgumentError("Path not allowed:" + url);
  return ResourceManager::GetFullUrlPath(url);
}

// The lines of a file by the shared line rule (its BOM dropped); nothing when it cannot be read.
std::vector<std::string> ReadAllLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text::SplitLines(content, text::EmptyLines::Drop);
}

// Runs `fn` when the scope ends, also by an exception.
template <class F>
struct ScopeExit {
  // Must not throw: the destructor is implicitly noexcept, so an exception leaving it ends the
  // program.
  F fn;
  ~ScopeExit() { fn(); }
};
// Lets `ScopeExit x{lambda}` deduce F; before C++20 an aggregate has no constructor to deduce it
// from.
template <class F>
ScopeExit(F) -> ScopeExit<F>;

}  // namespace

bool ResourceHolder::IsUnusedAndExpired() const { return IsUnusedAndExpired(Now()); }

// --- set-up and paths ---

void ResourceManager::Initialize(bool isUseAssetBundle) {
  if (UPDATE_PATH && !UPDATE_PATH->empty()) {
    std::error_code ec;
    std::filesystem::create_directories(*UPDATE_PATH, ec);
    if (ec) Logger::LogError("Cannot create " + *UPDATE_PATH + ": " + ec.message());
  }
  IsUseAssetBundle = isUseAssetBundle;
  S().gcNextSecondTime = Now() + GCInterval;
  if (!IsUseAssetBundle || !UPDATE_PATH) return;
  // UPDATE_PATH must end in a separator, since file names are appended to it directly here, in
  // GetFullUrlPath and in LoadBundleFile.
  const std::string list = *UPDATE_PATH + "list.settings";
  std::error_code ec;
  if (!std::filesystem::exists(list, ec)) return;
  for (const std::string& line : ReadAllLines(list)) AddHotfixDownloadedFile(line);
}

void ResourceManager::AddHotfixDownloadedFile(std::string_view str) {
  if (str.empty()) return;
  // Only the text before the first '|' counts: "ui/a.bytes|12" registers "ui/a.bytes". Without a
  // '|' the whole line is the path.
  std::string_view path = str.substr(0, str.find('|'));
  if (!IsSafeRelativePath(path)) {
    Logger::LogWarning("Hot-update path not allowed:" + std::string(path));
    return;
  }
  S().hotfixs.emplace(path);
}

void ResourceManager::InitPhysicalUrls(std::vector<std::string> phyUrls) {
  S().physicalUrls = std::move(phyUrls);
}

// A name in hotfixs resolves to UPDATE_PATH, other relative names to the streaming root. The
// lookup is exact and case-sensitive, so an entry for a bundle must be spelt like its lower-case
// key.
std::string ResourceManager::GetFullUrlPath(const std::string& fileUrl) {
  if (UnderRoot(fileUrl)) return fileUrl;
  // The builder may still hold text from an earlier use, hence the clear; the return copies the
  // result out of it.
  std::string& sb = StringKit::StringBuilder();
  sb.clear();
  if (S().hotfixs.count(fileUrl) != 0) {
    sb += UPDATE_PATH.value_or("");
  } else {
    sb += platform::App::streamingAssetsPath();
    sb += '/';
  }
  sb += fileUrl;
  return sb;
}

// "ui/icons$star" gives path "ui/icons" and name "star"; "ui/icons" gives the path alone and no
// name. A second '$' is an error that leaves both empty.
bool ResourceManager::TryGetBundleUrl(const std::string& url, std::optional<std::string>& path,
                                      std::optional<std::string>& name) {
  const std::size_t first = url.find('$');
  if (first == std::string::npos) {
    path = url;
    name.reset();
    return true;
  }
  if (url.find('$', first + 1) != std::string::npos) {
    Logger::LogError("路径不合法 包含多个 '$' 符!url:" + url);
    path.reset();
    name.reset();
    return false;
  }
  path = url.substr(0, first);
  name = url.substr(first + 1);
  return true;
}

// Urls under a listed prefix share one bundle per next path segment. With the prefix "Audio/",
// "Audio/Bgm/Town" is cut at index 9 and gives "audio/bgm.bytes"; without a matching prefix it
// gives "audio/bgm/town.bytes". Prefixes are tried from the last to the first, and the first match
// ends the search even when it cuts nothing.
std::string ResourceManager::GetPhysicalBundleUrl(const std::string& url) {
  std::string_view cut = url;
  const std::vector<std::string>& prefixes = S().physicalUrls;
  for (std::size_t i = prefixes.size(); i-- > 0;) {
    const std::string& prefix = prefixes[i];
    if (!StrStartsWith(url, prefix)) continue;
    const std::size_t sep = url.find_first_of("/$", prefix.size());
    if (sep != std::string::npos && sep > prefix.size()) cut = cut.substr(0, sep);
    break;
  }
  std::string key = text::ToLower(cut);
  key += ".bytes";
  return key;
}

// --- bundles ---

void ResourceManager::LoadBundle(const std::string& url, CallBack<ResourceHolderPtr> callBack) {
  State& s = S();
  const std::string key = GetPhysicalBundleUrl(url);
  // A holder without a bundle is answered as null, so receivers need to test only the pointer.
  auto answer = [callBack](const ResourceHolderPtr& holder) {
    if (!callBack.IsEmpty()) callBack(holder && holder->Bundle ? holder : nullptr);
  };

  // This also finds a holder whose load failed: it answers null, with no new attempt, until it is
  // swept or unloaded.
  if (ResourceHolderPtr holder = s.bundles.Find(key)) {
    answer(holder);
    return;
  }
  if (auto it = s.bundleAsyncs.find(key); it != s.bundleAsyncs.end()) {
    // Relies on the handler attached by the first caller running before this one, since that
    // handler puts the holder into the table searched here.
    it->second->OnComplete += CallBack<>::Lambda([key, answer] {
      ResourceHolderPtr holder = S().bundles.Find(key);
      if (!holder) Logger::LogError("Not found:" + key);
      answer(holder);
    });
    return;
  }

  auto holder = std::make_shared<ResourceHolder>(nullptr, -1);
  auto comber = std::make_shared<AsyncCombiner>();
  s.bundleAsyncs[key] = comber;
  // Attached before the load starts, because a refused path calls OnFinish before
  // LoadBundleInternal returns. The holder is registered even when its bundle is null, and its
  // lifetime of GCInterval counts from completion, not from the request.
  comber->OnComplete += CallBack<>::Lambda([key, holder, answer] {
    holder->ExpirationTime = Now() + GCInterval;
    S().bundles.Set(key, holder);
    S().bundleAsyncs.erase(key);
    answer(holder);
  });
  comber->BeginAsync();
  LoadBundleInternal(key, holder, comber);

  std::vector<std::string> deps;
  // The names are used as table keys without passing through GetPhysicalBundleUrl, so the manifest
  // must already list them in that form.
  if (Mainfest) deps = Mainfest->GetAllDependencies(key);
  if (!deps.empty()) {
    holder->Dependencies.reserve(deps.size());
    for (std::size_t i = deps.size(); i-- > 0;) {
      const std::string dep = deps[i];
      // One unit per dependency, matched by the OnFinish in whichever branch below handles it;
      // without the match the combiner would never complete.
      comber->BeginAsync();
      if (ResourceHolderPtr registered = s.bundles.Find(dep)) {
        ++registered->RefCount;
        holder->Dependencies.push_back(registered);
        comber->OnFinish();
      } else if (auto it = s.bundleAsyncs.find(dep); it != s.bundleAsyncs.end()) {
        it->second->OnComplete += CallBack<>::Lambda([dep, holder, comber] {
          if (ResourceHolderPtr d = S().bundles.Find(dep)) {
            // The reference is taken only now, when the other load has registered its holder.
            ++d->RefCount;
            holder->Dependencies.push_back(d);
          } else {
            Logger::LogError("Not found:" + dep);
          }
          comber->OnFinish();
        });
      } else {
        // Expiry 0 ties the dependency's life to its dependents: it becomes due for the sweep as
        // soon as RefCount falls back to zero.
        auto depHolder = std::make_shared<ResourceHolder>(nullptr, 0);
        auto depComber = std::make_shared<AsyncCombiner>();
        depComber->BeginAsync();
        depComber->OnComplete += CallBack<>::Lambda([dep, depHolder, holder, comber] {
          // The reference is counted before the holder enters the table, so a sweep never sees
          // this expired holder there with a count of zero.
          ++depHolder->RefCount;
          holder->Dependencies.push_back(depHolder);
          S().bundles.Set(dep, depHolder);
          S().bundleAsyncs.erase(dep);
          comber->OnFinish();
        });
        s.bundleAsyncs[dep] = depComber;
        LoadBundleInternal(dep, depHolder, depComber);
        depComber->ReadyAsync();
      }
    }
  }
  // Called only after every dependency has been begun; the bundle's own file may have finished
  // before this point.
  comber->ReadyAsync();
}

namespace {

// Opens the bundle file if it exists, else downloads it and calls itself once more with
// mayDownload false. A failure leaves holder->Bundle null and still calls comber->OnFinish,
// because those waiting on the combiner would otherwise never be answered.
void LoadBundleFile(const std::string& key, const ResourceHolderPtr& holder,
                    const std::shared_ptr<AsyncCombiner>& comber, bool mayDownload) {
  const std::string full = ResourceManager::GetFullUrlPath(key);
  const bool web = ResourceManager::StrStartsWith(full, "http");
  if (!UnderRoot(key) && !web && !IsSafeRelativePath(key)) {
    Logger::LogError("Bundle path not allowed:" + key);
    comber->OnFinish();
    return;
  }
  bool failed = false;
  if (!web && BundleSystem::Exists(full)) {
    try {
      std::unique_ptr<platform::Stream> stream = BundleSystem::Open(full, true);
      auto request = platform::AssetBundle::LoadFromStreamAsync(std::move(stream));
      request->OnCompleted([holder, comber, key](platform::AsyncOperation& op) {
        auto& create = static_cast<platform::AssetBundleCreateRequest&>(op);
        holder->Bundle = create.assetBundle();
        if (holder->Bundle) holder->Bundle->SetName(key);
        comber->OnFinish();
      });
    } catch (const std::exception& e) {
      Logger::LogError(e.what());
      failed = true;
    }
    // Done after the catch block, so that an exception from the waiting callbacks is not raised
    // inside the handler.
    if (failed) comber->OnFinish();
    return;
  }
  if (!mayDownload || (!web && !ResourceManager::UPDATE_PATH)) {
    // Downloaded once and still not there (or nowhere to put it): no endless retry.
    Logger::LogError("File Download failed:" + key);
    comber->OnFinish();
    return;
  }
  const std::string target = web ? full : *ResourceManager::UPDATE_PATH + key;
  WebDownloader::Download(key, target, CallBack<bool>::Lambda([key, holder, comber](bool ok) {
                            if (ok) {
                              Logger::Log("File Download Success:" + key);
                              // Must precede the second attempt: registering the key makes
                              // GetFullUrlPath resolve it to UPDATE_PATH, where the downloaded
                              // file lies.
                              ResourceManager::AddHotfixDownloadedFile(key);
                              LoadBundleFile(key, holder, comber, false);
                            } else {
                              Logger::LogError("File Download failed:" + key);
                              comber->OnFinish();
                            }
                          }),
                          0);
}

}  // namespace

void ResourceManager::LoadBundleInternal(const std::string& key, ResourceHolderPtr holder,
                                         std::shared_ptr<AsyncCombiner> comber) {
  LoadBundleFile(key, holder, comber, true);
}

// Unloads at once, whatever the RefCount or expiry, and has the bundle's loaded objects unloaded
// too, whereas the sweep passes false. The cached request for this url goes as well, so the next
// load makes a new one.
void ResourceManager::UnLoadBundle(const std::string& url) {
  if (!IsUseAssetBundle) return;
  std::optional<std::string> path, name;
  if (!TryGetBundleUrl(url, path, name)) return;
  const std::string key = GetPhysicalBundleUrl(*path);
  ResourceHolderPtr holder = S().bundles.Find(key);
  if (!holder) {
    Logger::LogWarning("AseetBundle not found:" + url);
    return;
  }
  holder->ExpirationTime = 0;
  UnLoadBundle(holder, true);
  S().bundles.Erase(key);
  S().requests.erase(url);
}

// Gives back the reference held on each dependency, which may make those holders due for the
// sweep. The holder is not removed from the table here; both callers erase its key themselves.
void ResourceManager::UnLoadBundle(const ResourceHolderPtr& holder, bool unloadAllLoadedObjects) {
  if (!holder) return;
  for (std::size_t i = holder->Dependencies.size(); i-- > 0;) {
    if (holder->Dependencies[i]) --holder->Dependencies[i]->RefCount;
  }
  holder->Dependencies.clear();
  if (holder->Bundle) holder->Bundle->Unload(unloadAllLoadedObjects);
  holder->Bundle = nullptr;
  holder->ExpirationTime = 0;
  holder->RefCount = 0;
}

// Keeps audio bundles loaded: expiry -1 never passes the sweep's test. Passing a null holder makes
// it look the bundle up by url; the prefix test ignores case.
void ResourceManager::RetainBundleIfLoadAudio(const std::string& url, ResourceHolderPtr holder) {
  if (!IsUseAssetBundle || !StrStartsWith(url, "Audio/")) return;
  if (!holder) {
    std::optional<std::string> path, name;
    if (TryGetBundleUrl(url, path, name)) holder = S().bundles.Find(GetPhysicalBundleUrl(*path));
    if (!holder) {
      Logger::LogError("Bundle not found:" + url);
      return;
    }
  }
  holder->ExpirationTime = -1;
}

ResourceHolderPtr ResourceManager::GetBundleUnsafe(const std::string& url) {
  if (IsUseAssetBundle) {
    std::optional<std::string> path, name;
    if (TryGetBundleUrl(url, path, name)) {
      if (ResourceHolderPtr holder = S().bundles.Find(GetPhysicalBundleUrl(*path))) return holder;
    }
  }
  Logger::LogWarning("Not found:" + url);
  return nullptr;
}

void ResourceManager::AddAlreadyLoadedBundle(const std::string& url,
                                             std::shared_ptr<platform::AssetBundle> bundle,
                                             std::int32_t expirationTime) {
  const std::string key = GetPhysicalBundleUrl(url);
  // Checked first because Set would silently replace the registered holder, along with the
  // references counted on it.
  if (S().bundles.Contains(key)) {
    throw DuplicateKey("An item with the same key has already been added. Key: " + key);
  }
  S().bundles.Set(key, std::make_shared<ResourceHolder>(std::move(bundle), expirationTime));
}

// --- queries ---

std::int32_t ResourceManager::GetBundleCount() { return static_cast<std::int32_t>(S().bundles.Size()); }

// Takes the part after the last '/' of the name, or of the path when there is no name:
// "ui/icons/star" gives "star".
std::string ResourceManager::GetBundleMainAssetName(const std::string& path,
                                                    const std::optional<std::string>& name) {
  const std::string& s = name ? *name : path;
  const std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

bool ResourceManager::StrStartsWith(std::string_view str, std::string_view pattern) {
  return text::StartsWithIgnoreCase(str, pattern);
}

// --- sweep and teardown ---

void ResourceManager::UnloadAllUnusedAssets() {
  State& s = S();
  const std::int32_t now = Now();
  // A postponed sweep is tried again after five seconds instead of a whole GCInterval.
  if (!IsUseAssetBundle || s.progressing > 0 || PauseGC) {
    s.gcNextSecondTime = now + 5;
    return;
  }
  // Repeats until a pass finds nothing, since unloading one holder can free others. If B stands
  // before A and A holds its only reference, the first pass skips B at RefCount 1 and unloads A,
  // which lowers B to 0; the second pass takes B.
  while (true) {
    for (auto& [key, holder] : s.bundles.Items()) {
      if (holder->IsUnusedAndExpired(now)) {
        s.garbageBundle.push_back(key);
        UnLoadBundle(holder, false);
      }
    }
    if (s.garbageBundle.empty()) break;
    // Erased only after the walk, because erasing the current item would invalidate the loop's
    // iterator.
    for (std::size_t i = s.garbageBundle.size(); i-- > 0;) s.bundles.Erase(s.garbageBundle[i]);
    s.garbageBundle.clear();
  }
  s.gcNextSecondTime = now + GCInterval;
}

// Looks at the clock only on every 300th frame. On Windows and macOS it stops after the bundle
// sweep and leaves out the engine's own clean-up and the garbage collection.
void ResourceManager::Update() {
  if (platform::Time::frameCount() % 300 != 0) return;
  if (!(static_cast<float>(Now()) > static_cast<float>(S().gcNextSecondTime))) return;
  UnloadAllUnusedAssets();
  const platform::RuntimePlatform p = platform::App::platform();
  if (p == platform::RuntimePlatform::WindowsPlayer || p == platform::RuntimePlatform::OSXPlayer) return;
  platform::Resources::UnloadUnusedAssets();
  platform::GC::Collect();
}

// Skips Update's frame and time tests. The bundle sweep can still be postponed by a running load
// or PauseGC, but the engine's clean-up and the collection run regardless.
void ResourceManager::OnLowMemory() {
  UnloadAllUnusedAssets();
  platform::Resources::UnloadUnusedAssets();
  platform::GC::Collect();
}

// Drops the tables without calling Unload on the bundles; the prefixes given to InitPhysicalUrls
// are kept.
void ResourceManager::Dispose() {
  State& s = S();
  UPDATE_PATH.reset();
  IsUseAssetBundle = false;
  s.hotfixs.clear();
  s.garbageBundle.clear();
  s.bundles.Clear();
  s.bundleAsyncs.clear();
  s.requests.clear();
  Mainfest = nullptr;
  s.progressing = 0;
  s.gcNextSecondTime = INT32_MAX;
}

// --- assets, sprites, scenes ---

namespace {

// The asset of a finished request, which must be of the kind the mode uses.
std::shared_ptr<platform::Asset> AssetOf(const std::string& url, platform::AsyncOperation& op) {
  // Asset, sprite and scene operations share one request map, so the kind is checked at run time;
  // a mismatch yields null instead of an invalid cast.
  if (ResourceManager::IsUseAssetBundle) {
    if (auto* r = dynamic_cast<platform::AssetBundleRequest*>(&op)) return r->asset();
  } else {
    if (auto* r = dynamic_cast<platform::ResourceRequest*>(&op)) return r->asset();
  }
  Logger::LogError("InvalidCast: the cached request is of another kind:" + url);
  return nullptr;
}

// Joins a request already made for a url: `deliverFrom` runs at once when it is done (after
// `whenDone`), else when it completes.
template <class Deliver>
void JoinRequest(const std::shared_ptr<platform::AsyncOperation>& op, const Deliver& deliverFrom,
                 const std::function<void()>& whenDone = nullptr) {
  // whenDone runs only inside this call and is never stored, so callers may capture their locals
  // in it by reference. deliverFrom may run later and must own what it captures.
  if (op->isDone()) {
    if (whenDone) whenDone();
    deliverFrom(*op);
  } else {
    op->OnCompleted(deliverFrom);
  }
}

}  // namespace

// Raises progressing once per accepted call but lowers it only when the bundle is missing. On the
// other paths deliver must call EndProgress, also for a null asset, or sweeping stays blocked.
void ResourceManager::LoadCounted(const std::string& url, platform::AssetType type, Deliver deliver,
                                  std::function<void()> answerNull) {
  State& s = S();
  if (platform::App::isEditor() && text::ContainsIgnoreCase(url, "Effect/Prefabs/")) {
    Logger::LogError("Load Effect from Effect/Prefabs/ NOT Support! :" + url);
    return;
  }
  auto deliverFrom = [url, deliver](platform::AsyncOperation& op) { deliver(AssetOf(url, op)); };
  if (auto it = s.requests.find(url); it != s.requests.end()) {
    ++s.progressing;
    // Only a finished request needs the retain step here; for a pending one the first caller's
    // completion handler does it.
    JoinRequest(it->second, deliverFrom, [&url] { RetainBundleIfLoadAudio(url, nullptr); });
    return;
  }
  if (!IsUseAssetBundle) {
    ++s.progressing;
    auto op = platform::Resources::LoadAsync(DollarsToSlashes(url), type);
    s.requests[url] = op;
    op->OnCompleted(deliverFrom);
    return;
  }
  std::optional<std::string> path, name;
  // An exception from answerNull goes to ReportException, so it does not escape into the bundle
  // callbacks that are still running.
  auto quietNull = [answerNull] {
    try {
      answerNull();
    } catch (const std::exception& e) {
      ReportException(e.what());
    }
  };
  if (!TryGetBundleUrl(url, path, name)) {
    quietNull();
    return;
  }
  ++s.progressing;
  LoadBundle(*path, CallBack<ResourceHolderPtr>::Lambda([url, path, name, type, deliver, deliverFrom, quietNull](
                                                            ResourceHolderPtr holder) {
    State& st = S();
    if (!holder) {
      EndProgress();
      quietNull();
      return;
    }
    // Looked up again because several callers of one url may have waited for the same bundle: the
    // first makes the request and the others join it.
    if (auto it = st.requests.find(url); it != st.requests.end()) {
      JoinRequest(it->second, deliverFrom, [&url, &holder] { RetainBundleIfLoadAudio(url, holder); });
      return;
    }
    const std::string assetName = GetBundleMainAssetName(*path, name);
    // Keeps the bundle referenced while the asset loads; the completion handler gives this back
    // before delivering, so a throwing receiver cannot leave the count raised.
    ++holder->RefCount;
    auto op = holder->Bundle->LoadAssetAsync(assetName, type);
    st.requests[url] = op;
    op->OnCompleted([url, holder, deliverFrom](platform::AsyncOperation& done) {
      --holder->RefCount;
      RetainBundleIfLoadAudio(url, holder);
      deliverFrom(done);
    });
  }));
}

void ResourceManager::LoadAllSprite(const std::string& url, CallBack<AssetArray> callBack) {
  State& s = S();
  // Finding nothing is reported as a null array, never as an empty one.
  auto answer = [url, callBack](std::vector<std::shared_ptr<platform::Asset>> all) {
    AssetArray array;
    if (all.empty()) {
      Logger::LogError("NotFound:" + url);
    } else {
      array = std::make_shared<const std::vector<std::shared_ptr<platform::Asset>>>(std::move(all));
    }
    if (!callBack.IsEmpty()) callBack(array);
  };
  if (!IsUseAssetBundle) {
    // Loaded synchronously here, so this path neither counts as progress nor enters the request
    // map.
    answer(platform::Resources::LoadAll(DollarsToSlashes(url), platform::AssetType::Of<platform::Sprite>()));
    return;
  }
  auto deliverFrom = [answer](platform::AsyncOperation& op) {
    // Settled before the callback, so that an exception from it cannot leave the sweep blocked.
    EndProgress();
    auto* r = dynamic_cast<platform::AssetBundleRequest*>(&op);
    answer(r ? r->allAssets() : std::vector<std::shared_ptr<platform::Asset>>{});
  };
  if (auto it = s.requests.find(url); it != s.requests.end()) {
    ++s.progressing;
    JoinRequest(it->second, deliverFrom);
    return;
  }
  std::optional<std::string> path, name;
  if (!TryGetBundleUrl(url, path, name)) {
    if (!callBack.IsEmpty()) callBack(nullptr);
    return;
  }
  ++s.progressing;
  LoadBundle(*path, CallBack<ResourceHolderPtr>::Lambda([url, callBack, deliverFrom](
                                                            ResourceHolderPtr holder) {
    State& st = S();
    if (!holder) {
      EndProgress();
      if (!callBack.IsEmpty()) callBack(nullptr);
      return;
    }
    if (auto it = st.requests.find(url); it != st.requests.end()) {
      JoinRequest(it->second, deliverFrom);
      return;
    }
    ++holder->RefCount;
    auto op = holder->Bundle->LoadAllAssetsAsync(platform::AssetType::Of<platform::Sprite>());
    st.requests[url] = op;
    op->OnCompleted([holder, deliverFrom](platform::AsyncOperation& done) {
      --holder->RefCount;
      deliverFrom(done);
    });
  }));
}

void ResourceManager::LoadScene(const std::string& url, CallBack<> callBack) {
  State& s = S();
  if (!IsUseAssetBundle) {
    ++s.progressing;
    auto op = platform::SceneLoader::LoadSceneAsync("Resources/" + DollarsToSlashes(url));
    op->OnCompleted([callBack](platform::AsyncOperation&) {
      // Sweeps after the callback, even if it throws. EndProgress has run by then, so this load no
      // longer postpones the sweep.
      ScopeExit sweep{[] { UnloadAllUnusedAssets(); }};
      EndProgress();
      if (!callBack.IsEmpty()) callBack();
    });
    return;
  }
  std::optional<std::string> path, name;
  if (!TryGetBundleUrl(url, path, name)) {
    if (!callBack.IsEmpty()) callBack();
    return;
  }
  ++s.progressing;
  LoadBundle(*path, CallBack<ResourceHolderPtr>::Lambda([url, path, name, callBack](ResourceHolderPtr holder) {
    State& st = S();
    if (!holder) {
      EndProgress();
      if (!callBack.IsEmpty()) callBack();
      return;
    }
    if (st.requests.count(url) != 0) {
      // Gives back the count raised above, since this call starts no load of its own.
      EndProgress();
      Logger::LogWarning(Format("LoadScene:{0} is already progress loading .", url));
      return;
    }
    const std::string sceneName = GetBundleMainAssetName(*path, name);
    ++holder->RefCount;
    auto op = platform::SceneLoader::LoadSceneAsync(sceneName);
    // Stored before the completion handler is attached, so the handler's erase finds the entry
    // even if it runs at once.
    st.requests[url] = op;
    op->OnCompleted([url, holder, callBack](platform::AsyncOperation&) {
      // Unlike an asset, a scene is loaded anew each time; erasing first lets even the callback
      // request the same scene again.
      S().requests.erase(url);
      // The counters are settled even when the callback throws, so the sweep is never blocked.
      ScopeExit settle{[holder] {
        // The order matters: the sweep is postponed while progressing is above zero, and it passes
        // over this holder while its reference stands.
        EndProgress();
        --holder->RefCount;
        UnloadAllUnusedAssets();
      }};
      if (!callBack.IsEmpty()) callBack();
    });
  }));
}

// Works by loading another scene, so it is counted like any scene load and ends with a sweep.
void ResourceManager::UnLoadScene(CallBack<> callback) { LoadScene("UScenes/Empty", std::move(callback)); }

// Bypasses the holder table: no sharing, dependencies, reference count or expiry. The load is
// synchronous, and the receiver must unload the bundle it is given, which may be null.
void ResourceManager::LoadBundleUnsafe(const std::string& url,
                                       CallBack<std::shared_ptr<platform::AssetBundle>> callBack,
                                       bool appendBytesExtension) {
  const std::string file = appendBytesExtension ? url + ".bytes" : url;
  std::unique_ptr<platform::Stream> stream = BundleSystem::Open(SafeFullPath(file), true);
  std::shared_ptr<platform::AssetBundle> bundle = platform::AssetBundle::LoadFromStream(std::move(stream));
  if (!callBack.IsEmpty()) {
    callBack(bundle);
  } else if (bundle) {
    bundle->Unload(false);  // nobody took it
  }
}

void ResourceManager::LoadAssetStream(const std::string& url,
                                      CallBack<std::shared_ptr<platform::Stream>> callBack, bool encrypted) {
  std::shared_ptr<platform::Stream> stream = BundleSystem::Open(SafeFullPath(url), encrypted);
  if (callBack.IsEmpty()) {
    // With no receiver to close the stream, it is closed here.
    stream->Dispose();
    return;
  }
  callBack(stream);
}

// Loads one asset outside the tables and unloads its source after deliver returns. With
// unloadAllLoadedObjects set, deliver must finish using the asset within the call.
void ResourceManager::LoadAssetUnsafeCore(const std::string& url, const std::string& name,
                                          platform::AssetType type, Deliver deliver,
                                          bool unloadAllLoadedObjects, bool appendBytesExtension) {
  if (IsUseAssetBundle) {
    LoadBundleUnsafe(
        url,
        CallBack<std::shared_ptr<platform::AssetBundle>>::Lambda(
            [url, name, type, deliver, unloadAllLoadedObjects](std::shared_ptr<platform::AssetBundle> bundle) {
              if (!bundle) {
                deliver(nullptr);
                return;
              }
              auto op = bundle->LoadAssetAsync(name, type);
              op->OnCompleted([url, name, deliver, unloadAllLoadedObjects, bundle](platform::AsyncOperation& done) {
                // Declared before the asset is examined, so the bundle is unloaded on both
                // outcomes and also when deliver throws. The handler's captured copy keeps the
                // bundle alive until then.
                ScopeExit unload{[&] { bundle->Unload(unloadAllLoadedObjects); }};
                std::shared_ptr<platform::Asset> asset = static_cast<platform::AssetBundleRequest&>(done).asset();
                if (platform::IsNull(asset)) {
                  Logger::LogWarning(Format("Asset not found:{0} in {1}", name, url));
                  deliver(nullptr);
                } else {
                  deliver(asset);
                }
              });
            }),
        appendBytesExtension);
    return;
  }
  // In this mode name and appendBytesExtension play no part, and url is used as it stands, with no
  // '$' changed to '/'.
  auto op = platform::Resources::LoadAsync(url, type);
  op->OnCompleted([url, deliver, unloadAllLoadedObjects](platform::AsyncOperation& done) {
    std::shared_ptr<platform::Asset> asset = static_cast<platform::ResourceRequest&>(done).asset();
    if (platform::IsNull(asset)) {
      Logger::LogWarning("Asset not found:" + url);
      deliver(nullptr);
      return;
    }
    ScopeExit unload{[&] {
      if (unloadAllLoadedObjects) platform::Resources::UnloadAsset(asset);
    }};
    deliver(asset);
  });
}

// --- observation ---

std::int32_t ResourceManager::ProgressingCount() { return S().progressing; }
std::size_t ResourceManager::RequestCount() { return S().requests.size(); }
std::size_t ResourceManager::LoadingBundleCount() { return S().bundleAsyncs.size(); }
std::int32_t ResourceManager::GCNextSecondTime() { return S().gcNextSecondTime; }

void ResourceManager::EndProgress() { --S().progressing; }

// Passes the text to OnException, or to the log when no handler is set. A standard exception
// thrown by the handler is logged and goes no further.
void ResourceManager::ReportException(const std::string& text) {
  if (OnException.IsEmpty()) {
    Logger::LogError(text);
    return;
  }
  try {
    OnException(text);
  } catch (const std::exception& e) {
    Logger::LogError(e.what());
  }
}

}  // namespace Core
