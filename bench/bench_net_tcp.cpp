// Game-server connection over loopback: CSocketTCP (one receive per prefix byte, the body straight
// into the connection's stream) against a plain Boost.Asio client on the benchmark's own thread that
// reads into a 64 KiB buffer and cuts frames out of it. Both talk to the same byte-echo peer on
// 127.0.0.1.
//
// The Asio client is given the same work as CSocketTCP: the messages one at a time (a Send each,
// queued behind the write in flight and written together after it, as a plain client's write
// queue does) over a socket with the same options (send buffer 2048, receive buffer 32768, Nagle
// off). AsioClientJoined is the older reference: the window handed over as one buffer, on a socket
// with the system's autotuned buffers. AsioClientThreaded is the form a game takes when its main
// thread must not wait in the event loop: the same client on a network thread of its own, each
// Send posted to it, the echoes cut and delivered there (the hand-overs CSocketTCP makes too).
//
// An iteration ends when the last echo of its window reaches the receive callback, on the
// transport's own thread: that is where the game gets it (CSocketTCP calls OnThreadSocketRecived on
// its completion thread; the Asio client's handler runs on the thread that waits). The caller is
// woken from there; owner_us is the whole iteration up to that wake-up (a hand-over between
// threads the single-threaded Asio client does not make, and a game's frame loop does not wait
// for).
//
//   RoundTrip/64      one 64-byte message out, its echo back, then the next: messages per second
//   Throughput/64     a window of 16 messages in flight, 64 bytes each: messages per second
//   Throughput/1024   the same with 1 KiB messages: bytes per second
//   Throughput/65536  the same with 64 KiB messages
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "net/socket/csocket_factory.h"
#include "bench/loopback.h"
#include "platform/net/net_service.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Bytes Frame(std::size_t payload) {
  Bytes out;
  auto v = static_cast<std::uint32_t>(payload);
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
  for (std::size_t i = 0; i < payload; ++i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

// Echoes every byte back, one thread per connection, until the client closes.
class EchoPeer {
 public:
  EchoPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(fd_, 8);
    socklen_t len = sizeof(a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        workers_.emplace_back([c] {
          std::vector<std::uint8_t> buf(256 * 1024);
          for (;;) {
            const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            ssize_t off = 0;
            while (off < n) {
              const ssize_t w = ::send(c, buf.data() + off, static_cast<std::size_t>(n - off), MSG_NOSIGNAL);
              if (w <= 0) break;
              off += w;
            }
          }
          ::close(c);
        });
      }
    });
  }
  ~EchoPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    for (auto& w : workers_) w.join();
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // touched by the acceptor only until it is joined
};

// A connected CSocketTCP whose received bytes are counted.
struct Client {
  std::shared_ptr<Core::CSocket> socket = Core::CSocketFactory::Create(Core::CSocketType::SOCKET_TCP);
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<std::uint64_t> messages{0};
  std::atomic<std::uint64_t> target{0};
  Clock::time_point arrivedAt;  // guarded by mu: when the awaited echo reached the callback

  bool Open(int port) {
    socket->OnThreadSocketRecived = Core::CSocket::RecivedCallBack::Lambda([this](Core::CSocketStream&) {
      if (messages.fetch_add(1) + 1 >= target.load()) {
        const Clock::time_point now = Clock::now();
        // Notifying after mu is released lets the woken main thread run at once instead of
        // waiting for it.
        {
          std::lock_guard<std::mutex> l(mu);
          arrivedAt = now;
        }
        cv.notify_one();
      }
    });
    std::atomic<int> result{0};
    socket->Connect("127.0.0.1", port, Core::CallBack<bool>::Lambda([&](bool ok) { result = ok ? 1 : -1; }), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (result == 0 && std::chrono::steady_clock::now() < end) {
      Core::ThreadHelper::Update();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return result == 1;
  }
  // Waits until `count` messages have arrived in all; `arrived` is when the last of them reached
  // the callback.
  bool WaitFor(std::uint64_t count, Clock::time_point& arrived) {
    target.store(count);
    std::unique_lock<std::mutex> l(mu);
    if (!cv.wait_for(l, std::chrono::seconds(10), [&] { return messages.load() >= count; })) return false;
    arrived = arrivedAt;
    return true;
  }
  ~Client() {
    socket->Dispose();
  }
};

void RunCSocket(benchmark::State& state, std::size_t payload, int window) {
  Core::ThreadHelper::Init();
  {
    EchoPeer peer;
    Client client;
    if (!client.Open(peer.port())) {
      state.SkipWithError("connect failed");
      return;
    }
    const Bytes frame = Frame(payload);
    std::uint64_t sent = 0;
    double owner = 0;
    const double c0 = bench::CpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < window; ++i) client.socket->Send(frame);
      sent += static_cast<std::uint64_t>(window);
      Clock::time_point arrived;
      if (!client.WaitFor(sent, arrived)) {
        state.SkipWithError("echo lost");
        break;
      }
      owner += Seconds(Clock::now() - start);
      state.SetIterationTime(Seconds(arrived - start));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
    state.SetBytesProcessed(static_cast<std::int64_t>(sent * frame.size()));
    state.counters["cpu_us"] = (bench::CpuSeconds(RUSAGE_SELF) - c0) * 1e6 / static_cast<double>(sent ? sent : 1);
    state.counters["owner_us"] = owner * 1e6 / static_cast<double>(state.iterations() ? state.iterations() : 1);
  }
  platform::NetService::Shutdown();
  Core::ThreadHelper::Update();
}

// The same work with a plain Boost.Asio socket: write the frames while reading into one 64 KiB
// buffer and cutting the frames out of it.
enum class AsioMode {
  kQueued,    // on the benchmark's thread, message by message through a write queue
  kJoined,    // on the benchmark's thread, the window as one buffer, autotuned socket buffers
  kThreaded,  // kQueued on a network thread, each Send posted to it
};

class AsioClient {
 public:
  AsioClient(int port, std::size_t payload, int window, AsioMode mode)
      : sock_(io_), window_(window), joined_(mode == AsioMode::kJoined), frame_(Frame(payload)) {
    namespace asio = boost::asio;
    sock_.open(asio::ip::tcp::v4());
    if (!joined_) {
      sock_.set_option(asio::socket_base::send_buffer_size(2048));
      sock_.set_option(asio::socket_base::receive_buffer_size(32768));
      sock_.set_option(asio::socket_base::linger(false, 0));
    }
    sock_.set_option(asio::ip::tcp::no_delay(true));
    sock_.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    for (int i = 0; i < window; ++i) batch_.insert(batch_.end(), frame_.begin(), frame_.end());
    if (mode == AsioMode::kThreaded) {
      guard_.emplace(asio::make_work_guard(io_));
      thread_ = std::thread([this] { io_.run(); });
    }
  }
  ~AsioClient() {
    if (!thread_.joinable()) return;
    guard_.reset();
    io_.stop();
    thread_.join();
  }

  // Sends one window and waits for all of its echoes; false on an error. `done` is when the
  // last echo was cut.
  bool RoundOfWindow(Clock::time_point& done) {
    namespace asio = boost::asio;
    if (thread_.joinable()) return ThreadedRound(done);
    got_ = 0;
    ok_ = true;
    if (joined_) {
      asio::async_write(sock_, asio::buffer(batch_), [this](const boost::system::error_code& ec, std::size_t) {
        if (ec) ok_ = false;
      });
    } else {
      for (int i = 0; i < window_; ++i) Send(frame_);
    }
    Read();
    io_.restart();
    io_.run();
    done = doneAt_;
    return ok_ && got_ == window_;
  }
  std::size_t BatchBytes() const { return batch_.size(); }

 private:
  bool ThreadedRound(Clock::time_point& done) {
    namespace asio = boost::asio;
    asio::post(io_, [this] {
      got_ = 0;
      ok_ = true;
      Read();
    });
    for (int i = 0; i < window_; ++i) asio::post(io_, [this] { Send(frame_); });
    std::unique_lock<std::mutex> l(mu_);
    if (!cv_.wait_for(l, std::chrono::seconds(10), [&] { return ended_; })) return false;
    ended_ = false;
    done = doneAt_;
    return ok_ && got_ == window_;
  }
  // On the network thread: the round is over (all echoes, or an error).
  void EndRound() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> l(mu_);
      ended_ = true;
    }
    cv_.notify_one();
  }

  // A copy goes to the queue (the caller keeps its buffer); one write in flight at a time.
  void Send(const Bytes& message) {
    queue_.push_back(message);
    if (!writing_) WriteQueued();
  }
  void WriteQueued() {
    namespace asio = boost::asio;
    writing_ = true;
    sending_.swap(queue_);
    queue_.clear();
    buffers_.clear();
    for (const auto& m : sending_) buffers_.emplace_back(asio::buffer(m));
    asio::async_write(sock_, buffers_, [this](const boost::system::error_code& ec, std::size_t) {
      writing_ = false;
      sending_.clear();
      if (ec) {
        ok_ = false;
        EndRound();
        return;
      }
      if (!queue_.empty()) WriteQueued();
    });
  }
  void Read() {
    sock_.async_read_some(boost::asio::buffer(buf_.data() + have_, buf_.size() - have_),
                          [this](const boost::system::error_code& ec, std::size_t n) {
                            if (ec) {
                              ok_ = false;
                              EndRound();
                              return;
                            }
                            have_ += n;
                            Cut();
                            if (got_ < window_ && ok_) {
                              Read();
                            } else {
                              EndRound();
                            }
                          });
  }
  void Cut() {
    std::size_t pos = 0;
    for (;;) {
      std::uint32_t len = 0;
      std::size_t p = pos;
      int shift = 0;
      bool prefix = false;
      while (p < have_ && shift < 35) {
        const std::uint8_t b = buf_[p++];
        len |= static_cast<std::uint32_t>(b & 0x7F) << shift;
        shift += 7;
        if ((b & 0x80) == 0) {
          prefix = true;
          break;
        }
      }
      if (!prefix || have_ - p < len) break;
      if (len + (p - pos) > buf_.size()) {
        ok_ = false;
        return;
      }
      pos = p + len;
      if (++got_ == window_) doneAt_ = Clock::now();
    }
    std::memmove(buf_.data(), buf_.data() + pos, have_ - pos);
    have_ -= pos;
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket sock_;
  int window_;
  bool joined_;
  Bytes frame_;
  Bytes batch_;
  std::vector<Bytes> queue_;    // handed over, waiting for the write in flight
  std::vector<Bytes> sending_;  // being written
  std::vector<boost::asio::const_buffer> buffers_;
  bool writing_ = false;
  std::vector<std::uint8_t> buf_ = std::vector<std::uint8_t>(64 * 1024 + 16);
  std::size_t have_ = 0;
  int got_ = 0;
  Clock::time_point doneAt_;
  bool ok_ = true;
  // kThreaded only.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ended_ = false;  // guarded by mu_
};

void RunAsio(benchmark::State& state, std::size_t payload, int window, AsioMode mode) {
  EchoPeer peer;
  AsioClient client(peer.port(), payload, window, mode);
  std::uint64_t rounds = 0;
  double owner = 0;
  const double c0 = bench::CpuSeconds(RUSAGE_SELF);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Clock::time_point done;
    if (!client.RoundOfWindow(done)) {
      state.SkipWithError("echo lost");
      break;
    }
    owner += Seconds(Clock::now() - start);
    state.SetIterationTime(Seconds(done - start));
    ++rounds;
  }
  state.counters["owner_us"] = owner * 1e6 / static_cast<double>(rounds ? rounds : 1);
  state.SetItemsProcessed(static_cast<std::int64_t>(rounds * static_cast<std::uint64_t>(window)));
  state.SetBytesProcessed(static_cast<std::int64_t>(rounds * client.BatchBytes()));
  const double messages = static_cast<double>(rounds * static_cast<std::uint64_t>(window));
  state.counters["cpu_us"] = (bench::CpuSeconds(RUSAGE_SELF) - c0) * 1e6 / (messages > 0 ? messages : 1);
}

void BM_CSocketTCP_RoundTrip(benchmark::State& state) { RunCSocket(state, static_cast<std::size_t>(state.range(0)), 1); }
void BM_AsioClient_RoundTrip(benchmark::State& state) { RunAsio(state, static_cast<std::size_t>(state.range(0)), 1, AsioMode::kQueued); }
void BM_AsioClientJoined_RoundTrip(benchmark::State& state) { RunAsio(state, static_cast<std::size_t>(state.range(0)), 1, AsioMode::kJoined); }
void BM_AsioClientThreaded_RoundTrip(benchmark::State& state) { RunAsio(state, static_cast<std::size_t>(state.range(0)), 1, AsioMode::kThreaded); }
void BM_CSocketTCP_Throughput(benchmark::State& state) { RunCSocket(state, static_cast<std::size_t>(state.range(0)), 16); }
void BM_AsioClient_Throughput(benchmark::State& state) { RunAsio(state, static_cast<std::size_t>(state.range(0)), 16, AsioMode::kQueued); }
void BM_AsioClientJoined_Throughput(benchmark::State& state) { RunAsio(state, static_cast<std::size_t>(state.range(0)), 16, AsioMode::kJoined); }
void BM_AsioClientThreaded_Throughput(benchmark::State& state) { RunAsio(state, static_cast<std::size_t>(state.range(0)), 16, AsioMode::kThreaded); }

BENCHMARK(BM_CSocketTCP_RoundTrip)->Arg(64)->UseManualTime();
BENCHMARK(BM_AsioClient_RoundTrip)->Arg(64)->UseManualTime();
BENCHMARK(BM_AsioClientJoined_RoundTrip)->Arg(64)->UseManualTime();
BENCHMARK(BM_AsioClientThreaded_RoundTrip)->Arg(64)->UseManualTime();
BENCHMARK(BM_CSocketTCP_Throughput)->Arg(64)->Arg(1024)->Arg(65536)->UseManualTime();
BENCHMARK(BM_AsioClient_Throughput)->Arg(64)->Arg(1024)->Arg(65536)->UseManualTime();
BENCHMARK(BM_AsioClientJoined_Throughput)->Arg(64)->Arg(1024)->Arg(65536)->UseManualTime();
BENCHMARK(BM_AsioClientThreaded_Throughput)->Arg(64)->Arg(1024)->Arg(65536)->UseManualTime();

}  // namespace
