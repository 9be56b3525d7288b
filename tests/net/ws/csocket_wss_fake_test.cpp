// The WebSocket transport over a scripted client: events of a client that is no longer current are ignored, recorded sends and closes, and the message rules at the edges.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/thread_helper.h"
#include "net/ws/csocket_wss_general.h"
#include "platform/net/net_service.h"
#include "tests/support/net_peer.h"

namespace Core {
namespace {

using nettest::Bytes;

// A client whose events the test raises by hand; it records what the transport asks of it.
class FakeClient final : public WebSocketClient {
 public:
  FakeClient(const Uri& url, const Options& options) : WebSocketClient(url, options) {}
  WebSocketState ReadyState() const override { return state; }
  void ConnectAsync() override { connects += 1; }
  void SendAsync(std::span<const std::uint8_t> bytes) override { sent.emplace_back(bytes.begin(), bytes.end()); }
  void CloseAsync(std::uint16_t code) override { closedWith = code; }
  void Abort() override { aborted = true; }

  void Open() {
    state = WebSocketState::Open;
    OnOpen(*this);
  }

  WebSocketState state = WebSocketState::Connecting;
  int connects = 0;
  std::vector<Bytes> sent;
  int closedWith = 0;
  bool aborted = false;
};

class WssFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThreadHelper::Init();
    CSocketWSS_General::SetClientMakerForTesting([this](const Uri& url, const WebSocketClient::Options& o) {
      options_ = o;
      clients_.push_back(std::make_shared<FakeClient>(url, o));
      return clients_.back();
    });
    socket_ = CSocketWSS_General::Create();
    socket_->OnThreadSocketErrored = CSocket::ErroredCallBack::Lambda([this](CSocket&, const std::string& e) { errors_.push_back(e); });
    socket_->OnThreadSocketRecived = CSocket::RecivedCallBack::Lambda([this](CSocketStream& s) {
      received_.emplace_back(s.GetBuffer() + s.Position(), s.GetBuffer() + s.Length());
    });
  }
  void TearDown() override {
    socket_->Dispose();
    ThreadHelper::Update();
    CSocketWSS_General::SetClientMakerForTesting(nullptr);
    platform::NetService::Shutdown();
  }
  void ConnectAndOpen(const std::string& address) {
    socket_->Connect(address, 0, CallBack<bool>::Lambda([this](bool ok) { connected_.push_back(ok); }), 0);
    ASSERT_FALSE(clients_.empty());
    clients_.back()->Open();
    ThreadHelper::Update();
    ASSERT_EQ(connected_, std::vector<bool>{true});
  }
  void Message(FakeClient& c, WebSocketMessageKind kind, Bytes bytes) {
    c.OnMessage(c, kind, std::move(bytes));
    ThreadHelper::Update();
  }

  std::shared_ptr<CSocketWSS_General> socket_;
  std::vector<std::shared_ptr<FakeClient>> clients_;
  WebSocketClient::Options options_;
  std::vector<bool> connected_;
  std::vector<std::string> errors_;
  std::vector<Bytes> received_;
};

TEST_F(WssFakeTest, ClientSettingsSendsAndTheCloseCode) {
  ConnectAndOpen("wss://127.0.0.1:8443/p,127.0.0.2");
  FakeClient& c = *clients_[0];
  EXPECT_EQ(c.TargetAddress().to_string(), "127.0.0.1");
  EXPECT_EQ(c.Url().Port(), 8443);
  EXPECT_FALSE(options_.pingEvents);
  EXPECT_FALSE(options_.compression);
  EXPECT_TRUE(options_.redirection);
  EXPECT_EQ(options_.waitTime.count(), 20000);
  EXPECT_EQ(options_.maxMessageBytes, 8388608u + 5u);
  const Bytes buf{7, 7, 2, 0xAA, 0xBB, 7};
  socket_->Send(buf, 2, 3);
  EXPECT_EQ(c.sent, std::vector<Bytes>{(Bytes{2, 0xAA, 0xBB})});
  socket_->Disconnect();
  EXPECT_EQ(c.closedWith, 1000);
  EXPECT_EQ(socket_->Sock(), nullptr);
}

TEST_F(WssFakeTest, MessageEdges) {
  ConnectAndOpen("ws://127.0.0.1:80/");
  FakeClient& c = *clients_[0];
  Message(c, WebSocketMessageKind::Ping, {1, 9});
  Message(c, WebSocketMessageKind::Binary, {});                      // no prefix at all
  Message(c, WebSocketMessageKind::Binary, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // malformed prefix
  Message(c, WebSocketMessageKind::Binary, {0x80, 0x01, 1});         // announces 128, carries 1
  Message(c, WebSocketMessageKind::Binary, {0x02, 5, 6});
  EXPECT_EQ(errors_, (std::vector<std::string>{"MessageSize", "MessageSize", "MessageSize"}));
  EXPECT_EQ(received_, std::vector<Bytes>{(Bytes{5, 6})});
  // A receive callback that throws: its text is reported and the connection stays.
  socket_->OnThreadSocketRecived = CSocket::RecivedCallBack::Lambda([](CSocketStream&) { throw std::runtime_error("game broke"); });
  Message(c, WebSocketMessageKind::Binary, {0x00});
  EXPECT_EQ(errors_.back(), "game broke");
  EXPECT_TRUE(socket_->IsConnected());
}

TEST_F(WssFakeTest, EventsOfAnOlderClientAreIgnored) {
  ConnectAndOpen("ws://127.0.0.1:80/,127.0.0.2");
  std::shared_ptr<FakeClient> first = clients_[0];
  first->OnClose(*first, 1000, "bye");  // silent fail-over to the second address
  ASSERT_EQ(clients_.size(), 2u);
  EXPECT_EQ(clients_[1]->TargetAddress().to_string(), "127.0.0.2");
  // The first client still talks: nothing of it reaches the game.
  first->OnMessage(*first, WebSocketMessageKind::Binary, {0x01, 9});
  first->OnError(*first, "late");
  first->OnClose(*first, 1006, "late");
  ThreadHelper::Update();
  EXPECT_TRUE(received_.empty());
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(clients_.size(), 2u);
  clients_[1]->Open();  // the connect callback was taken by the first open: nothing more
  ThreadHelper::Update();
  EXPECT_EQ(connected_, std::vector<bool>{true});
  socket_->Disconnect();
  EXPECT_EQ(clients_[1]->closedWith, 1000);
  // A client still connecting is aborted instead of closed.
  socket_->Connect("ws://127.0.0.1:80/x", 0, CallBack<bool>::Lambda([](bool) {}), 0);
  ASSERT_EQ(clients_.size(), 3u);
  socket_->Disconnect();
  EXPECT_TRUE(clients_[2]->aborted);
  EXPECT_EQ(clients_[2]->closedWith, 0);
}

}  // namespace
}  // namespace Core
