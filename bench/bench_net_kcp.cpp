// Game-server connection over KCP on 127.0.0.1, one message at a time (send, wait for its echo,
// then the next), through the seeded lossy UDP relay of the KCP tests, to the Go peer's echo
// server. Beside it, on the same relay and server, the Go peer's own client; and CSocketTCP to a
// TCP echo peer (no loss). Counters: p50_us and p99_us round trip, msgs_per_s.
//
// A round trip ends when the echo reaches the receive callback, on the transport's own thread:
// that is where the game gets it, as the Go client gets it where its Read returns. The owner's
// loop is woken from there; p50_owner_us adds that wake-up (a hand-over between threads the Go
// client's runtime does not make).
//
// Each case runs kMessages round trips, kRepetitions times; repetition k uses relay seed
// kSeed + k for both KCP clients, so they meet the same loss patterns' statistics, and the
// aggregates (median, mean, spread over the repetitions) are reported. With 1000 messages the p99
// is the 10th-worst sample of a run, not the 2nd.
//
//   KcpCSocket/<size>/<loss %>   CSocketKCP, the owner calling Update between polls
//   KcpGoPeer/<size>/<loss %>    the Go client (nodelay 1/10/1/0, windows 128/128, MTU 1400)
//   TcpCSocket/<size>            CSocketTCP
//   IkcpUpdate128InFlight        one ikcp_update every 10 ms of clock with 128 unacknowledged
//                                segments of 1376 bytes (retransmissions included)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread_helper.h"
#include "net/kcp/csocket_kcp.h"
#include "net/kcp/ikcp.h"
#include "net/socket/csocket_factory.h"
#include "platform/net/net_service.h"
#include "tests/net/kcp/kcp_test_support.h"
#include "tests/support/net_peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 1000;
constexpr int kRepetitions = 3;
constexpr std::uint32_t kSeed = 1234;

// The relay seed of the next run of a case: kSeed, kSeed + 1, ... per (size, loss).
std::uint32_t NextSeed(const benchmark::State& state) {
  static std::map<std::pair<std::int64_t, std::int64_t>, std::uint32_t> runs;
  return kSeed + runs[{state.range(0), state.range(1)}]++ % kRepetitions;
}

struct Sample {
  double rtt = -1;    // µs, send to the receive callback
  double owner = -1;  // µs, send to the owner's loop
};

void Report(benchmark::State& state, const std::vector<Sample>& samples, double seconds) {
  if (samples.empty()) return;
  std::vector<double> rtts;
  std::vector<double> owner;
  for (const Sample& s : samples) {
    rtts.push_back(s.rtt);
    owner.push_back(s.owner);
  }
  std::sort(rtts.begin(), rtts.end());
  std::sort(owner.begin(), owner.end());
  state.counters["p50_us"] = rtts[rtts.size() / 2];
  state.counters["p99_us"] = rtts[(rtts.size() - 1) * 99 / 100];
  state.counters["p50_owner_us"] = owner[owner.size() / 2];
  state.counters["msgs_per_s"] = static_cast<double>(rtts.size()) / seconds;
}

// A connected transport whose echoes are counted.
struct Client {
  explicit Client(Core::CSocketType type) : socket(Core::CSocketFactory::Create(type)) {}
  ~Client() { socket->Dispose(); }

  bool Open(int port) {
    socket->OnThreadSocketRecived = Core::CSocket::RecivedCallBack::Lambda([this](Core::CSocketStream&) {
      {
        std::lock_guard<std::mutex> lock(mu);
        arrivedAt = Clock::now();
        ++got;
      }
      arrived.notify_one();
    });
    std::atomic<int> result{0};
    socket->Connect("127.0.0.1", port, Core::CallBack<bool>::Lambda([&](bool ok) { result = ok ? 1 : -1; }), 0);
    const auto end = Clock::now() + 5s;
    while (result == 0 && Clock::now() < end) {
      Core::ThreadHelper::Update();
      std::this_thread::sleep_for(100us);
    }
    return result == 1;
  }
  // Sends one frame and waits for its echo, woken by its arrival (a sleep-and-poll loop would add
  // the sleep's own latency to every round trip, which the Go client's blocking read does not
  // pay), running Update every 100 µs meanwhile.
  Sample RoundTrip(const nettest::Bytes& frame) {
    const std::uint64_t want = got.load() + 1;
    const auto t0 = Clock::now();
    socket->Send(frame);
    const auto end = t0 + 20s;
    std::unique_lock<std::mutex> lock(mu);
    while (got.load() < want && Clock::now() < end) {
      if (arrived.wait_for(lock, 100us, [&] { return got.load() >= want; })) break;
      lock.unlock();
      socket->Update();
      lock.lock();
    }
    if (got.load() < want) return {};
    const auto now = Clock::now();
    return {std::chrono::duration<double, std::micro>(arrivedAt - t0).count(),
            std::chrono::duration<double, std::micro>(now - t0).count()};
  }

  std::shared_ptr<Core::CSocket> socket;
  std::mutex mu;
  std::condition_variable arrived;
  std::atomic<std::uint64_t> got{0};
  Clock::time_point arrivedAt;  // guarded by mu: when the latest echo reached the callback
};

int StartGoServer(kcptest::GoPeer& peer) {
  if (!kcptest::GoPeer::Available() || !peer.Start({"serve"})) return 0;
  const std::string line = peer.FirstLine();
  return line.rfind("PORT ", 0) == 0 ? std::stoi(line.substr(5)) : 0;
}

void KcpCSocket(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const double loss = static_cast<double>(state.range(1)) / 100.0;
  Core::ThreadHelper::Init();
  {
    kcptest::GoPeer server;
    const int port = StartGoServer(server);
    if (port == 0) {
      state.SkipWithError("the Go peer was not built");
      return;
    }
    kcptest::LossyRelay relay(port, {loss, 0, 0}, NextSeed(state));
    Client client(Core::CSocketType::SOCKET_KCP);
    if (!client.Open(relay.port())) {
      state.SkipWithError("connect failed");
      return;
    }
    const nettest::Bytes frame = nettest::Frame(nettest::Pattern(size));
    std::vector<Sample> samples;
    const auto start = Clock::now();
    for (auto _ : state) {
      const Sample sample = client.RoundTrip(frame);
      if (sample.rtt < 0) {
        state.SkipWithError("echo lost");
        break;
      }
      samples.push_back(sample);
    }
    Report(state, samples, std::chrono::duration<double>(Clock::now() - start).count());
  }
  platform::NetService::Shutdown();
  Core::ThreadHelper::Update();
}

void KcpGoPeer(benchmark::State& state) {
  const auto size = state.range(0);
  const double loss = static_cast<double>(state.range(1)) / 100.0;
  kcptest::GoPeer server;
  const int port = StartGoServer(server);
  if (port == 0) {
    state.SkipWithError("the Go peer was not built");
    return;
  }
  kcptest::LossyRelay relay(port, {loss, 0, 0}, NextSeed(state));
  for (auto _ : state) {
    kcptest::GoPeer client;
    client.Start({"bench", "127.0.0.1:" + std::to_string(relay.port()), std::to_string(kMessages), std::to_string(size)});
    std::istringstream line(client.FirstLine(120000ms));
    std::string tag;
    double p50 = 0, p99 = 0, rate = 0;
    line >> tag >> p50 >> p99 >> rate;
    if (tag != "RTT") {
      state.SkipWithError("the Go client failed");
      break;
    }
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    state.counters["msgs_per_s"] = rate;
  }
}

void TcpCSocket(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Core::ThreadHelper::Init();
  {
    nettest::Peer peer;
    std::atomic<bool> stop{false};
    std::unique_ptr<nettest::PeerConn> conn;
    Client client(Core::CSocketType::SOCKET_TCP);
    std::thread echo([&] {
      conn = peer.Accept();
      while (conn && !stop) {
        auto payload = conn->ReadFrame(200ms);
        if (payload) conn->Write(nettest::Frame(*payload));
      }
    });
    if (!client.Open(peer.port())) {
      stop = true;
      echo.join();
      state.SkipWithError("connect failed");
      return;
    }
    const nettest::Bytes frame = nettest::Frame(nettest::Pattern(size));
    std::vector<Sample> samples;
    const auto start = Clock::now();
    for (auto _ : state) {
      const Sample sample = client.RoundTrip(frame);
      if (sample.rtt < 0) {
        state.SkipWithError("echo lost");
        break;
      }
      samples.push_back(sample);
    }
    Report(state, samples, std::chrono::duration<double>(Clock::now() - start).count());
    stop = true;
    client.socket->Dispose();
    echo.join();
  }
  platform::NetService::Shutdown();
  Core::ThreadHelper::Update();
}

void IkcpUpdate128InFlight(benchmark::State& state) {
  std::uint64_t bytes = 0;
  ikcpcb* kcp = ikcp_create(1, &bytes);
  ikcp_setoutput(kcp, [](const char*, int len, ikcpcb*, void* user) {
    *static_cast<std::uint64_t*>(user) += static_cast<std::uint64_t>(len);
    return 0;
  });
  ikcp_nodelay(kcp, 1, 10, 1, 1);
  ikcp_wndsize(kcp, 128, 128);
  const std::vector<char> message(1376, 'x');
  for (int i = 0; i < 128; ++i) ikcp_send(kcp, message.data(), static_cast<int>(message.size()));
  std::uint32_t now = 0;
  ikcp_update(kcp, now);  // all 128 go out and stay unacknowledged
  for (auto _ : state) {
    now += 10;
    ikcp_update(kcp, now);
  }
  state.counters["out_bytes_per_update"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  ikcp_release(kcp);
}

}  // namespace

BENCHMARK(KcpCSocket)->Args({100, 0})->Args({4096, 0})->Args({100, 10})->Args({4096, 10})
    ->Iterations(kMessages)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(KcpGoPeer)->Args({100, 0})->Args({4096, 0})->Args({100, 10})->Args({4096, 10})
    ->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TcpCSocket)->Arg(100)->Arg(4096)->Iterations(kMessages)->Repetitions(kRepetitions)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(IkcpUpdate128InFlight);
