// The client's start-up on loopback, from LauncherLoader's creation to the game's "Main" started,
// as a regression metric (there is nothing outside to compare with): a fresh install, which
// downloads the signed patch, and a second start over that install, which finds nothing to
// download. Each reports per start the wall time (also the benchmark's own time), the frames run
// and the CPU time of the client's process (main and network threads).
//
// Runs on the sample content, built once per run with sample/build_package.py, and on
// sample/services.py (the version service and the CDN) as a child process on 127.0.0.1. Needs the
// bundle tool, the list signer and the sample game built (their targets are dependencies).
// Frames are stepped back to back (Engine::RunUntil), so the frame count follows the wall time
// spent waiting on the loopback services.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/loopback.h"
#include "launcher/main/client_device.h"
#include "launcher/loader/launcher_loader.h"
#include "platform/app/app.h"
#include "platform/engine/engine.h"
#include "platform/base/log.h"
#include "platform/net/net_service.h"
#include "platform/engine/scene_object.h"
#include "platform/base/time.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sample content in a temporary folder and the services over its patch, for the whole run.
struct Sample {
  std::string root;
  std::string versionBase;
  test_support::Child services;
  std::string error;  // why it is unusable; empty when ready

  Sample() {
    root = test_support::MakeTempDir("rt_bench_startup_");
    const fs::path bin = RT_BINARY_DIR;
    const fs::path payload = bin / "sample_game" / "payload";
    if (!fs::exists(payload / "plugins")) {
      error = "the sample game is not built";
      return;
    }
    const std::string cmd = "/usr/bin/python3 " + std::string(RT_SOURCE_DIR) + "/sample/build_package.py" +
                            " --pack-bundle " + (bin / "tools" / "pack_bundle").string() + " --sign-list " +
                            (bin / "tools" / "sign_list").string() + " --out " + root + "/sample --payload " +
                            payload.string() + " --payload-v2 " + (bin / "sample_game" / "payload_v2").string() +
                            " >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
      error = "build_package.py failed";
      return;
    }
    const std::string ready = root + "/ready.json";
    if (!services.Start({"/usr/bin/python3", std::string(RT_SOURCE_DIR) + "/sample/services.py", "--cdn-root",
                         root + "/sample/cdn", "--ready", ready}) ||
        !test_support::WaitUntil([&] { return fs::exists(ready); }, 20000)) {
      error = "services.py did not come up";
      return;
    }
    versionBase = nlohmann::json::parse(ReadAll(ready)).at("version").get<std::string>();
  }
  ~Sample() {
    services.Stop();
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

Sample& TheSample() {
  static Sample s;
  return s;
}

// Leaves no client objects or network threads behind a benchmark, however it ended.
struct AfterStarts {
  ~AfterStarts() {
    ResetClientProcess();
    platform::NetService::Shutdown();
  }
};

struct StartResult {
  bool started = false;
  bool downloaded = false;
  double wallSeconds = 0;
  double cpuSeconds = 0;
  int frames = 0;
};

// One start of the client over the sample package and the data folder; the measured span begins
// just before the loader's object is created.
StartResult StartClient(const std::string& dataFolder) {
  using namespace platform;
  const Sample& s = TheSample();
  ResetClientProcess();
  LogCapture capture;
  PrepareClientDevice({s.root + "/sample/package.zip", dataFolder, ReadAll(s.root + "/sample/keys/list_key.pub.pem"),
                       {s.versionBase, s.versionBase, s.versionBase}});
  StartResult r;
  LauncherLoader::OnGameStarted = [&r](LauncherLoader&) { r.started = true; };

  const int frame0 = Time::frameCount();
  const double cpu0 = bench::CpuSeconds(RUSAGE_SELF);
  const auto wall0 = std::chrono::steady_clock::now();
  SceneObject* obj = SceneObject::Create("Launcher");
  obj->SetActive(false);  // the scene settings are set before the loader wakes
  auto* loader = obj->AddComponent<LauncherLoader>();
  loader->IsUseAssetBundle = true;
  loader->IsUseHotUpdate = true;
  loader->IsUseSDK = false;
  obj->SetActive(true);
  Engine::RunUntil([&] { return r.started || capture.Contains("the game is not started") || App::quitRequested(); },
                   std::chrono::seconds(60));
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  r.cpuSeconds = bench::CpuSeconds(RUSAGE_SELF) - cpu0;
  r.frames = Time::frameCount() - frame0;
  r.downloaded = capture.Contains("Download Success");
  r.started = r.started && capture.Contains("Main v2 started");
  return r;
}

// Starts the client once per iteration over `data` (emptied first when `fresh`); a start that does
// not reach the game, or downloads when it must not (or not when it must), ends the benchmark.
void MeasureStarts(benchmark::State& state, const std::string& data, bool fresh) {
  double wall = 0, cpu = 0, frames = 0;
  for (auto _ : state) {
    std::error_code ec;
    if (fresh) fs::remove_all(data, ec);
    const StartResult r = StartClient(data);
    if (!r.started || r.downloaded != fresh) {
      state.SkipWithError(fresh ? "the fresh install did not download the patch and start the game"
                                : "the second start did not start the game without a download");
      break;
    }
    state.SetIterationTime(r.wallSeconds);
    wall += r.wallSeconds;
    cpu += r.cpuSeconds;
    frames += r.frames;
  }
  if (state.iterations() == 0) return;
  const auto n = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = benchmark::Counter(wall * 1e3 / n);
  state.counters["frames"] = benchmark::Counter(frames / n);
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / n);
}

// Each start on an empty data folder: the version request, the signed list, the patch download,
// then the hand-over to the patched game.
void BM_StartupFreshInstall(benchmark::State& state) {
  if (!TheSample().error.empty()) {
    state.SkipWithError(TheSample().error.c_str());
    return;
  }
  AfterStarts cleanup;
  MeasureStarts(state, TheSample().root + "/data-fresh", true);
}
BENCHMARK(BM_StartupFreshInstall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Each start over a finished install: the version request and the list, nothing to download.
void BM_StartupSecondStart(benchmark::State& state) {
  if (!TheSample().error.empty()) {
    state.SkipWithError(TheSample().error.c_str());
    return;
  }
  AfterStarts cleanup;
  const std::string data = TheSample().root + "/data-installed";
  std::error_code ec;
  fs::remove_all(data, ec);
  if (!StartClient(data).started) {
    state.SkipWithError("the install before the second starts failed");
    return;
  }
  MeasureStarts(state, data, false);
}
BENCHMARK(BM_StartupSecondStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
