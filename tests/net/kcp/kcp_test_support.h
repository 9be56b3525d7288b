// Test support for the KCP suites: a seeded lossy channel between two in-memory engines, a seeded
// lossy UDP relay on 127.0.0.1, a UDP server on the project's engine that echoes or sends scripted
// messages, and the Go peer (an independent KCP implementation) run as a child process.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/kcp/ikcp.h"

namespace kcptest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// What the lossy paths do to each datagram, decided by a seeded generator.
struct Loss {
  double drop = 0;       // lost
  double duplicate = 0;  // delivered twice
  double reorder = 0;    // held back and delivered after later ones
};

// Two engines joined in memory; the test drives the clock. Datagrams put out by one end are
// delivered to the other on the next Step, through `loss`.
class EnginePair {
 public:
  EnginePair(std::uint32_t conv, Loss loss, std::uint32_t seed, std::uint32_t start = 0)
      : loss_(loss), rng_(seed), now_(start) {
    for (int i = 0; i < 2; ++i) {
      end_[i].pair = this;
      end_[i].index = i;
      end_[i].kcp = ikcp_create(conv, &end_[i]);
      ikcp_setoutput(end_[i].kcp, &EnginePair::Output);
    }
  }
  ~EnginePair() {
    for (auto& e : end_) ikcp_release(e.kcp);
  }
  EnginePair(const EnginePair&) = delete;
  EnginePair& operator=(const EnginePair&) = delete;

  // When set, decides for each datagram (from end 0 or 1, in order) whether it gets through, before
  // the random loss.
  std::function<bool(int from, const Bytes& datagram)> filter;
  // Every datagram each end has put out, kept when `record` is set.
  bool record = false;
  std::vector<std::pair<std::uint32_t, Bytes>> log[2];  // (time, datagram)

  ikcpcb* a() { return end_[0].kcp; }
  ikcpcb* b() { return end_[1].kcp; }
  std::uint32_t now() const { return now_; }
  // Datagrams each end has put out so far.
  std::size_t Sent(int end) const { return end_[end].sent; }

  // Advances the clock by `ms`, updates both ends and delivers what is in flight.
  void Step(std::uint32_t ms = 1) {
    now_ += ms;
    for (auto& e : end_) ikcp_update(e.kcp, now_);
    for (int i = 0; i < 2; ++i) {
      auto& in = end_[1 - i];
      std::deque<Bytes> ready;
      ready.swap(in.wire);
      for (auto& d : ready) ikcp_input(in.kcp, reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size()));
      // Held-back datagrams arrive one step late, behind the newer ones.
      for (auto& d : in.late) ikcp_input(in.kcp, reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size()));
      in.late.clear();
      in.late.swap(in.later);
    }
  }

  // Every whole message `kcp` has ready.
  static std::vector<Bytes> Drain(ikcpcb* kcp) {
    std::vector<Bytes> out;
    for (;;) {
      const int n = ikcp_peeksize(kcp);
      if (n < 0) break;
      Bytes m(static_cast<std::size_t>(n));
      if (ikcp_recv(kcp, reinterpret_cast<char*>(m.data()), n) != n) break;
      out.push_back(std::move(m));
    }
    return out;
  }

 private:
  struct End {
    EnginePair* pair = nullptr;
    int index = 0;
    ikcpcb* kcp = nullptr;
    std::size_t sent = 0;
    std::deque<Bytes> wire;  // datagrams on their way to this end
    std::vector<Bytes> late, later;
  };

  static int Output(const char* buf, int len, ikcpcb*, void* user) {
    auto* from = static_cast<End*>(user);
    EnginePair* p = from->pair;
    from->sent += 1;
    End& to = p->end_[1 - from->index];
    Bytes d(buf, buf + len);
    if (p->record) p->log[from->index].emplace_back(p->now_, d);
    if (p->filter && !p->filter(from->index, d)) return 0;
    std::uniform_real_distribution<double> u(0, 1);
    if (u(p->rng_) < p->loss_.drop) return 0;
    if (u(p->rng_) < p->loss_.duplicate) to.wire.push_back(d);
    if (u(p->rng_) < p->loss_.reorder) {
      to.later.push_back(std::move(d));
    } else {
      to.wire.push_back(std::move(d));
    }
    return 0;
  }

  Loss loss_;
  std::mt19937 rng_;
  std::uint32_t now_;
  End end_[2];
};

inline sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  return a;
}

// A UDP socket on 127.0.0.1 (port 0: an ephemeral one).
inline int BoundUdp(int port = 0) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  return fd;
}

inline int PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

inline std::uint32_t SteadyMillis() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Sits between a client and a UDP server on 127.0.0.1 and mistreats datagrams both ways: each one
// is dropped, duplicated or held back 1-20 ms (so that later ones overtake it), as a seeded
// generator decides. The client talks to port(); the relay answers whoever wrote last.
class LossyRelay {
 public:
  LossyRelay(int serverPort, Loss loss, std::uint32_t seed) : loss_(loss), rng_(seed) {
    front_ = BoundUdp();
    back_ = BoundUdp();
    sockaddr_in server = Loopback(serverPort);
    ::connect(back_, reinterpret_cast<sockaddr*>(&server), sizeof(server));
    thread_ = std::thread([this] { Run(); });
  }
  ~LossyRelay() {
    stop_ = true;
    thread_.join();
    ::close(front_);
    ::close(back_);
  }
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  int port() const { return PortOf(front_); }
  std::uint64_t Forwarded() const { return forwarded_.load(); }

 private:
  struct Held {
    std::chrono::steady_clock::time_point due;
    bool toServer;
    Bytes bytes;
  };

  void Run() {
    std::vector<std::uint8_t> buf(65536);
    while (!stop_) {
      pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      ::poll(p, 2, 1);
      if (p[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t n = ::recvfrom(front_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
          client_ = from;
          haveClient_ = true;
          Pass(true, Bytes(buf.begin(), buf.begin() + n));
        }
      }
      if (p[1].revents & POLLIN) {
        const ssize_t n = ::recv(back_, buf.data(), buf.size(), 0);
        if (n >= 0) Pass(false, Bytes(buf.begin(), buf.begin() + n));
      }
      const auto now = std::chrono::steady_clock::now();
      for (auto it = held_.begin(); it != held_.end();) {
        if (it->due <= now) {
          Forward(it->toServer, it->bytes);
          it = held_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  void Pass(bool toServer, Bytes bytes) {
    std::uniform_real_distribution<double> u(0, 1);
    if (u(rng_) < loss_.drop) return;
    if (u(rng_) < loss_.duplicate) Forward(toServer, bytes);
    if (u(rng_) < loss_.reorder) {
      std::uniform_int_distribution<int> delay(1, 20);
      held_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delay(rng_)), toServer,
                       std::move(bytes)});
      return;
    }
    Forward(toServer, bytes);
  }
  void Forward(bool toServer, const Bytes& bytes) {
    forwarded_ += 1;
    if (toServer) {
      ::send(back_, bytes.data(), bytes.size(), 0);
    } else if (haveClient_) {
      ::sendto(front_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&client_), sizeof(client_));
    }
  }

  // relay thread only after construction
  Loss loss_;
  std::mt19937 rng_;
  int front_ = -1;
  int back_ = -1;
  sockaddr_in client_{};
  bool haveClient_ = false;
  std::deque<Held> held_;

  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> forwarded_{0};
  std::thread thread_;
};

// A KCP server on the project's engine over a UDP socket on 127.0.0.1. It takes the conversation
// id (and the client's address) from the first datagram that arrives; with `echo`, every message
// goes back as it came; Push() sends scripted messages. It runs its clock on the steady clock.
class EngineServer {
 public:
  explicit EngineServer(bool echo = true) : echo_(echo) {
    fd_ = BoundUdp();
    port_ = PortOf(fd_);
    thread_ = std::thread([this] { Run(); });
  }
  ~EngineServer() {
    stop_ = true;
    thread_.join();
    if (kcp_ != nullptr) ikcp_release(kcp_);
    if (fd_ >= 0) ::close(fd_);
  }
  EngineServer(const EngineServer&) = delete;
  EngineServer& operator=(const EngineServer&) = delete;

  int port() const { return port_; }
  // Queues messages to send as KCP messages, in order.
  void Push(const Bytes& message) {
    std::lock_guard<std::mutex> l(mu_);
    outbox_.push_back(message);
  }
  // Messages received so far.
  std::vector<Bytes> Received() {
    std::lock_guard<std::mutex> l(mu_);
    return received_;
  }
  std::size_t ReceivedCount() {
    std::lock_guard<std::mutex> l(mu_);
    return received_.size();
  }
  std::uint32_t Conv() const { return conv_.load(); }
  // Closes the socket at once: later datagrams to its port meet a closed port.
  void Vanish() { vanish_ = true; }

 private:
  static int Output(const char* buf, int len, ikcpcb*, void* user) {
    auto* self = static_cast<EngineServer*>(user);
    ::sendto(self->fd_, buf, static_cast<std::size_t>(len), 0, reinterpret_cast<const sockaddr*>(&self->client_),
             sizeof(self->client_));
    return 0;
  }
  void Run() {
    std::vector<std::uint8_t> buf(65536);
    while (!stop_) {
      if (vanish_ && fd_ >= 0) {
        ::close(fd_);  // the port is closed from now on
        fd_ = -1;
      }
      if (fd_ < 0) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 1);
      if (p.revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 4) {
          if (kcp_ == nullptr) {
            std::uint32_t conv = 0;
            std::memcpy(&conv, buf.data(), 4);  // little-endian host
            conv_ = conv;
            client_ = from;
            kcp_ = ikcp_create(conv, this);
            ikcp_setoutput(kcp_, &EngineServer::Output);
            ikcp_nodelay(kcp_, 1, 10, 1, 0);
            ikcp_wndsize(kcp_, 128, 128);
          }
          ikcp_input(kcp_, reinterpret_cast<const char*>(buf.data()), static_cast<long>(n));
        }
      }
      if (kcp_ == nullptr) continue;
      for (;;) {
        const int size = ikcp_peeksize(kcp_);
        if (size < 0) break;
        Bytes m(static_cast<std::size_t>(size));
        ikcp_recv(kcp_, reinterpret_cast<char*>(m.data()), size);
        if (echo_) ikcp_send(kcp_, reinterpret_cast<const char*>(m.data()), size);
        std::lock_guard<std::mutex> l(mu_);
        received_.push_back(std::move(m));
      }
      {
        std::lock_guard<std::mutex> l(mu_);
        for (const auto& m : outbox_) ikcp_send(kcp_, reinterpret_cast<const char*>(m.data()), static_cast<int>(m.size()));
        outbox_.clear();
      }
      ikcp_update(kcp_, SteadyMillis());
    }
  }

  const bool echo_;
  int port_ = 0;           // constant after construction
  int fd_ = -1;            // server thread only after construction
  ikcpcb* kcp_ = nullptr;  // server thread only
  sockaddr_in client_{};   // server thread only
  std::atomic<std::uint32_t> conv_{0};
  std::atomic<bool> vanish_{false};
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Bytes> outbox_;    // guarded by mu_
  std::vector<Bytes> received_;  // guarded by mu_
  std::thread thread_;
};

// Skips the test when the Go peer was not built (no Go toolchain), except under CI (CI=true),
// where every prerequisite is installed and its absence fails the test.
#define KCP_REQUIRE_GO_PEER()                                                              \
  do {                                                                                     \
    if (!::kcptest::GoPeer::Available()) {                                                 \
      const char* ci = std::getenv("CI");                                                  \
      if (ci != nullptr && std::string(ci) == "true") FAIL() << "the Go peer is required under CI"; \
      GTEST_SKIP() << "the Go peer was not built (no Go toolchain)";                       \
    }                                                                                      \
  } while (false)

// The Go peer (tests/net/kcp/go_peer) as a child process that dies with the test.
class GoPeer {
 public:
  static const char* Path() {
#ifdef KCP_PEER
    return KCP_PEER;
#else
    return nullptr;
#endif
  }
  static bool Available() { return Path() != nullptr && ::access(Path(), X_OK) == 0; }

  // Runs `args`; the first output line is read with FirstLine(), the rest with Output().
  bool Start(const std::vector<std::string>& args) {
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], 1);
      ::dup2(in[0], 0);
      std::vector<char*> argv{const_cast<char*>(Path())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(Path(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    out_ = out[0];
    in_ = in[1];
    return true;
  }
  ~GoPeer() { Stop(); }

  std::string FirstLine(std::chrono::milliseconds limit = 20000ms) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return line;
  }
  // Waits for the child to end and answers its exit code (-1 on a time-out).
  int Wait(std::chrono::milliseconds limit = 60000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  void Stop() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
};

}  // namespace kcptest
