// WebSocket echo rate over loopback: CSocketWSS_General (the Beast client on the completion
// threads, each message handed to the main thread, which the benchmark pumps) against two bare
// Boost.Beast clients: BeastAsync, the same asynchronous reads and writes on the same completion
// threads with each echo counted by the benchmark's thread (the like-for-like loop), and
// BeastSync, blocking reads and writes on the benchmark's thread (no thread hand-over at all).
// All talk to the same Beast echo server on 127.0.0.1, which runs on threads of its own.
//
//   RoundTrip/1024   one 1 KiB binary message out, its echo back, then the next: messages per second
//   Window/1024      16 messages of 1 KiB in flight at a time: messages per second
#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "net/socket/csocket_factory.h"
#include "platform/net/net_service.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Bytes = std::vector<std::uint8_t>;
constexpr int kWindow = 16;

Bytes Frame(std::size_t payload) {
  Bytes out;
  auto v = static_cast<std::uint32_t>(payload);
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
  for (std::size_t i = 0; i < payload; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
  return out;
}

// A binary echo server: one thread per connection, synchronous Beast.
class EchoServer {
 public:
  EchoServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] {
      for (;;) {
        asio::ip::tcp::socket socket(io_);
        boost::system::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec || stop_) return;
        std::thread([s = std::move(socket)]() mutable {
          try {
            s.set_option(asio::ip::tcp::no_delay(true));
            websocket::stream<asio::ip::tcp::socket> ws(std::move(s));
            ws.accept();
            beast::flat_buffer buffer;
            for (;;) {
              ws.read(buffer);
              ws.binary(true);
              ws.write(buffer.data());
              buffer.consume(buffer.size());
            }
          } catch (const std::exception&) {
          }
        }).detach();
      }
    });
  }
  ~EchoServer() {
    stop_ = true;
    boost::system::error_code ec;
    asio::ip::tcp::socket poke(io_);
    poke.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
    thread_.join();
  }
  unsigned short port() const { return port_; }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

EchoServer& Server() {
  static EchoServer* s = new EchoServer();
  return *s;
}

void BareBeast(benchmark::State& state, int window) {
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), Server().port()});
  ws.next_layer().set_option(asio::ip::tcp::no_delay(true));
  ws.handshake("127.0.0.1:" + std::to_string(Server().port()), "/");
  ws.binary(true);
  const Bytes frame = Frame(static_cast<std::size_t>(state.range(0)));
  beast::flat_buffer buffer;
  for (auto _ : state) {
    for (int i = 0; i < window; ++i) ws.write(asio::buffer(frame));
    for (int i = 0; i < window; ++i) {
      ws.read(buffer);
      benchmark::DoNotOptimize(buffer.data().data());
      buffer.consume(buffer.size());
    }
  }
  ws.close(websocket::close_code::normal);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * window);
}

// A bare asynchronous Beast client on the socket completion threads: writes queued on its strand,
// one read always pending, each echo counted in an atomic that the benchmark's thread watches.
class AsyncBeast : public std::enable_shared_from_this<AsyncBeast> {
 public:
  AsyncBeast() : ws_(asio::make_strand(platform::NetService::IoContext())) {}
  void Open(unsigned short port) {
    beast::get_lowest_layer(ws_).connect({asio::ip::make_address("127.0.0.1"), port});
    beast::get_lowest_layer(ws_).socket().set_option(asio::ip::tcp::no_delay(true));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
    ws_.binary(true);
    asio::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->Read(); });
  }
  void Send(const Bytes& frame) {
    asio::dispatch(ws_.get_executor(), [self = shared_from_this(), frame]() mutable {
      self->queue_.push_back(std::move(frame));
      if (self->queue_.size() == 1) self->Write();
    });
  }
  void Close() {
    asio::dispatch(ws_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
  }
  std::atomic<int> received{0};

 private:
  void Write() {
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->queue_.pop_front();
      if (!ec && !self->queue_.empty()) self->Write();
    });
  }
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      Bytes copy(static_cast<const std::uint8_t*>(self->buffer_.cdata().data()),
                 static_cast<const std::uint8_t*>(self->buffer_.cdata().data()) + self->buffer_.size());
      benchmark::DoNotOptimize(copy.data());
      self->buffer_.consume(self->buffer_.size());
      self->received += 1;
      self->Read();
    });
  }
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<Bytes> queue_;
};

void BareBeastAsync(benchmark::State& state, int window) {
  auto client = std::make_shared<AsyncBeast>();
  client->Open(Server().port());
  const Bytes frame = Frame(static_cast<std::size_t>(state.range(0)));
  int expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < window; ++i) client->Send(frame);
    expected += window;
    while (client->received.load() < expected) {
    }
  }
  client->Close();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * window);
}

void Transport(benchmark::State& state, int window) {
  Core::ThreadHelper::Init();
  auto s = Core::CSocketFactory::Create(Core::CSocketType::SOCKET_WSS);
  std::atomic<int> received{0};
  s->OnThreadSocketRecived = Core::CSocket::RecivedCallBack::Lambda([&](Core::CSocketStream&) { received += 1; });
  bool done = false, ok = false;
  s->Connect("ws://127.0.0.1:" + std::to_string(Server().port()) + "/", 0,
             Core::CallBack<bool>::Lambda([&](bool r) {
               done = true;
               ok = r;
             }),
             0);
  while (!done) Core::ThreadHelper::Update();
  if (!ok) {
    state.SkipWithError("connect failed");
    return;
  }
  const Bytes frame = Frame(static_cast<std::size_t>(state.range(0)));
  int expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < window; ++i) s->Send(frame);
    expected += window;
    while (received.load() < expected) Core::ThreadHelper::Update();
  }
  s->Dispose();
  for (int i = 0; i < 100; ++i) Core::ThreadHelper::Update();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * window);
}

void BeastSyncRoundTrip(benchmark::State& state) { BareBeast(state, 1); }
void BeastAsyncRoundTrip(benchmark::State& state) { BareBeastAsync(state, 1); }
void TransportRoundTrip(benchmark::State& state) { Transport(state, 1); }
void BeastSyncWindow(benchmark::State& state) { BareBeast(state, kWindow); }
void BeastAsyncWindow(benchmark::State& state) { BareBeastAsync(state, kWindow); }
void TransportWindow(benchmark::State& state) { Transport(state, kWindow); }

}  // namespace

BENCHMARK(BeastSyncRoundTrip)->Arg(1024)->UseRealTime();
BENCHMARK(BeastAsyncRoundTrip)->Arg(1024)->UseRealTime();
BENCHMARK(TransportRoundTrip)->Arg(1024)->UseRealTime();
BENCHMARK(BeastSyncWindow)->Arg(1024)->UseRealTime();
BENCHMARK(BeastAsyncWindow)->Arg(1024)->UseRealTime();
BENCHMARK(TransportWindow)->Arg(1024)->UseRealTime();
