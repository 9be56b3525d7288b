// Resumable file downloads (WebHelper::DownloadBinrary, written to disk) next to curl, on the same
// nginx and the same files (loopback only):
//   Download256MiB   one 256 MiB file, plain and TLS        vs curl -s -o
//   Resume50         the second half of it, from a 128 MiB ".tmp" vs curl -s -C - -o
//   Parallel8x32MiB  8 files of 32 MiB at once              vs curl --parallel --parallel-max 8
// Counters: MB (shown per second) of bytes fetched over the wire, and CPU seconds per iteration (the process for
// the client, the child for curl). The benchmark starts nginx itself on 127.0.0.1 (a free port)
// with a config, a test CA and the files made in a temporary folder at start-up, and stops it by
// pid at exit.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/loopback.h"

#include "foundation/thread_helper.h"
#include "net/http/http_connections.h"
#include "net/http/tls_settings.h"
#include "platform/engine/engine.h"
#include "platform/net/net_service.h"
#include "resources/download/web_helper.h"
#include "tests/support/nginx.h"
#include "tests/support/temp_folder.h"

namespace {

using bench::CpuSeconds;
using bench::RunCurl;

namespace fs = std::filesystem;

constexpr std::int64_t kBigSize = std::int64_t{256} << 20;
constexpr std::int64_t kPartSize = std::int64_t{32} << 20;
constexpr int kParts = 8;

// Bytes that do not repeat in short cycles (a run of one letter would flatter no one, but a
// changing pattern keeps any accidental compression honest).
void WritePattern(const fs::path& path, std::int64_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::int64_t done = 0; done < size;) {
    for (auto& v : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = x;
    }
    const std::int64_t n = std::min<std::int64_t>(size - done, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

// Copies the first `n` bytes of `from` into `to`.
void CopyPrefix(const fs::path& from, const fs::path& to, std::int64_t n) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  std::vector<char> buf(1 << 20);
  while (n > 0) {
    const auto k = static_cast<std::streamsize>(std::min<std::int64_t>(n, buf.size()));
    in.read(buf.data(), k);
    out.write(buf.data(), in.gcount());
    if (in.gcount() != k) break;
    n -= k;
  }
}

std::string SourceDir() {
  std::string f = __FILE__;  // .../bench/bench_resource_download.cpp
  return f.substr(0, f.rfind("/bench/"));
}

struct Server {
  fs::path dir;
  fs::path certs;
  int port = 0;
  int tlsPort = 0;
  test_support::Nginx nginx;
  bool ok = false;

  Server() {
    dir = test_support::MakeTempDir("rt_bench_download_");
    // nginx's workers run as an unprivileged user: they must be able to read the files.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "root");
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "tmp");
    certs = dir / "certs";
    if (std::system(("bash " + SourceDir() + "/tests/support/make_certs.sh " + certs.string() + " >/dev/null").c_str()) != 0)
      return;
    WritePattern(dir / "root/big.bin", kBigSize, 1);
    for (int i = 0; i < kParts; ++i)
      WritePattern(dir / "root" / ("part" + std::to_string(i) + ".bin"), kPartSize, 100 + i);
    ok = nginx.Start(dir.string(), 2, [&](const std::vector<int>& p) {
      return "server { listen 127.0.0.1:" + std::to_string(p[0]) + "; root " + (dir / "root").string() + "; }\n"
             "server { listen 127.0.0.1:" + std::to_string(p[1]) + " ssl; root " + (dir / "root").string() + ";\n"
             "ssl_certificate " + (certs / "good.pem").string() + "; ssl_certificate_key " +
             (certs / "good.key").string() + "; }";
    }, 2);
    port = nginx.port(0);
    tlsPort = nginx.port(1);
  }
  ~Server() {
    nginx.Stop();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  std::string Url(const std::string& name, bool secure = false) const {
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(secure ? tlsPort : port) + "/" +
           name;
  }
  fs::path Out(const std::string& name) const { return dir / "out" / name; }
};

Server& TheServer() {
  static Server s;
  return s;
}

void RemoveOutputs() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(TheServer().dir / "out", ec)) fs::remove(e.path(), ec);
}

void Report(benchmark::State& state, std::int64_t bytesPerIteration, double cpu) {
  state.counters["MB"] = benchmark::Counter(
      static_cast<double>(bytesPerIteration) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
  state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

bool Prepare(benchmark::State& state) {
  if (!TheServer().ok) {
    state.SkipWithError("nginx did not start");
    return false;
  }
  Core::ThreadHelper::Init();
  Core::SSLTrustStore::AddTrustedCertificateFile((TheServer().certs / "ca.pem").string());
  RemoveOutputs();
  return true;
}

// Leaves no connection, thread or file behind for the next benchmark.
void Finish() {
  Core::HTTPConnections::Clear();
  Core::ThreadHelper::Update();
  platform::NetService::Shutdown();
  RemoveOutputs();
}

// Starts one DownloadBinrary; `left` drops by one when it completes, `bad` counts failures.
void StartDownload(const std::string& name, std::int64_t size, bool secure,
                   const std::shared_ptr<std::atomic<int>>& left, const std::shared_ptr<std::atomic<int>>& bad) {
  Core::DownloadExpectation expect;
  expect.size = size;
  Core::WebHelper::DownloadBinrary(
      TheServer().Url(name, secure), TheServer().Out(name).string(), Core::CallBack<std::int64_t>(),
      Core::CallBack<bool, std::int64_t>::Lambda([left, bad](bool ok, std::int64_t) {
        if (!ok) bad->fetch_add(1);
        left->fetch_sub(1);
      }),
      expect);
}

// Runs the downloads to their completion, pumping the main thread as the game's frame loop does.
bool RunDownloads(const std::vector<std::string>& names, std::int64_t size, bool secure) {
  auto left = std::make_shared<std::atomic<int>>(static_cast<int>(names.size()));
  auto bad = std::make_shared<std::atomic<int>>(0);
  for (const auto& n : names) StartDownload(n, size, secure, left, bad);
  const bool done = platform::Engine::RunUntil(
      [&] {
        Core::ThreadHelper::Update();
        return left->load() == 0;
      },
      std::chrono::seconds(120));
  return done && bad->load() == 0;
}

bool CurlReady(benchmark::State& state) {
  if (!TheServer().ok || access("/usr/bin/curl", X_OK) != 0) {
    state.SkipWithError("no nginx or no curl");
    return false;
  }
  RemoveOutputs();
  return true;
}

bool SizeIs(const fs::path& p, std::int64_t size) {
  std::error_code ec;
  return static_cast<std::int64_t>(fs::file_size(p, ec)) == size && !ec;
}

// The loop of every benchmark here: before each iteration (untimed) the outputs are removed and
// `prepare` lays out the starting files; `run` fetches and answers the CPU seconds it cost, or a
// negative number when it failed.
template <class Prepare, class Run>
void Measure(benchmark::State& state, std::int64_t bytesPerIteration, const char* failure, Prepare prepare, Run run) {
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveOutputs();
    prepare();
    state.ResumeTiming();
    const double c = run();
    if (c < 0) {
      state.SkipWithError(failure);
      break;
    }
    cpu += c;
  }
  Report(state, bytesPerIteration, cpu);
}

// The client's downloads of `names` (each `size` bytes): the process's CPU seconds, or -1.
double ClientCpu(const std::vector<std::string>& names, std::int64_t size, bool secure = false) {
  const double c0 = CpuSeconds(RUSAGE_SELF);
  return RunDownloads(names, size, secure) ? CpuSeconds(RUSAGE_SELF) - c0 : -1;
}

// curl with `args`: the child's CPU seconds, or -1 when it failed or left any of `outs` short.
double CurlCpu(const std::vector<std::string>& args, const std::vector<std::string>& outs, std::int64_t size) {
  const double c = RunCurl(args);
  for (const auto& out : outs)
    if (!SizeIs(out, size)) return -1;
  return c;
}

void Nothing() {}

// --- one 256 MiB file ---

void BM_Download256MiB(benchmark::State& state) {
  const bool secure = state.range(0) != 0;
  if (!Prepare(state)) return;
  Measure(state, kBigSize, "download failed", Nothing, [&] { return ClientCpu({"big.bin"}, kBigSize, secure); });
  Finish();
}

void BM_CurlDownload256MiB(benchmark::State& state) {
  const bool secure = state.range(0) != 0;
  if (!CurlReady(state)) return;
  const std::string out = TheServer().Out("big.bin").string();
  std::vector<std::string> args = {"-s", "-f", "-o", out, TheServer().Url("big.bin", secure)};
  if (secure) args.insert(args.begin(), {"--cacert", (TheServer().certs / "ca.pem").string()});
  Measure(state, kBigSize, "curl failed", Nothing, [&] { return CurlCpu(args, {out}, kBigSize); });
  RemoveOutputs();
}

// --- resume from half of the file ---

void HalfOfBigAt(const fs::path& to) { CopyPrefix(TheServer().dir / "root/big.bin", to, kBigSize / 2); }

void BM_Resume50(benchmark::State& state) {
  if (!Prepare(state)) return;
  const fs::path tmp = TheServer().Out("big.bin").string() + ".tmp";
  Measure(
      state, kBigSize / 2, "resume failed", [&] { HalfOfBigAt(tmp); }, [] { return ClientCpu({"big.bin"}, kBigSize); });
  Finish();
}

void BM_CurlResume50(benchmark::State& state) {
  if (!CurlReady(state)) return;
  const std::string out = TheServer().Out("big.bin").string();
  Measure(
      state, kBigSize / 2, "curl failed", [&] { HalfOfBigAt(out); },
      [&] { return CurlCpu({"-s", "-f", "-C", "-", "-o", out, TheServer().Url("big.bin")}, {out}, kBigSize); });
  RemoveOutputs();
}

// --- 8 files of 32 MiB at once ---

std::vector<std::string> PartNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kParts; ++i) names.push_back("part" + std::to_string(i) + ".bin");
  return names;
}

void BM_Parallel8x32MiB(benchmark::State& state) {
  if (!Prepare(state)) return;
  Measure(state, kPartSize * kParts, "download failed", Nothing, [] { return ClientCpu(PartNames(), kPartSize); });
  state.counters["connections"] = Core::HTTPConnections::MAX_CONNECTION_PRE_DOMAIN();
  Finish();
}

void BM_CurlParallel8x32MiB(benchmark::State& state) {
  if (!CurlReady(state)) return;
  std::vector<std::string> args = {"-s", "--no-progress-meter", "-f", "--parallel", "--parallel-max", std::to_string(kParts)};
  std::vector<std::string> outs;
  for (const auto& n : PartNames()) {
    outs.push_back(TheServer().Out(n).string());
    args.insert(args.end(), {"-o", outs.back(), TheServer().Url(n)});
  }
  Measure(state, kPartSize * kParts, "curl failed", Nothing, [&] { return CurlCpu(args, outs, kPartSize); });
  state.counters["connections"] = kParts;
  RemoveOutputs();
}

#define DOWNLOAD_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
DOWNLOAD_BENCH(BM_Download256MiB)->ArgName("tls")->Arg(0)->Arg(1);
DOWNLOAD_BENCH(BM_CurlDownload256MiB)->ArgName("tls")->Arg(0)->Arg(1);
DOWNLOAD_BENCH(BM_Resume50);
DOWNLOAD_BENCH(BM_CurlResume50);
DOWNLOAD_BENCH(BM_Parallel8x32MiB);
DOWNLOAD_BENCH(BM_CurlParallel8x32MiB);

}  // namespace
