// The HTTP client next to curl, on the same nginx and the same files (loopback only):
//   Download256MiB   one 256 MiB file, plain and TLS: MB/s and the client's CPU seconds
//   Download256MiBKept  the same with the body kept in memory by the request
//   Files1000x16KiB  1,000 files of 16 KiB over 8 pooled connections, plain and TLS: files/s
// The benchmark starts nginx itself on 127.0.0.1 (free ports) with a config and a test CA made
// at start-up, and stops it by pid at exit. curl runs as a child; its CPU is the child's.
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
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/loopback.h"

#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "net/http/http_connections.h"
#include "net/http/http_request.h"
#include "net/http/tls_settings.h"
#include "platform/net/net_service.h"
#include "tests/support/nginx.h"
#include "tests/support/temp_folder.h"

namespace {

using bench::CpuSeconds;
using bench::RunCurl;

// Downloads from a local nginx with the project's HTTP client and with curl, over plain HTTP and
// TLS, and reports throughput and, for the big file, CPU time. One Server object, made on first
// use, creates the files and certificates, starts nginx and removes everything at exit. A client
// benchmark calls Prepare, sends its requests and then runs Pump, which drives the main-thread
// services until atomics set by the request callbacks show completion. The curl benchmarks fetch
// the same URLs through a child process.
constexpr size_t kBigSize = 256u << 20;
constexpr int kFiles = 1000;
constexpr size_t kFileSize = 16u << 10;
// Used both for the client's connection limit and for curl's --parallel-max, so the two run with
// equal concurrency.
constexpr int kConnections = 8;

std::string SourceDir() {
  std::string f = __FILE__;  // .../bench/bench_http.cpp
  // Cuts at the last "/bench/", so a folder of that name higher up does no harm:
  // "/a/bench/b/bench/bench_http.cpp" gives "/a/bench/b". The compiler must be given a path with a
  // folder before bench.
  return f.substr(0, f.rfind("/bench/"));
}

void WriteFile(const std::string& path, const std::string& data) {
  // The stream is closed on return, so the data has left its buffer before nginx or curl opens the
  // file.
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

struct Server {
  std::string dir;
  std::string certs;
  int plain = 0;
  int tls = 0;
  test_support::Nginx nginx;
  bool ok = false;

  Server() {
    dir = test_support::MakeTempDir("rt_bench_http_");
    certs = dir + "/certs";
    // Certificates come first because the TLS server block names them. On failure the constructor
    // returns with ok still false, and the benchmarks check that before they run.
    if (std::system(("bash " + SourceDir() + "/tests/support/make_certs.sh " + certs + " >/dev/null").c_str()) != 0)
      return;
    mkdir((dir + "/root").c_str(), 0755);
    mkdir((dir + "/root/f").c_str(), 0755);
    {
      // The inner scope frees the 256 MiB string before nginx starts. As 7 and 26 share no factor,
      // the bytes run through all 26 letters: a, h, o, v, c and so on.
      std::string big(kBigSize, '\0');
      for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7) % 26);
      WriteFile(dir + "/root/big.bin", big);
    }
    std::string small(kFileSize, 'x');
    for (int i = 0; i < kFiles; ++i) WriteFile(dir + "/root/f/" + std::to_string(i), small);
    // Asks for two ports. The order is fixed: p[0] is the plain server and p[1] the TLS one,
    // matching port(0) and port(1) below.
    ok = nginx.Start(dir, 2, [&](const std::vector<int>& p) {
      return "server { listen 127.0.0.1:" + std::to_string(p[0]) + "; root " + dir + "/root; }\n"
             "server { listen 127.0.0.1:" + std::to_string(p[1]) + " ssl; root " + dir + "/root;\n"
             "ssl_certificate " + certs + "/good.pem; ssl_certificate_key " + certs + "/good.key; }";
    });
    plain = nginx.port(0);
    tls = nginx.port(1);
  }
  ~Server() {
    // nginx is stopped before its folder is deleted. The test for an empty dir keeps the command
    // from running without a target.
    nginx.Stop();
    if (!dir.empty()) (void)std::system(("rm -rf " + dir).c_str());
  }
  std::string Url(bool secure, const std::string& path) const {
    // path must begin with a slash, since it is joined directly to the port.
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(secure ? tls : plain) + path;
  }
};

Server& TheServer() {
  static Server s;
  return s;
}

void Prepare(benchmark::State& state) {
  // SkipWithError does not leave the function. The setup below still runs, and the caller's loop
  // over state then makes no iterations.
  if (!TheServer().ok) state.SkipWithError("nginx did not start");
  Core::ThreadHelper::Init();
  Core::SSLTrustStore::AddTrustedCertificateFile(TheServer().certs + "/ca.pem");
  Core::HTTPConnections::SetMaxConnectionPreDomainForTest(kConnections);
}

// Returns only when done() is true, so a caller must pass a condition that failed requests also
// fulfil. It is tested before each round, so a finished request costs no extra sleep, while one
// finishing during the sleep is noticed up to about 200 microseconds late.
void Pump(const std::function<bool()>& done) {
  while (!done()) {
    Core::TimerManager::Update();
    Core::ThreadHelper::Update();
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // one frame of the loop
  }
}

void BM_Download256MiB(benchmark::State& state) {
  const bool secure = state.range(0) != 0;
  Prepare(state);
  double cpu = 0;
  for (auto _ : state) {
    // RUSAGE_SELF covers all threads of this process, so network threads and the pump loop are
    // counted and the nginx processes are not.
    double c0 = CpuSeconds(RUSAGE_SELF);
    // Atomic because the callbacks may run on another thread than the polling one, and shared so
    // that a callback still holds valid counters after this iteration's locals are gone.
    auto received = std::make_shared<std::atomic<size_t>>(0);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto req = Core::HTTPRequest::Create(TheServer().Url(secure, "/big.bin"));
    req->OnThreadFrameProgress = Core::CallBack<std::uint8_t*, int, int>::Lambda(
        [received](std::uint8_t*, int, int n) { received->fetch_add(static_cast<size_t>(n)); });
    req->OnComplete = Core::CallBack<Core::HTTPRequest&>::Lambda([done](Core::HTTPRequest&) { done->store(true); });
    req->Send();
    Pump([&] { return done->load(); });
    // Completion alone does not show success, so the total decides: a failed or truncated transfer
    // differs from kBigSize and ends the benchmark.
    if (received->load() != kBigSize) state.SkipWithError("short download");
    cpu += CpuSeconds(RUSAGE_SELF) - c0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
  state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
  Core::HTTPConnections::Clear();
}

// The same download with the body kept in memory (no progress callback), against the same curl.
void BM_Download256MiBKept(benchmark::State& state) {
  const bool secure = state.range(0) != 0;
  Prepare(state);
  double cpu = 0;
  for (auto _ : state) {
    double c0 = CpuSeconds(RUSAGE_SELF);
    auto kept = std::make_shared<std::atomic<size_t>>(0);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto req = Core::HTTPRequest::Create(TheServer().Url(secure, "/big.bin"));
    // The limit equals the file size, the smallest value that still admits the whole body.
    req->MaxBodyLength = static_cast<std::int64_t>(kBigSize);
    req->OnComplete = Core::CallBack<Core::HTTPRequest&>::Lambda([kept, done](Core::HTTPRequest& r) {
      int pos = 0, len = 0;
      // A null result leaves kept at 0, which is reported below as a short download. The length,
      // 268,435,456, fits an int. It is stored before done, so the waiting thread sees it once
      // done is true.
      if (r.GetDownloadedBytes(pos, len) != nullptr) kept->store(static_cast<size_t>(len));
      done->store(true);
    });
    req->Send();
    Pump([&] { return done->load(); });
    if (kept->load() != kBigSize) state.SkipWithError("short download");
    cpu += CpuSeconds(RUSAGE_SELF) - c0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
  state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
  Core::HTTPConnections::Clear();
}

void BM_Files1000x16KiB(benchmark::State& state) {
  const bool secure = state.range(0) != 0;
  Prepare(state);
  for (auto _ : state) {
    auto left = std::make_shared<std::atomic<int>>(kFiles);
    auto bad = std::make_shared<std::atomic<int>>(0);
    // All 1,000 requests are sent before pumping starts, so the connection limit decides how many
    // run at once.
    for (int i = 0; i < kFiles; ++i) {
      auto req = Core::HTTPRequest::Create(TheServer().Url(secure, "/f/" + std::to_string(i)));
      req->OnComplete = Core::CallBack<Core::HTTPRequest&>::Lambda([left, bad](Core::HTTPRequest& r) {
        int pos = 0, len = 0;
        r.GetDownloadedBytes(pos, len);
        // Failures are counted before left goes down; when left reaches 0, bad is final.
        if (!r.IsSuccess() || len != static_cast<int>(kFileSize)) bad->fetch_add(1);
        left->fetch_sub(1);
      });
      req->Send();
    }
    Pump([&] { return left->load() == 0; });
    if (bad->load() != 0) state.SkipWithError("failed downloads");
  }
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kFiles), benchmark::Counter::kIsRate);
  Core::HTTPConnections::Clear();
}

std::vector<std::string> CurlBase(bool secure) {
  // With -f curl exits with an error on an HTTP error status instead of saving the error page as a
  // good download.
  std::vector<std::string> a = {"-s", "-f", "--no-progress-meter"};
  if (secure) a.insert(a.end(), {"--cacert", TheServer().certs + "/ca.pem"});
  return a;
}

void BM_CurlDownload256MiB(benchmark::State& state) {
  const bool secure = state.range(0) != 0;
  if (!TheServer().ok || access("/usr/bin/curl", X_OK) != 0) state.SkipWithError("no nginx or no curl");
  double cpu = 0;
  for (auto _ : state) {
    auto args = CurlBase(secure);
    args.insert(args.end(), {"-o", "/dev/null", TheServer().Url(secure, "/big.bin")});
    // RunCurl gives the child's CPU seconds, or a negative number on failure, which is why the
    // sign is tested before adding.
    double c = RunCurl(args);
    if (c < 0) state.SkipWithError("curl failed");
    cpu += c;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
  state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

void BM_CurlFiles1000x16KiB(benchmark::State& state) {
  const bool secure = state.range(0) != 0;
  if (!TheServer().ok || access("/usr/bin/curl", X_OK) != 0) state.SkipWithError("no nginx or no curl");
  // Written once before the timed loop, under separate names for plain and TLS because the URLs
  // differ. Each url entry is followed by its own output line, so every body is discarded.
  std::string list = TheServer().dir + (secure ? "/urls_tls.txt" : "/urls.txt");
  {
    std::string text;
    for (int i = 0; i < kFiles; ++i)
      text += "url = \"" + TheServer().Url(secure, "/f/" + std::to_string(i)) + "\"\noutput = \"/dev/null\"\n";
    WriteFile(list, text);
  }
  for (auto _ : state) {
    auto args = CurlBase(secure);
    // One curl process fetches the whole list, so it can reuse connections between files; its
    // start-up is part of each iteration.
    args.insert(args.end(), {"--parallel", "--parallel-max", std::to_string(kConnections), "-K", list});
    if (RunCurl(args) < 0) state.SkipWithError("curl failed");
  }
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kFiles), benchmark::Counter::kIsRate);
}

// Arg(0) is plain HTTP and Arg(1) TLS, read back through state.range(0). Real time is used because
// much of the work happens outside the main thread, whose own CPU time would miss it.
BENCHMARK(BM_Download256MiB)->ArgName("tls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download256MiBKept)->ArgName("tls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlDownload256MiB)->ArgName("tls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Files1000x16KiB)->ArgName("tls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlFiles1000x16KiB)->ArgName("tls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
