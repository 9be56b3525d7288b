// The WebSocket transport against python3-websockets on 127.0.0.1, 127.0.0.2 and ::1: messages and reports on the main thread, sends and closes, the target address with Host, SNI and the certificate, refusals (wrong name, no fall-back to ws, redirects), silent fail-over, the time-out, bad frames, and URLs kept out of the log.
#include "net/ws/csocket_wss_general.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/thread_helper.h"
#include "net/dns/http_dns.h"
#include "net/dns/http_dns_cache.h"
#include "net/http/tls_settings.h"
#include "net/socket/csocket_factory.h"
#include "platform/base/time.h"
#include "platform/net/net_service.h"
#include "tests/support/http_servers.h"
#include "tests/support/net_peer.h"
#include "tests/support/ready_peer.h"
#include "tests/support/temp_folder.h"

namespace Core {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using nettest::Bytes;

// What the game saw of one connection; every callback checks that it runs on the main thread.
struct Seen {
  int connectCalls = 0;
  std::optional<bool> connected;
  std::vector<std::string> errors;
  struct Message {
    Bytes payload;
    // Position and length as the stream reported them inside the callback; the payload is the
    // bytes between the two, so a test can also check how many prefix bytes were skipped.
    std::int64_t position, length;
  };
  std::vector<Message> messages;
  // Only ever or-ed into, so one callback on a wrong thread stays visible until the test looks.
  bool offMainThread = false;
};

// One server process serves the whole suite, while sockets, log capture and resolver are set up
// anew for each test. A test opens a socket through Make or Open, pumps the main thread until the
// shared Seen record changes, and then compares it with what the server wrote to its log.
class WssTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    dir_ = test_support::MakeTempDir("rt_wss_");
    // The leaf names ws.test, one.test and the loopback addresses. A wss connect to one of these
    // names on tls_ therefore passes the host name check, while wrong_ is served with another
    // pair.
    ASSERT_TRUE(test_support::TestCertificates::MakeLeaf(dir_, "ws", "DNS:ws.test,DNS:one.test,IP:127.0.0.1,IP:127.0.0.2,IP:::1"));
    const std::string certs = test_support::TestCertificates::Get().dir;
    server_ = new test_support::Child();
    // The ports are stored in the statics while the command line is built, so the URLs the tests
    // make and the server's arguments name the same three ports.
    const bool ready = test_support::StartReadyPeer(*server_, 3, [&certs](const std::vector<int>& p) {
      plain_ = p[0];
      tls_ = p[1];
      wrong_ = p[2];
      return std::vector<std::string>{"/usr/bin/python3", std::string(RT_SOURCE_DIR) + "/tests/net/ws/ws_server.py",
                                      dir_ + "/ws.pem", dir_ + "/ws.key", certs + "/wrong.pem", certs + "/wrong.key",
                                      dir_ + "/server.log", std::to_string(plain_), std::to_string(tls_),
                                      std::to_string(wrong_)};
    });
    ASSERT_TRUE(ready) << "the WebSocket peer did not start";
  }
  static void TearDownTestSuite() {
    // The server goes before its folder, which holds the certificate, the key and the log it was
    // started with.
    delete server_;
    server_ = nullptr;
    std::filesystem::remove_all(dir_);
  }

 protected:
  void SetUp() override {
    ThreadHelper::Init();
    platform::Time::Reset();
    SSLTrustStore::AddTrustedCertificateFile(test_support::TestCertificates::Get().dir + "/ca.pem");
    HttpDNSCache::Clear();
    HttpDNS::SetSystemResolverForTesting([](const std::string& host, std::function<void(IPAddressArray)> done) {
      auto list = std::make_shared<std::vector<IPAddress>>();
      if (host == "ws.test") {
        list->push_back(boost::asio::ip::make_address("127.0.0.1"));
        list->push_back(boost::asio::ip::make_address("127.0.0.2"));
      } else if (host == "one.test" || host == "other.test") {
        list->push_back(boost::asio::ip::make_address("127.0.0.1"));
      }
      done(list);
    });
    // Tests count log entries, so those of the previous test must be gone.
    std::filesystem::remove(dir_ + "/server.log");
  }
  void TearDown() override {
    // The order matters: sockets are disposed first, then the callbacks already queued are run,
    // and only then is the network service shut down. The Update after it runs whatever was still
    // posted in between. The resolver and trust store are put back last, when no connection can
    // need them.
    for (auto& s : sockets_) s->Dispose();
    nettest::PumpUntil([] { return ThreadHelper::PendingCount() == 0; }, 2000ms);
    std::this_thread::sleep_for(50ms);  // closes handed to the completion threads finish
    platform::NetService::Shutdown();
    ThreadHelper::Update();
    HttpDNS::SetSystemResolverForTesting(nullptr);
    SSLTrustStore::ResetToSystem();
    HttpDNSCache::Clear();
  }

  // The callbacks hold the record by shared pointer, so one that arrives after the test body has
  // ended, such as during TearDown, still writes to live memory. The socket is kept in sockets_ so
  // that TearDown disposes it even when an ASSERT leaves the test early.
  std::shared_ptr<CSocket> Make(const std::shared_ptr<Seen>& seen) {
    auto s = CSocketFactory::Create(CSocketType::SOCKET_WSS);
    sockets_.push_back(s);
    s->OnThreadSocketErrored = CSocket::ErroredCallBack::Lambda([seen](CSocket&, const std::string& e) {
      seen->offMainThread |= !ThreadHelper::IsMainThread();
      seen->errors.push_back(e);
    });
    s->OnThreadSocketRecived = CSocket::RecivedCallBack::Lambda([seen](CSocketStream& stream) {
      seen->offMainThread |= !ThreadHelper::IsMainThread();
      // Copies the bytes out, because the record is read long after the callback has returned.
      // With 03 01 02 03 the position is 1 and the length 4, which leaves 01 02 03.
      Bytes payload(stream.GetBuffer() + stream.Position(), stream.GetBuffer() + stream.Length());
      seen->messages.push_back({payload, stream.Position(), stream.Length()});
    });
    return s;
  }
  void Connect(const std::shared_ptr<CSocket>& s, const std::shared_ptr<Seen>& seen, const std::string& address,
               int timeout = 10000) {
    // Port 1 is passed on purpose: the URLs carry their own port, and a transport that used the
    // argument would miss the server.
    s->Connect(address, 1, CallBack<bool>::Lambda([seen](bool ok) {
                 seen->offMainThread |= !ThreadHelper::IsMainThread();
                 seen->connectCalls += 1;
                 seen->connected = ok;
               }),
               timeout);
  }
  // Connects and pumps until the connect callback has run.
  std::shared_ptr<CSocket> Open(const std::shared_ptr<Seen>& seen, const std::string& address) {
    auto s = Make(seen);
    Connect(s, seen, address);
    // A function that returns a value cannot use ASSERT, so the test goes on after a time-out
    // here; callers check seen->connected themselves.
    EXPECT_TRUE(nettest::PumpUntil([&] { return seen->connected.has_value(); }, 20s)) << address;
    return s;
  }

  static std::string Ws(const std::string& host, int port, const std::string& path, const char* scheme = "ws") {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port) + path;
  }
  // Reads the file afresh on each call, one JSON object per line. A log that does not exist yet
  // gives an empty list, and an empty event name keeps every entry.
  static std::vector<json> ServerLog(const std::string& event = "") {
    std::vector<json> out;
    std::ifstream in(dir_ + "/server.log");
    for (std::string line; std::getline(in, line);) {
      json j = json::parse(line);
      if (event.empty() || j["event"] == event) out.push_back(j);
    }
    return out;
  }

  // The server logs an open once its handler runs, which may be after the client saw the open.
  static std::vector<json> WaitForLog(const std::string& event, std::size_t count) {
    // The result of the wait is dropped: on a time-out the caller gets the shorter list and its
    // own size check fails. Entries beyond the count are returned too, so an unexpected extra open
    // is noticed.
    nettest::PumpUntil([&] { return ServerLog(event).size() >= count; }, 5000ms);
    return ServerLog(event);
  }

  static inline std::string dir_;
  static inline int plain_ = 0, tls_ = 0, wrong_ = 0;
  static inline test_support::Child* server_ = nullptr;
  std::vector<std::shared_ptr<CSocket>> sockets_;
  nettest::LogCapture logs_;
};

TEST_F(WssTest, MessagesAndReportsArriveOnTheMainThreadAndTheConnectionStaysOpen) {
  auto seen = std::make_shared<Seen>();
  auto s = Open(seen, Ws("one.test", plain_, "/script"));
  ASSERT_EQ(seen->connected, true);
  ASSERT_TRUE(nettest::PumpUntil([&] { return seen->messages.size() >= 3; }, 10s));
  nettest::PumpUntil([] { return false; }, 200ms);  // the ping, had it been reported, would be here by now
  ASSERT_EQ(seen->messages.size(), 3u);
  // 03 01 02 03: the stream positioned after the prefix, the payload to its end.
  EXPECT_EQ(seen->messages[0].payload, (Bytes{1, 2, 3}));
  EXPECT_EQ(seen->messages[0].position, 1);
  EXPECT_EQ(seen->messages[0].length, 4);
  // 00: an empty payload is a message.
  EXPECT_EQ(seen->messages[1].payload, Bytes{});
  EXPECT_EQ(seen->messages[1].length, 1);
  // Three fragments make one message.
  EXPECT_EQ(seen->messages[2].payload, (Bytes{1, 2, 3, 4, 5}));
  // Both reports came in on a connection that still delivered all three messages and is still up:
  // a message that cannot be used costs a report, not the connection.
  EXPECT_EQ(seen->errors, (std::vector<std::string>{"MessageSize", "ProtocolNotSupported"}));
  EXPECT_TRUE(s->IsConnected());
  EXPECT_FALSE(seen->offMainThread);
}

TEST_F(WssTest, SendIsOneBinaryMessageAndDisconnectClosesWith1000) {
  auto seen = std::make_shared<Seen>();
  auto s = Make(seen);
  // Offset 2 and count 3 select 02 AA BB, a prefix announcing two bytes and the two bytes. The
  // nines around them would show up in the server's hex if the range were off.
  const Bytes buf{9, 9, 0x02, 0xAA, 0xBB, 9};
  s->Send(buf, 2, 3);  // not connected: reported at once, on this thread
  EXPECT_EQ(seen->errors, std::vector<std::string>{"NotConnected"});
  // 4 + 3 = 7 runs past the 6 bytes of the buffer. A bad range throws even while unconnected,
  // instead of going through the error callback.
  EXPECT_THROW(s->Send(buf, 4, 3), ArgumentError);
  // Drops the expected NotConnected, so that the last check of the test covers just the connected
  // part.
  seen->errors.clear();
  Connect(s, seen, Ws("one.test", plain_, "/echo"));
  ASSERT_TRUE(nettest::PumpUntil([&] { return seen->connected.has_value(); }, 20s));
  ASSERT_EQ(seen->connected, true);
  s->Send(buf, 2, 3);
  ASSERT_TRUE(nettest::PumpUntil([&] { return !seen->messages.empty(); }, 10s));
  EXPECT_EQ(seen->messages[0].payload, (Bytes{0xAA, 0xBB}));
  // Read without waiting: the echo has already arrived, and the test relies on the server logging
  // a message before it answers.
  const auto got = ServerLog("message");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["hex"], "02aabb");
  s->Disconnect();
  EXPECT_FALSE(s->IsConnected());
  // The socket counts as unconnected as soon as Disconnect returns, but the server logs the close
  // in its own time, so this has to be waited for.
  ASSERT_TRUE(nettest::PumpUntil([&] { return !ServerLog("closed").empty(); }, 10s));
  EXPECT_EQ(ServerLog("closed")[0]["code"], 1000);
  // A close the game asked for is not reported as an error.
  EXPECT_TRUE(seen->errors.empty());
}

TEST_F(WssTest, WssGoesToTheResolvedAddressWithTheUrlsHostInHostSniAndCertificate) {
  auto seen = std::make_shared<Seen>();
  auto s = Open(seen, Ws("ws.test", tls_, "/p?token=SECRET-TOKEN", "wss"));
  ASSERT_EQ(seen->connected, true) << logs_.Dump();
  EXPECT_EQ(s->Port(), tls_);  // the URL's port, whatever the argument
  const auto opens = WaitForLog("open", 1);
  ASSERT_EQ(opens.size(), 1u);
  // The address dialled is the first one resolved, while the next two checks show that Host and
  // SNI still carry the name from the URL.
  EXPECT_EQ(opens[0]["local"], "127.0.0.1");
  EXPECT_EQ(opens[0]["host"], "ws.test:" + std::to_string(tls_));
  EXPECT_EQ(opens[0]["sni"], "ws.test");
  EXPECT_EQ(opens[0]["path"], "/p?token=SECRET-TOKEN");
  s->Disconnect();
  EXPECT_TRUE(logs_.Has('I', "wss://ws.test:" + std::to_string(tls_) + "/p")) << logs_.Dump();
  // The server did receive the query, as the path check shows, so the token is kept out of the log
  // alone and not out of the request.
  EXPECT_EQ(logs_.Dump().find("SECRET-TOKEN"), std::string::npos) << logs_.Dump();
}

TEST_F(WssTest, RefusedCertificatesSchemesAndRedirectsGiveFalse) {
  struct Case {
    const char* name;
    std::string url;
    bool ok;
    const char* openedPath;  // the path the server saw opened, or none
    const char* why;         // in the warning that ends a refused connect
  };
  const char* redirect = "redirect to another scheme, host or port refused";
  // The redirect on the same host is the counterpart to the refused ones: it is followed, and the
  // server sees /echo opened. In the row for a plain port the server would accept ws, so an open
  // in its log would reveal a fall-back.
  const std::vector<Case> cases = {
      {"certificate for another name", Ws("ws.test", wrong_, "/echo", "wss"), false, nullptr, "hostname mismatch"},
      {"wss to a plain port never falls back", Ws("one.test", plain_, "/echo", "wss"), false, nullptr,
       "TLS handshake failed"},
      {"redirect from wss to ws", Ws("one.test", tls_, "/redirect/down", "wss"), false, nullptr, redirect},
      {"redirect to another host", Ws("one.test", plain_, "/redirect/other"), false, nullptr, redirect},
      {"redirect on the same host", Ws("one.test", plain_, "/redirect/same"), true, "/echo", nullptr},
      {"first entry no URL", "one.test,127.0.0.1", false, nullptr, "does not begin with a ws or wss URL"},
  };
  for (const auto& c : cases) {
    // The log is emptied for each case, so the opens counted below belong to this URL.
    std::filesystem::remove(dir_ + "/server.log");
    auto seen = std::make_shared<Seen>();
    auto s = Open(seen, c.url);
    EXPECT_EQ(seen->connected, c.ok) << c.name;
    EXPECT_EQ(seen->connectCalls, 1) << c.name;
    if (c.why) {
      EXPECT_TRUE(logs_.Has('W', c.why)) << c.name << "\n" << logs_.Dump();
    }
    // An accepted connect may be logged late and is waited for; for a refused one the callback has
    // already given its answer, so the log is read as it stands.
    const auto opens = c.openedPath ? WaitForLog("open", 1) : ServerLog("open");
    if (c.openedPath) {
      ASSERT_EQ(opens.size(), 1u) << c.name;
      EXPECT_EQ(opens[0]["path"], c.openedPath) << c.name;
    } else {
      EXPECT_TRUE(opens.empty()) << c.name;
    }
    s->Dispose();
  }
}

TEST_F(WssTest, ACloseMovesOnSilentlyAndTheLastAddressReportsSocketError) {
  auto seen = std::make_shared<Seen>();
  auto s = Open(seen, Ws("ws.test", plain_, "/close/4000"));
  ASSERT_EQ(seen->connected, true);
  ASSERT_TRUE(nettest::PumpUntil([&] { return !seen->errors.empty(); }, 15s));
  // Keeps pumping for a moment so that a second report or connect call would be caught by the
  // exact comparisons below.
  nettest::PumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(seen->errors, std::vector<std::string>{"SocketError"});
  EXPECT_EQ(seen->connectCalls, 1);
  const auto opens = WaitForLog("open", 2);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0]["local"], "127.0.0.1");
  EXPECT_EQ(opens[1]["local"], "127.0.0.2");
  EXPECT_FALSE(seen->offMainThread);
}

TEST_F(WssTest, ATimeOutGivesFalseWithoutTryingTheNextAddress) {
  nettest::Peer silent;  // accepts and never answers the handshake
  auto seen = std::make_shared<Seen>();
  auto s = Make(seen);
  Connect(s, seen, Ws("127.0.0.1", silent.port(), "/") + ",127.0.0.2", 1500);
  // The accepted connection proves that the client got as far as the handshake, so what follows is
  // a time-out and not a refused connect.
  auto conn = silent.Accept(5000ms);
  ASSERT_NE(conn, nullptr);
  nettest::PumpUntil([] { return false; }, 100ms);
  EXPECT_FALSE(seen->connected.has_value());  // the game clock stands still
  platform::Time::AdvanceFrame(1.0f);
  ASSERT_TRUE(nettest::PumpUntil([&] { return seen->connected.has_value(); }, 10s));
  EXPECT_EQ(seen->connected, false);
  EXPECT_TRUE(logs_.Has('W', "TimedOut")) << logs_.Dump();
  EXPECT_EQ(logs_.Count('I', "Connecting:"), 1) << logs_.Dump();
}

TEST_F(WssTest, BadFramesFromTheServerEndInSocketError) {
  // one.test has a single address, so there is no fail-over to hide the failure and the first one
  // must surface as SocketError.
  for (const char* path : {"/big", "/malformed", "/drop"}) {
    auto seen = std::make_shared<Seen>();
    auto s = Open(seen, Ws("one.test", plain_, path));
    ASSERT_EQ(seen->connected, true) << path;
    ASSERT_TRUE(nettest::PumpUntil([&] { return !seen->errors.empty(); }, 15s)) << path;
    EXPECT_EQ(seen->errors, std::vector<std::string>{"SocketError"}) << path;
    EXPECT_TRUE(seen->messages.empty()) << path;
    EXPECT_FALSE(s->IsConnected()) << path;
    s->Dispose();
  }
}

TEST_F(WssTest, TheFactoryMakesTheTransport) {
  auto s = CSocketFactory::Create(CSocketType::SOCKET_WSS);
  sockets_.push_back(s);
  EXPECT_EQ(s->CSocketType(), CSocketType::SOCKET_WSS);
  EXPECT_FALSE(s->IsReceiving());
  EXPECT_FALSE(s->IsConnected());
  // Written out instead of EXPECT_THROW because the message text is checked along with the type.
  try {
    s->IsReceiving(true);
    ADD_FAILURE() << "no exception";
  } catch (const NotSupported& e) {
    EXPECT_STREQ(e.what(), "NotSupportedException");
  }
}

}  // namespace
}  // namespace Core
