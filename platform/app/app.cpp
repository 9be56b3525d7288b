/*
 * Keeps the application's settings as process-wide values: paths, device facts, screen,
 * orientation, quality and quit requests. One AppState, reached through S(), holds them; the
 * strings sit behind its mutex, while the numbers, flags and enums are separate atomics read
 * without it. Setters store the value, sometimes after trimming, clamping or a range check, and
 * requests such as quitting or opening a URL are just recorded for others to query. Reset returns
 * everything to defaults computed partly from the environment and the machine.
 */
#include "platform/app/app.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/base/log.h"

namespace platform {
namespace {

// A variable that is set but empty counts as unset, so the choice falls from RT_APP_ROOT to HOME,
// then to a folder relative to the working directory. With HOME=/home/u the root is
// /home/u/.client_runtime.
std::string DefaultRoot() {
  if (const char* r = std::getenv("RT_APP_ROOT"); r && *r) return r;
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.client_runtime";
  return "client_runtime_data";
}

struct Texts {
  std::string version, guid, identifier, persistent, streaming, cache, data, currentDir;
  std::string deviceModel, os;
  std::vector<std::string> urls;
};

// Enums are stored as ints and cast back by the getters. The constructor runs ResetLocked, which
// overwrites the initial values below, so a changed default must be changed there to take effect.
struct AppState {
  std::mutex mu;
  Texts t;  // guarded by mu
  std::atomic<int> platform{static_cast<int>(RuntimePlatform::LinuxPlayer)};
  std::atomic<bool> editor{false};
  std::atomic<int> language{static_cast<int>(SystemLanguage::English)};
  std::atomic<int> cpus{1}, memory{4096}, gmemory{1024};
  std::atomic<int> width{1280}, height{720};
  std::atomic<float> dpi{96};
  std::atomic<int> orientation{static_cast<int>(ScreenOrientation::LandscapeLeft)};
  std::atomic<int> requestedOrientation{static_cast<int>(ScreenOrientation::LandscapeLeft)};
  std::atomic<int> autorotate{0xF};  // bit (orientation - 1) set: allowed
  std::atomic<int> vSync{1};
  std::atomic<int> loadingPriority{static_cast<int>(ThreadPriority::BelowNormal)};
  std::atomic<int> sleep{kSleepTimeoutSystemSetting};
  std::atomic<bool> splashDone{true};
  std::atomic<int> quality{2};
  std::atomic<int> reach{static_cast<int>(NetworkReachability::ReachableViaLocalAreaNetwork)};
  std::atomic<int> quitCount{0}, quitCode{0}, clearCache{0};

  AppState() { ResetLocked(); }

  // The caller holds mu, except the constructor, whose object no other thread can see yet. It must
  // not call Get, Set or S(): the first two lock mu again, and S() is still initialising its
  // static during construction.
  void ResetLocked() {
    const std::string root = DefaultRoot();
    t = Texts{};
    t.version = "1.0.0";
    t.guid = "00000000000000000000000000000000";
    t.identifier = "com.client.runtime";
    t.persistent = root + "/data";
    t.streaming = root + "/streaming";
    t.cache = root + "/cache";
    t.data = root;
    t.deviceModel = "headless";
    t.os = "Linux";
    platform = static_cast<int>(RuntimePlatform::LinuxPlayer);
    editor = false;
    language = static_cast<int>(SystemLanguage::English);
    const unsigned hc = std::thread::hardware_concurrency();
    cpus = hc ? static_cast<int>(hc) : 1;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // Megabytes. Dividing the pages by 1024 first keeps the product small: 4194304 pages of 4096
    // bytes give 4096 * 4096 / 1024 = 16384. If sysconf fails, 4096 is used.
    memory = (pages > 0 && pageSize > 0) ? static_cast<int>((pages / 1024) * pageSize / 1024) : 4096;
    gmemory = 1024;
    width = 1280;
    height = 720;
    dpi = 96;
    orientation = static_cast<int>(ScreenOrientation::LandscapeLeft);
    requestedOrientation = static_cast<int>(ScreenOrientation::LandscapeLeft);
    autorotate = 0xF;
    vSync = 1;
    loadingPriority = static_cast<int>(ThreadPriority::BelowNormal);
    sleep = kSleepTimeoutSystemSetting;
    splashDone = true;
    quality = 2;
    reach = static_cast<int>(NetworkReachability::ReachableViaLocalAreaNetwork);
    quitCount = 0;
    quitCode = 0;
    clearCache = 0;
  }
};

AppState& S() {
  static AppState* s = new AppState;  // read during exit by loggers; never destroyed
  return *s;
}

// The member pointer picks the string, so one locked function serves the text getters. It returns
// a copy, which stays valid after another thread sets the field.
std::string Get(std::string Texts::*field) {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().t.*field;
}

void Set(std::string Texts::*field, std::string v) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().t.*field = std::move(v);
}

// "/data//" becomes "/data"; a lone "/" is kept, since removing it would leave an empty path.
std::string StripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

RuntimePlatform App::platform() { return static_cast<RuntimePlatform>(S().platform.load()); }
void App::SetPlatform(RuntimePlatform p) { S().platform = static_cast<int>(p); }
bool App::isEditor() { return S().editor; }
void App::SetIsEditor(bool editor) { S().editor = editor; }
bool App::isMobilePlatform() {
  const auto p = platform();
  return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}

std::string App::version() { return Get(&Texts::version); }
void App::SetVersion(std::string v) { Set(&Texts::version, std::move(v)); }
std::string App::buildGUID() { return Get(&Texts::guid); }
void App::SetBuildGUID(std::string g) { Set(&Texts::guid, std::move(g)); }
std::string App::identifier() { return Get(&Texts::identifier); }
void App::SetIdentifier(std::string id) { Set(&Texts::identifier, std::move(id)); }
int App::systemLanguage() { return S().language; }
void App::SetSystemLanguage(int language) { S().language = language; }

std::string App::persistentDataPath() { return Get(&Texts::persistent); }
void App::SetPersistentDataPath(std::string p) { Set(&Texts::persistent, StripSlash(std::move(p))); }
std::string App::streamingAssetsPath() { return Get(&Texts::streaming); }
void App::SetStreamingAssetsPath(std::string p) { Set(&Texts::streaming, StripSlash(std::move(p))); }
std::string App::temporaryCachePath() { return Get(&Texts::cache); }
void App::SetTemporaryCachePath(std::string p) { Set(&Texts::cache, StripSlash(std::move(p))); }
std::string App::dataPath() { return Get(&Texts::data); }
void App::SetDataPath(std::string p) { Set(&Texts::data, StripSlash(std::move(p))); }

// An override wins. Otherwise the process's directory is asked each time, so a chdir shows up at
// once; the error_code overload reports failure without throwing, and the result is then ".".
std::string App::currentDirectory() {
  std::string set = Get(&Texts::currentDir);
  if (!set.empty()) return set;
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}
void App::SetCurrentDirectory(std::string p) { Set(&Texts::currentDir, StripSlash(std::move(p))); }

bool App::EnsureDataFolders() {
  bool ok = true;
  // The list holds copies, so mu is not held during disk work. A failure does not stop the loop:
  // the other folders are still tried, and an existing folder is no error.
  for (const auto& dir : {persistentDataPath(), temporaryCachePath(), streamingAssetsPath()}) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      EngineLog::Error("Cannot create folder " + dir + ": " + ec.message());
      ok = false;
    }
  }
  return ok;
}

int App::processorCount() { return S().cpus; }
void App::SetProcessorCount(int n) { S().cpus = n; }
int App::systemMemorySize() { return S().memory; }
void App::SetSystemMemorySize(int mb) { S().memory = mb; }
int App::graphicsMemorySize() { return S().gmemory; }
void App::SetGraphicsMemorySize(int mb) { S().gmemory = mb; }
std::string App::deviceModel() { return Get(&Texts::deviceModel); }
void App::SetDeviceModel(std::string m) { Set(&Texts::deviceModel, std::move(m)); }
std::string App::operatingSystem() { return Get(&Texts::os); }
void App::SetOperatingSystem(std::string os) { Set(&Texts::os, std::move(os)); }

int App::screenWidth() { return S().width; }
int App::screenHeight() { return S().height; }
float App::screenDpi() { return S().dpi; }
void App::SetScreen(int width, int height, float dpi) {
  S().width = width;
  S().height = height;
  S().dpi = dpi;
}
ScreenOrientation App::orientation() { return static_cast<ScreenOrientation>(S().orientation.load()); }
// An out-of-range value changes nothing. AutoRotation is recorded as the request only, so
// orientation() goes on returning the last concrete orientation.
void App::SetOrientation(ScreenOrientation o) {
  const int v = static_cast<int>(o);
  if (v < static_cast<int>(ScreenOrientation::Portrait) ||
      v > static_cast<int>(ScreenOrientation::AutoRotation)) {
    EngineLog::Error("Screen.orientation: unknown orientation " + std::to_string(v) + "; ignored");
    return;
  }
  S().requestedOrientation = v;
  if (o != ScreenOrientation::AutoRotation) S().orientation = v;
}
ScreenOrientation App::requestedOrientation() {
  return static_cast<ScreenOrientation>(S().requestedOrientation.load());
}
namespace {
// Orientations 1 to 4 map to bits 1, 2, 4 and 8, which together make the default 0xF; 3 gives 1 <<
// 2 = 4. Other values give 0, meaning no bit.
int AutorotateBit(ScreenOrientation o) {
  const int v = static_cast<int>(o);
  return v >= 1 && v <= 4 ? 1 << (v - 1) : 0;
}
}  // namespace
bool App::autorotateTo(ScreenOrientation o) {
  const int bit = AutorotateBit(o);
  return bit != 0 && (S().autorotate & bit) != 0;
}
void App::SetAutorotateTo(ScreenOrientation o, bool allowed) {
  const int bit = AutorotateBit(o);
  if (bit == 0) return;
  // An atomic read-modify-write, so two threads changing different orientations do not lose each
  // other's bit. Clearing 4 in 0xF leaves 0xB.
  if (allowed) S().autorotate.fetch_or(bit);
  else S().autorotate.fetch_and(~bit);
}
int App::sleepTimeout() { return S().sleep; }
void App::SetSleepTimeout(int t) { S().sleep = t; }

int App::qualityLevel() { return S().quality; }
void App::SetQualityLevel(int level) { S().quality = level; }
int App::vSyncCount() { return S().vSync; }
void App::SetVSyncCount(int count) { S().vSync = std::clamp(count, 0, 4); }
ThreadPriority App::backgroundLoadingPriority() {
  return static_cast<ThreadPriority>(S().loadingPriority.load());
}
void App::SetBackgroundLoadingPriority(ThreadPriority p) {
  S().loadingPriority = static_cast<int>(p);
}

bool App::splashScreenFinished() { return S().splashDone; }
void App::SetSplashScreenFinished(bool done) { S().splashDone = done; }

NetworkReachability App::internetReachability() {
  return static_cast<NetworkReachability>(S().reach.load());
}
void App::SetInternetReachability(NetworkReachability r) { S().reach = static_cast<int>(r); }

void App::Quit(int exitCode) {
  // The code is stored before the count rises, so a thread that sees quitRequested() true also
  // finds an exit code. Quit(3) then Quit(0) leaves count 2 and code 0; the process is not ended
  // here.
  S().quitCode = exitCode;
  S().quitCount.fetch_add(1);
}
bool App::quitRequested() { return S().quitCount > 0; }
int App::quitCount() { return S().quitCount; }
int App::quitExitCode() { return S().quitCode; }

// Nothing is launched; the URL is appended, duplicates included, for openedURLs to return.
void App::OpenURL(std::string url) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().t.urls.push_back(std::move(url));
}
std::vector<std::string> App::openedURLs() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().t.urls;
}

// Counts the request and reports success; no files are touched.
bool App::ClearDownloadCache() {
  S().clearCache.fetch_add(1);
  return true;
}
int App::clearDownloadCacheCount() { return S().clearCache; }

// Reads the environment again, so a changed RT_APP_ROOT takes effect here. Getters of atomics do
// not wait for the lock and may return old or new values until this ends.
void App::Reset() {
  std::lock_guard<std::mutex> lock(S().mu);
  S().ResetLocked();
}

}  // namespace platform
