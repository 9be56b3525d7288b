// Test support for the connection suites (TCP, KCP, WebSocket, DNS): frame builders and a scripted
// TCP peer on 127.0.0.1 built on plain POSIX sockets (independent of the code under test).
// Header-only; not thread-safe: a peer belongs to the test thread that made it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/pump.h"

namespace nettest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

inline Bytes Varint(std::uint32_t v) {
  Bytes out;
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

inline Bytes Frame(const Bytes& payload) {
  Bytes out = Varint(static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline Bytes Pattern(std::size_t n, std::uint8_t seed = 1) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 31);
  return out;
}

// The main-thread pump and the log capture of every suite.
using test_support::LogCapture;
using test_support::PumpOnce;
using test_support::PumpUntil;

// One accepted connection of the peer.
class PeerConn {
 public:
  explicit PeerConn(int fd) : fd_(fd) {
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  ~PeerConn() { Close(); }
  PeerConn(const PeerConn&) = delete;
  PeerConn& operator=(const PeerConn&) = delete;

  void Write(const Bytes& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("peer write failed");
      off += static_cast<std::size_t>(n);
    }
  }
  // One byte per segment (Nagle is off), with a short pause between segments so that they do
  // not coalesce on the way.
  void WriteDribble(const Bytes& bytes) {
    for (std::uint8_t b : bytes) {
      Write(Bytes{b});
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  // Exactly n bytes, or nothing when the connection closes or the time runs out.
  std::optional<Bytes> Read(std::size_t n, std::chrono::milliseconds limit = 5000ms) {
    Bytes out(n);
    std::size_t off = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (off < n) {
      if (!WaitReadable(end)) return std::nullopt;
      const ssize_t r = ::recv(fd_, out.data() + off, n - off, 0);
      if (r <= 0) return std::nullopt;
      off += static_cast<std::size_t>(r);
    }
    return out;
  }
  // One frame's payload.
  std::optional<Bytes> ReadFrame(std::chrono::milliseconds limit = 5000ms) {
    std::uint32_t len = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      auto b = Read(1, limit);
      if (!b) return std::nullopt;
      len |= static_cast<std::uint32_t>((*b)[0] & 0x7F) << shift;
      if (((*b)[0] & 0x80) == 0) return Read(len, limit);
    }
    return std::nullopt;
  }
  // Waits until the other side has closed (a read gives 0 or fails).
  bool WaitClosed(std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::uint8_t sink[4096];
    for (;;) {
      if (!WaitReadable(end)) return false;
      const ssize_t r = ::recv(fd_, sink, sizeof(sink), 0);
      if (r <= 0) return true;
    }
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool WaitReadable(std::chrono::steady_clock::time_point end) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
      if (r > 0) return true;
      if (r == 0) return false;
    }
  }
  int fd_;
};

// A listening TCP socket on an IPv4 loopback address (port 0: an ephemeral one).
class Peer {
 public:
  explicit Peer(const std::string& ip = "127.0.0.1", int port = 0, int backlog = 16) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      ::close(fd_);
      throw std::runtime_error("peer bind failed: " + ip + ":" + std::to_string(port));
    }
    ::listen(fd_, backlog);
    socklen_t len = sizeof(a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int port() const { return port_; }

  std::unique_ptr<PeerConn> Accept(std::chrono::milliseconds limit = 5000ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return nullptr;
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return nullptr;
    return std::make_unique<PeerConn>(c);
  }
  // Whether a connection is waiting to be accepted.
  bool Pending(std::chrono::milliseconds limit = 0ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A listener whose accept queue is full: further connects to it hang (their SYNs are dropped).
class HangingPeer {
 public:
  explicit HangingPeer(const std::string& ip = "127.0.0.1") : peer_(ip, 0, 0) {
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(peer_.port()));
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof(a));  // fills the queue
  }
  ~HangingPeer() { ::close(filler_); }
  int port() const { return peer_.port(); }

 private:
  Peer peer_;
  int filler_ = -1;
};

}  // namespace nettest
