// The client runner: the headless engine stepped in real time, running the start-up of the first
// scene (LauncherLoader) over the installed package until the hand-over.
//
//   client [--settings FILE]    (also --settings=FILE; --help lists the settings)
//
// FILE (JSON, every member optional) points the client at its deployment:
//   {"package": "path/to/package.zip",         the installed package (a zip with "assets/")
//    "dataFolder": "path",                      the app data folder (kept between runs)
//    "versionBases": ["http://...", ...],       the three version-service base addresses
//    "listPublicKey": "path/to/key.pub.pem",    the key the CDN list must be signed with
//    "maxSeconds": 120,                         a guard: the client gives up after this long
//    "disableAudio": false,                     true: the audio middleware stays off
//    "renderWav": "path/to/run.wav",            what the client played, mixed into a WAV file
//    "downloadConsent": true}                   answers the download-size alert for unattended
//                                               runs (true: download, false: quit); absent, the
//                                               person at the terminal answers it
// The alerts are drawn with numbered buttons: the key of a number clicks that button.
// Without a file the embedded defaults serve: the package and data folder beside the executable.
// Exit status: 0 once the start-up has handed over (and for --help); 1 when it did not (the guard
// time ran out, or the client was asked to quit before the game started) or a setting is unusable;
// 2 for an unknown option or a missing value (the usage goes to stderr).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "launcher/loader/launcher_loader.h"
#include "launcher/main/client_audio.h"
#include "resources/config/config_import.h"
#include "resources/manager/resource_manager.h"
#include "launcher/main/client_device.h"
#include "launcher/main/terminal_view.h"
#include "launcher/screens/launcher_alert.h"
#include "platform/app/app.h"
#include "platform/engine/engine.h"
#include "platform/media/audio_action_log.h"
#include "platform/bridge/java_bridge.h"
#include "platform/base/log.h"
#include "platform/net/net_service.h"
#include "platform/engine/scene_object.h"
#include "platform/base/json_nesting.h"
#include "platform/base/time.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
  std::string package;
  std::string dataFolder;
  std::vector<std::string> versionBases;
  std::string listPublicKeyPem;
  int maxSeconds = 120;
  int consent = 0;  // LauncherAlert::ConsentAnswer
  ClientAudio audio;
};

// Keys reach the view one by one, unechoed, while the client runs; the terminal's own settings
// come back when it ends.
class RawKeys {
 public:
  RawKeys() {
    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawKeys() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

constexpr const char* kUsage = "usage: client [--settings FILE] [--help]\n";

// Every member of the settings file, with its meaning and its default: --help prints them.
struct SettingsKey {
  const char* name;
  const char* meaning;
  const char* byDefault;
};
constexpr SettingsKey kSettingsKeys[] = {
    {"package", "the installed package: a zip with \"assets/\"", "sample/package.zip beside the executable"},
    {"dataFolder", "the app data folder, kept between runs", "client-data beside the executable"},
    {"versionBases", "the three version-service base addresses (array of texts)",
     "three times \"https://127.0.0.1/version\""},
    {"listPublicKey", "path of the PEM public key the CDN list must be signed with",
     "none: without a key every list is refused"},
    {"maxSeconds", "a guard: the client gives up after this many seconds", "120"},
    {"downloadConsent", "answers the download-size alert for unattended runs (true: download, false: quit)",
     "absent: the person at the terminal answers it"},
    {"disableAudio", "true: the audio middleware stays off", "false"},
    {"renderWav", "path of a WAV file that receives what the client played", "none: nothing is rendered"},
};

void PrintHelp() {
  std::printf("%s\nRuns the client's start-up on the headless engine until the hand-over.\n\n", kUsage);
  std::printf("  --settings FILE  a JSON object; every member is optional:\n");
  for (const SettingsKey& k : kSettingsKeys) {
    std::printf("      %-16s %s\n      %-16s default: %s\n", k.name, k.meaning, "", k.byDefault);
  }
  std::printf("  --help           this text\n\nAlerts are drawn with numbered buttons: the key of a number clicks it.\n");
}

// The command line: 0 to go on (with *settingsPath set or left empty), else the exit status
// (0 after --help, 2 for a bad command line).
int ParseCommandLine(int argc, char** argv, std::string* settingsPath) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      PrintHelp();
      return -1;
    }
    if (a == "--settings" || a.rfind("--settings=", 0) == 0) {
      const bool inline_value = a.size() > std::string_view("--settings").size();
      if (!inline_value && i + 1 >= argc) {
        std::fprintf(stderr, "client: --settings needs a value\n%s", kUsage);
        return 2;
      }
      *settingsPath = inline_value ? std::string(a.substr(std::string_view("--settings=").size())) : argv[++i];
      if (settingsPath->empty()) {
        std::fprintf(stderr, "client: --settings needs a value\n%s", kUsage);
        return 2;
      }
      continue;
    }
    std::fprintf(stderr, "client: unknown %s '%s'\n%s", a.rfind("-", 0) == 0 ? "option" : "argument",
                 argv[i], kUsage);
    return 2;
  }
  return 0;
}

bool LoadSettings(const std::string& path, const fs::path& exeDir, Settings* s) {
  s->package = (exeDir / "sample" / "package.zip").string();
  s->dataFolder = (exeDir / "client-data").string();
  s->versionBases = {"https://127.0.0.1/version", "https://127.0.0.1/version",
                     "https://127.0.0.1/version"};
  if (path.empty()) return true;
  std::string text;
  if (!ReadFile(path, &text)) {
    std::fprintf(stderr, "client: cannot read the settings %s\n", path.c_str());
    return false;
  }
  const nlohmann::json j =
      platform::JsonNestingWithin(text) ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json();
  if (!j.is_object()) {
    std::fprintf(stderr, "client: the settings are not a JSON object\n");
    return false;
  }
  try {
    if (j.contains("package")) s->package = j.at("package").get<std::string>();
    if (j.contains("dataFolder")) s->dataFolder = j.at("dataFolder").get<std::string>();
    if (j.contains("versionBases")) s->versionBases = j.at("versionBases").get<std::vector<std::string>>();
    if (j.contains("maxSeconds")) s->maxSeconds = j.at("maxSeconds").get<int>();
    if (j.contains("downloadConsent")) s->consent = j.at("downloadConsent").get<bool>() ? 1 : 2;
    if (j.contains("disableAudio")) s->audio.disableAudio = j.at("disableAudio").get<bool>();
    if (j.contains("renderWav")) s->audio.renderWav = j.at("renderWav").get<std::string>();
    if (j.contains("listPublicKey") &&
        !ReadFile(j.at("listPublicKey").get<std::string>(), &s->listPublicKeyPem)) {
      std::fprintf(stderr, "client: cannot read the list key\n");
      return false;
    }
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "client: bad settings: %s\n", e.what());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace platform;
  std::error_code ec;
  // The executable's own folder, also when it was found through PATH.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::weakly_canonical(fs::path(argv[0]), ec);
  const fs::path exeDir = exe.parent_path();
  std::string settingsPath;
  if (const int status = ParseCommandLine(argc, argv, &settingsPath)) return status < 0 ? 0 : status;
  Settings settings;
  if (!LoadSettings(settingsPath, exeDir, &settings)) return 1;
  if (!fs::is_regular_file(settings.package, ec)) {
    std::fprintf(stderr, "client: no package at %s\n", settings.package.c_str());
    return 1;
  }
  fs::create_directories(settings.dataFolder, ec);
  const std::string package = fs::canonical(settings.package, ec).string();

  EngineLog::SetStderrOutput(true);
  // Nothing in a real run reads the sources' action log: it would only hold memory.
  AudioActionLog::SetRecording(false);
  Engine::Reset();
  JavaRuntime::Reset();
  PrepareClientDevice({package, fs::absolute(settings.dataFolder).string(), settings.listPublicKeyPem,
                       settings.versionBases});

  LauncherAlert::ConsentAnswer = settings.consent;
  // The launcher's screens drawn as text, so a person can watch the start-up and answer alerts.
  RawKeys keys;
  SceneObject* view = SceneObject::Create("Terminal View");
  Engine::DontDestroyOnLoad(view);
  auto* terminal = view->AddComponent<TerminalView>(&std::cout, ::isatty(STDOUT_FILENO) != 0, STDIN_FILENO);

  SceneObject* root = SceneObject::Create("Launcher");
  root->SetActive(false);
  auto* loader = root->AddComponent<LauncherLoader>();
  loader->IsUseAssetBundle = true;
  loader->IsUseHotUpdate = true;
  // The game code runs on from here in a real client; this runner ends once it has started.
  bool started = false;
  // It waits (at most ten seconds) for the loads the game starts with, its configuration imports
  // among them, and for the sounds it plays, so that what the game prints and plays shows.
  LauncherLoader::OnGameStarted = [&started](LauncherLoader&) {
    EngineLog::Info("client: the game has started");
    started = true;
    const int until = Time::frameCount() + 600;
    Engine::AddPreStep([until] {
      const bool idle = Core::ConfigImport::ImportingNum == 0 && Core::ResourceManager::ProgressingCount() == 0 &&
                        ClientAudioIdle();
      if ((idle || Time::frameCount() >= until) && !App::quitRequested()) App::Quit(0);
    });
  };
  root->SetActive(true);
  StartClientAudio(settings.audio);

  // Real time at the target frame rate; the frame limit is only the guard.
  const int frames = settings.maxSeconds > 0 ? std::min(settings.maxSeconds, 24 * 3600) * 60 : 7200;
  const int exitCode = Engine::Run(frames);
  terminal->DrawFinal();
  int code = exitCode;
  std::string renderError;
  if (!FinishClientAudio(renderError)) {
    std::fprintf(stderr, "client: the audio render was not written: %s\n", renderError.c_str());
    code = 1;
  } else if (!settings.audio.renderWav.empty()) {
    std::fprintf(stderr, "client: what it played is in %s\n", settings.audio.renderWav.c_str());
  }
  if (!App::quitRequested()) {
    std::fprintf(stderr, "client: the start-up did not finish in time\n");
    code = 1;
  } else if (!started) {
    // A quit chosen on an alert (or asked by the platform) is not a finished start-up.
    std::fprintf(stderr, "client: quit before the game started\n");
    code = exitCode != 0 ? exitCode : 1;
  }
  Engine::Reset();
  NetService::Shutdown();
  return code;
}
