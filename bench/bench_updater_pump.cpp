// The updater's parallel patch download pump on the headless engine against a local nginx, side by
// side with `curl --parallel` using the same transfer limit, the same server and the same files,
// each run starting from an empty destination folder: 1,000 files of 16 KiB and 8 files of 64 MiB.
#include <benchmark/benchmark.h>

#include "bench/loopback.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/thread_helper.h"
#include "launcher/screens/launcher_alert.h"
#include "launcher/updater/launcher_updater.h"
#include "launcher/updater/list_signature.h"
#include "net/http/http_connections.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle_stream.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/assets/assets_resources.h"
#include "platform/engine/engine.h"
#include "platform/net/net_service.h"
#include "platform/engine/scene_object.h"
#include "platform/base/time.h"
#include "platform/ui/ui_root.h"
#include "platform/ui/ui_widgets.h"
#include "resources/download/web_downloader.h"
#include "resources/manager/resource_manager.h"
#include "sdk/report_sdk.h"
#include "sdk/sdk_tools.h"
#include "tests/support/nginx.h"
#include "tests/support/temp_folder.h"

namespace {

using bench::CpuSeconds;

namespace fs = std::filesystem;

// Truncates, because the version answer and the curl config are written again to the same path in
// each iteration and must not keep the tail of a longer text.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Answers an empty string when the file cannot be opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One nginx serving a temp folder with two file sets, plus the version answer and signed lists.
struct Site {
  std::string root, www, key;
  int port = 0;
  test_support::Nginx nginx;
  // The transfer limit seen in the current updater run. Zero means that none has been seen yet,
  // and RunUpdater() sets it back to zero before each run.
  int limit = 0;

  // The order matters: the lists must exist before they are signed, and the key pair before Sign()
  // uses it. The port is known only once nginx has started, so Base() is of use only after
  // construction.
  Site() {
    root = test_support::MakeTempDir("bench_pump_");
    www = root + "/www";
    fs::create_directories(www + "/vs/g1");
    Make("small", 1000, 16 * 1024);
    Make("large", 8, 64 * 1024 * 1024);
    key = root + "/k.pem";
    const std::string pub = root + "/k.pub";
    if (std::system(("openssl genpkey -algorithm ed25519 -out " + key + " 2>/dev/null && openssl pkey -in " + key +
                     " -pubout -out " + pub + " 2>/dev/null")
                        .c_str()) != 0)
      std::abort();
    // The public half of the key that signs the lists, registered before an updater runs.
    updater::ListSignature::SetPublicKey(ReadFile(pub));
    for (const char* set : {"small", "large"}) Sign(set);
    nginx.Start(root, 1, [&](const std::vector<int>& p) {
      return "server { listen 127.0.0.1:" + std::to_string(p[0]) + ";\nroot " + www + "; }";
    });
    port = nginx.port();
  }
  ~Site() {
    // The server goes first, as it serves from the folder that is removed next.
    nginx.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Writes `count` files of `size` bytes and the list that describes them. "small" comes to 1,000
  // x 16 KiB, about 15.6 MiB, and "large" to 8 x 64 MiB = 512 MiB.
  void Make(const std::string& set, int count, std::size_t size) {
    fs::create_directories(www + "/" + set + "/f");
    std::string list;
    for (int i = 0; i < count; ++i) {
      std::string bytes(size, '\0');
      // One letter every 64 bytes, the rest zeros. File 0 has 'a' at byte 0 and 'b' at byte 64,
      // while file 1 starts with 'b'. The letters repeat after 26 files, so files 0 and 26 differ
      // only in path.
      for (std::size_t k = 0; k < size; k += 64) bytes[k] = static_cast<char>('a' + (i + k / 64) % 26);
      const std::string path = "f/" + std::to_string(i) + ".bin";
      WriteFile(www + "/" + set + "/" + path, bytes);
      // One line per file as path, MD5 and size, for example "f/3.bin", its hash and "16384" with
      // '|' between them. The path is relative to the set's folder, which is the CDN address given
      // in PrepareEngine().
      list += path + "|" + SDKModule::SDKTools::CalcMD5Hash(bytes) + "|" + std::to_string(size) + "\n";
    }
    WriteFile(www + "/" + set + "/list.settings", list);
  }
  // The signature covers the exact bytes of list.settings, so a list that is written again must be
  // signed again. Ed25519 takes the message itself and not a digest, hence -rawin.
  void Sign(const std::string& set) {
    const std::string dir = www + "/" + set;
    if (std::system(("openssl pkeyutl -sign -rawin -inkey " + key + " -in " + dir + "/list.settings -out " + dir +
                     "/list.settings.sig 2>/dev/null")
                        .c_str()) != 0)
      std::abort();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Built on first use. Both runners call it ahead of their loop, which keeps making and hashing the
// files out of the timings.
Site& TheSite() {
  static Site site;
  return site;
}

// Puts the engine, paths, downloader and UI back to a starting state over the folder `data`, and
// makes the version answer point at `set`. It must run before each updater is created.
void PrepareEngine(const std::string& data, const std::string& set) {
  Site& s = TheSite();
  Core::ThreadHelper::Init();
  platform::Engine::Reset();
  fs::create_directories(data + "/GameRes");
  fs::create_directories(data + "/stream");
  platform::App::SetPersistentDataPath(data);
  platform::App::SetStreamingAssetsPath(data + "/stream");
  platform::App::SetVersion("1.0.0");
  platform::Time::SetRealtime(1);
  Core::ResourceManager::UPDATE_PATH = data + "/GameRes/";
  Core::WebDownloader::Reset();
  SDKModule::SDKTools::opId.clear();
  platform::ResetUIToolkit();
  platform::Resources::Unmount();
  platform::AssetBundleWriter w;
  // One row of tab-separated fields: the id 10, then t1 to t8, each with a message, an "ok" and a
  // "no" label. The id is the languageId set below.
  std::string tips = "10";
  for (int i = 1; i <= 8; ++i) tips += "\tt" + std::to_string(i) + "#msg {0}#ok#no";
  // The source root, two levels above this file as compiled, so the source tree must still be
  // there at run time.
  const std::string src = fs::path(__FILE__).parent_path().parent_path().string();
  w.AddText("UIViews/Laucher_tips_fui", ReadFile(src + "/launcher/screens/ui/Laucher_tips_fui.json"));
  w.AddText("Config/HotFixTipConfig", tips + "\r\n");
  platform::Resources::Mount(std::make_unique<platform::MemoryReadStream>(w.Build()));
  LauncherAlert::languageId = 10;
  ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size.clear();
  // The version "1.0.0" matches the one given to App::SetVersion() and is the key under which the
  // CDN address is listed.
  const std::string content = R"({"whiteList":"","version":"1.0.0","arraignmentVersion":"","arraignmentOpGameId":"",)"
                              R"("cdnArray2":{"1.0.0":[")" + s.Base() + "/" + set + R"("]}})";
  // The inner JSON is sent as a string, so dump() adds its quotes and escapes. The path vs/g1/op1
  // is made of the three arguments that Run() gets.
  WriteFile(s.www + "/vs/g1/op1", R"({"content":)" + nlohmann::json(content).dump() + "}");
}

void RunUpdater(benchmark::State& state, const std::string& set) {
  Site& s = TheSite();
  double wall = 0, cpu = 0, mainCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string data = s.root + "/run_updater";
    std::error_code ec;
    // With the last run's folder gone, no file of the set is present and the whole set has to be
    // fetched.
    fs::remove_all(data, ec);
    PrepareEngine(data, set);
    ::sync();  // see RunCurl
    state.ResumeTiming();
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    // The calling thread pumps the engine, so its own CPU time is kept apart from the total for
    // the process, which also takes in the worker threads.
    const double main0 = CpuSeconds(RUSAGE_THREAD);
    const auto t0 = std::chrono::steady_clock::now();
    bool done = false;
    // The callback is tied to `life`, which ends with the iteration just as the `done` it writes
    // to does.
    auto life = std::make_shared<int>(0);
    auto* u = platform::SceneObject::Create("launcher")->AddComponent<LauncherUpdater>();
    u->SetCdnAddressIndex(0);
    u->OnUpdateCompleted = Core::CallBack<>::Lambda(std::weak_ptr<int>(life), [&done] { done = true; });
    s.limit = 0;
    u->Run({s.Base() + "/vs"}, "g1", "op1");
    platform::Engine::RunUntil(
        [&] {
          Core::ThreadHelper::Update();
          // Until a limit above zero is seen, each pass looks for the button and clicks it if it
          // is there. Once the limit is known the clicks stop.
          if (!done && s.limit == 0) {
            if (u->downloadThreadLimitValue() > 0) s.limit = u->downloadThreadLimitValue();
            platform::GObject* b = platform::GRoot::inst().FindDescendant("n4");
            if (b) b->FireClick();  // the consent above 5 MiB
          }
          return done;
        },
        std::chrono::minutes(5));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds(RUSAGE_SELF) - cpu0;
    mainCpu += CpuSeconds(RUSAGE_THREAD) - main0;
    state.PauseTiming();
    // `done` is still false here if the five minutes ran out.
    if (!done) state.SkipWithError("the updater did not finish");
    // Teardown comes after the clocks have been read, so neither the counters nor the benchmark's
    // own time include it.
    platform::Engine::Reset();
    Core::HTTPConnections::Clear();
    platform::NetService::Shutdown();
    fs::remove_all(data, ec);
    state.ResumeTiming();
  }
  state.counters["wall_s"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["main_cpu_s"] = benchmark::Counter(mainCpu, benchmark::Counter::kAvgIterations);
  // Worked out by the same call as in RunCurl(), so both sides report the limit for the same
  // number of cores.
  state.counters["parallel"] = updater::DownloadThreadLimit(std::thread::hardware_concurrency());
}

// Fetches files 0 to count - 1 of the set, so `count` must not exceed what Make() wrote.
void RunCurl(benchmark::State& state, const std::string& set, int count) {
  Site& s = TheSite();
  const int n = updater::DownloadThreadLimit(std::thread::hardware_concurrency());
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = s.root + "/run_curl";
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
    // A url and output pair for each file goes into a config file, which keeps 1,000 addresses off
    // the command line.
    std::string cfg;
    for (int i = 0; i < count; ++i)
      cfg += "url = \"" + s.Base() + "/" + set + "/f/" + std::to_string(i) + ".bin\"\noutput = \"" + out + "/" +
             std::to_string(i) + ".bin\"\n";
    WriteFile(s.root + "/curl.cfg", cfg);
    const std::string cmd = "curl --parallel --parallel-max " + std::to_string(n) + " -s -K " + s.root + "/curl.cfg 2>/dev/null";
    // Each run starts with nothing waiting to be written back (the sets made at start-up, the
    // last run's files): the updater's fsyncs of its list cache would otherwise wait behind
    // hundreds of MB that are no part of its work, and curl does not fsync at all.
    ::sync();
    state.ResumeTiming();
    // Covers children that have ended and been waited for. std::system() waits, so the shell and
    // curl are counted, while an nginx that is still running is not.
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    state.PauseTiming();
    if (rc != 0) state.SkipWithError("curl failed");
    fs::remove_all(out, ec);
    state.ResumeTiming();
  }
  state.counters["wall_s"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["parallel"] = n;
}

void BM_UpdaterPump_1000x16KiB(benchmark::State& state) { RunUpdater(state, "small"); }
// The count repeats the one given to Make() for this set, and the two must be changed together.
void BM_CurlParallel_1000x16KiB(benchmark::State& state) { RunCurl(state, "small", 1000); }
void BM_UpdaterPump_8x64MiB(benchmark::State& state) { RunUpdater(state, "large"); }
void BM_CurlParallel_8x64MiB(benchmark::State& state) { RunCurl(state, "large", 8); }
// Real time is used because much of the work is done outside the benchmark's own thread, for curl
// in a child process.
BENCHMARK(BM_UpdaterPump_1000x16KiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlParallel_1000x16KiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Two iterations already move 1 GiB.
BENCHMARK(BM_UpdaterPump_8x64MiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_CurlParallel_8x64MiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
