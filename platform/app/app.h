// Application and device facts, as the engine reports them, every one settable by tests.
//
// Defaults describe a headless Linux player: paths live under $RT_APP_ROOT when set, else under
// $HOME/.client_runtime, else under ./client_runtime_data ("data" = persistent data,
// "streaming" = streaming assets, "cache" = temporary cache). The folders are not created here;
// EnsureDataFolders() creates them. Tests point them at temporary folders with the setters.
//
// Thread-safety: every getter and setter may be called from any thread (a mutex guards the texts,
// atomics the numbers). Owns nothing but its values. Nothing here fails.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The engine's numbering.
enum class RuntimePlatform : int {
  OSXEditor = 0,
  OSXPlayer = 1,
  WindowsPlayer = 2,
  WindowsEditor = 7,
  IPhonePlayer = 8,
  Android = 11,
  LinuxPlayer = 13,
  LinuxEditor = 16,
  WebGLPlayer = 17,
};

// The engine's system-language numbering.
enum class SystemLanguage : int {
  Afrikaans = 0, Arabic = 1, Basque = 2, Belarusian = 3, Bulgarian = 4, Catalan = 5, Chinese = 6,
  Czech = 7, Danish = 8, Dutch = 9, English = 10, Estonian = 11, Faroese = 12, Finnish = 13,
  French = 14, German = 15, Greek = 16, Hebrew = 17, Hungarian = 18, Icelandic = 19,
  Indonesian = 20, Italian = 21, Japanese = 22, Korean = 23, Latvian = 24, Lithuanian = 25,
  Norwegian = 26, Polish = 27, Portuguese = 28, Romanian = 29, Russian = 30, SerboCroatian = 31,
  Slovak = 32, Slovenian = 33, Spanish = 34, Swedish = 35, Thai = 36, Turkish = 37,
  Ukrainian = 38, Vietnamese = 39, ChineseSimplified = 40, ChineseTraditional = 41, Unknown = 42,
};

enum class ScreenOrientation : int {
  Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, AutoRotation = 5,
};

enum class NetworkReachability : int {
  NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2,
};

// Priority of the engine's background loading thread, in the engine's numbering.
enum class ThreadPriority : int { Low = 0, BelowNormal = 1, Normal = 2, High = 4 };

// The refresh rate of the headless screen: with vertical sync on, frames follow it.
inline constexpr int kScreenRefreshRate = 60;

// Sleep timeout values with a meaning of their own; any other value is seconds.
inline constexpr int kSleepTimeoutNeverSleep = -1;
inline constexpr int kSleepTimeoutSystemSetting = -2;

class App {
 public:
  App() = delete;

  static RuntimePlatform platform();
  static void SetPlatform(RuntimePlatform p);
  static bool isEditor();
  static void SetIsEditor(bool editor);
  static bool isMobilePlatform();  // Android or IPhonePlayer

  static std::string version();           // default "1.0.0"
  static void SetVersion(std::string v);
  static std::string buildGUID();         // GUID text, default a fixed 32-hex-digit id
  static void SetBuildGUID(std::string g);
  static std::string identifier();        // package identifier, default "com.client.runtime"
  static void SetIdentifier(std::string id);
  static int systemLanguage();            // engine language number, default English (10)
  static void SetSystemLanguage(int language);

  static std::string persistentDataPath();     // no trailing '/'
  static void SetPersistentDataPath(std::string path);
  static std::string streamingAssetsPath();
  static void SetStreamingAssetsPath(std::string path);
  static std::string temporaryCachePath();
  static void SetTemporaryCachePath(std::string path);
  static std::string dataPath();               // the application's own data folder
  static void SetDataPath(std::string path);
  static std::string currentDirectory();       // the process's, unless set
  static void SetCurrentDirectory(std::string path);
  // Creates the persistent-data, temporary-cache and streaming-assets folders; false (with an
  // engine error line) when one cannot be made.
  static bool EnsureDataFolders();

  static int processorCount();
  static void SetProcessorCount(int n);
  static int systemMemorySize();               // MB
  static void SetSystemMemorySize(int mb);
  static int graphicsMemorySize();             // MB
  static void SetGraphicsMemorySize(int mb);
  static std::string deviceModel();
  static void SetDeviceModel(std::string m);
  static std::string operatingSystem();
  static void SetOperatingSystem(std::string os);

  static int screenWidth();
  static int screenHeight();
  static float screenDpi();
  static void SetScreen(int width, int height, float dpi);
  // The screen's current orientation (never AutoRotation; default LandscapeLeft). Setting a
  // fixed orientation turns the screen to it; setting AutoRotation leaves the screen as it is and
  // lets it follow the device within the orientations allowed below.
  static ScreenOrientation orientation();
  static void SetOrientation(ScreenOrientation o);
  // What was last set (AutoRotation included).
  static ScreenOrientation requestedOrientation();
  // Whether auto-rotation may turn the screen to `o` (one of the four fixed orientations; all
  // allowed by default; AutoRotation answers false and cannot be set).
  static bool autorotateTo(ScreenOrientation o);
  static void SetAutorotateTo(ScreenOrientation o, bool allowed);
  static int sleepTimeout();
  static void SetSleepTimeout(int t);

  // The engine's quality level: 0 low, 1 medium, 2 or more high. Default 2.
  static int qualityLevel();
  static void SetQualityLevel(int level);
  // Vertical syncs per frame: 0 off (the target frame rate governs), 1 to 4 a frame every that
  // many refreshes of the screen (kScreenRefreshRate). Default 1; other values are clamped.
  static int vSyncCount();
  static void SetVSyncCount(int count);
  // Default BelowNormal.
  static ThreadPriority backgroundLoadingPriority();
  static void SetBackgroundLoadingPriority(ThreadPriority p);

  static bool splashScreenFinished();          // default true
  static void SetSplashScreenFinished(bool done);

  static NetworkReachability internetReachability();  // default ReachableViaLocalAreaNetwork
  static void SetInternetReachability(NetworkReachability r);

  // Quit: records the request; the real-time runner stops at the end of the frame.
  static void Quit(int exitCode = 0);
  static bool quitRequested();
  static int quitCount();
  static int quitExitCode();

  // Opening a URL records it (the headless engine has no browser).
  static void OpenURL(std::string url);
  static std::vector<std::string> openedURLs();

  // Clearing the engine's download cache records the call.
  static bool ClearDownloadCache();
  static int clearDownloadCacheCount();

  // Back to the defaults above (paths from the environment again; records emptied).
  static void Reset();
};

}  // namespace platform
