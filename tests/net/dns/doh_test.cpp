// The DNS-over-HTTPS resolver against a local HTTPS JSON service on 127.0.0.1, 127.0.0.2 and [::1]: the request form, first answer wins, one callback, lying answers, the self-lookup cycle and the deadline; and the answer decoder.
#include "net/dns/http_dns_hander_google.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "net/dns/http_dns.h"
#include "net/dns/http_dns_cache.h"
#include "net/http/http_connections.h"
#include "net/http/tls_settings.h"
#include "platform/net/net_service.h"
#include "tests/support/http_servers.h"
#include "tests/support/net_peer.h"
#include "tests/support/ready_peer.h"
#include "tests/support/temp_folder.h"

namespace Core {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Builds the JSON body of a DNS answer. The numbers are DNS record types: 1 is A, 28 is AAAA and 5
// is CNAME. Type and data are taken as given, so a test can pair them wrongly on purpose.
std::string Answer(std::initializer_list<std::pair<int, const char*>> records, int status = 0) {
  json answer = json::array();
  for (const auto& [type, data] : records) answer.push_back({{"name", "game.test."}, {"type", type}, {"TTL", 60}, {"data", data}});
  return json({{"Status", status}, {"Answer", answer}}).dump();
}

// What one lookup answered.
struct Result {
  // Counts rather than flags, so a second callback is seen. It also tells a null answer from no
  // answer yet, as addresses is null in both cases.
  int calls = 0;
  bool onMainThread = false;
  IPAddressArray addresses;
};

class DohTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    dir_ = test_support::MakeTempDir("rt_doh_");
    // The certificate must list each address and the name dns.test, because the endpoints are
    // reached both ways over TLS.
    ASSERT_TRUE(test_support::TestCertificates::MakeLeaf(dir_, "doh", "IP:127.0.0.1,IP:127.0.0.2,IP:::1,DNS:dns.test"));
    server_ = new test_support::Child();
    // The ports are known only inside this callback, so both endpoint lists are filled here before
    // the command line is built from them.
    const bool ready = test_support::StartReadyPeer(*server_, 5, [](const std::vector<int>& p) {
      // The named endpoint is served on 127.0.0.1: the test resolver maps "dns.test" there.
      endpoints_ = {"127.0.0.1:" + std::to_string(p[0]), "127.0.0.2:" + std::to_string(p[1]),
                    "[::1]:" + std::to_string(p[2]), "[::1]:" + std::to_string(p[3]), "dns.test:" + std::to_string(p[4])};
      listen_ = endpoints_;
      // The handler is given the name, but the server needs an address to listen on. Configure and
      // the request log use this form, so index 4 must be looked up in listen_, not in endpoints_.
      listen_[4] = "127.0.0.1:" + std::to_string(p[4]);
      std::vector<std::string> argv = {"/usr/bin/python3", std::string(RT_SOURCE_DIR) + "/tests/net/dns/doh_server.py",
                                       dir_ + "/doh.pem", dir_ + "/doh.key", dir_ + "/config.json", dir_ + "/requests.log"};
      argv.insert(argv.end(), listen_.begin(), listen_.end());
      return argv;
    });
    ASSERT_TRUE(ready) << "the DNS-over-HTTPS peer did not start";
  }
  static void TearDownTestSuite() {
    // The server object goes before the folder, since the process was started with its
    // certificate, configuration and log in there.
    delete server_;
    server_ = nullptr;
    std::filesystem::remove_all(dir_);
  }

 protected:
  void SetUp() override {
    ThreadHelper::Init();
    SSLTrustStore::AddTrustedCertificateFile(test_support::TestCertificates::Get().dir + "/ca.pem");
    HttpDNSCache::Clear();
    // The system resolver knows the service's name only when a test says so.
    HttpDNS::SetSystemResolverForTesting([this](const std::string& host, std::function<void(IPAddressArray)> done) {
      if (host == "dns.test" && serviceNameResolves_) {
        done(std::make_shared<std::vector<IPAddress>>(1, boost::asio::ip::make_address("127.0.0.1")));
      } else {
        // An empty list, not null, means that the lookup worked and found no address.
        done(std::make_shared<std::vector<IPAddress>>());
      }
    });
    // The log is removed so that Requests() sees the current test's requests alone, and the empty
    // configuration then puts every endpoint back to 503.
    std::filesystem::remove(dir_ + "/requests.log");
    Configure({});
  }
  void TearDown() override {
    // The handler and the resolver are detached first, so that lookups made during the rest of the
    // teardown no longer reach this test's objects.
    HttpDNS::SetHandler(nullptr);
    HttpDNS::SetSystemResolverForTesting(nullptr);
    HttpConnectionsDrain();
    platform::NetService::Shutdown();
    ThreadHelper::Update();
    SSLTrustStore::ResetToSystem();
    HttpDNSCache::Clear();
  }
  static void HttpConnectionsDrain() {
    HTTPConnections::Clear();
    // The result is not checked: after two seconds the teardown goes on even if calls are still
    // pending.
    nettest::PumpUntil([] { return ThreadHelper::PendingCount() == 0; }, 2000ms);
  }

  // Per endpoint index: {"status", "delay", "body"}; the others answer 503.
  void Configure(const std::map<int, json>& byIndex) {
    // The file is rewritten whole, so an endpoint left out of byIndex loses the reply an earlier
    // call gave it.
    json conf = json::object();
    for (const auto& [i, v] : byIndex) conf[listen_[static_cast<std::size_t>(i)]] = v;
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the test sends a request.
    std::ofstream(dir_ + "/config.json") << conf.dump();
  }
  static json Ok(const std::string& body, double delay = 0) { return {{"status", 200}, {"delay", delay}, {"body", body}}; }

  // The default deadline of 10 s is shorter than the 15 s the tests wait, so a lookup ended by its
  // deadline still reports within the wait.
  HttpDNSHander_GOOGLE::Settings Settings(int deadlineMillis = 10000) const {
    return {endpoints_, "dns.test", deadlineMillis};
  }

  std::shared_ptr<Result> Resolve(HttpDNSHander_GOOGLE& handler, const std::string& host) {
    // The callback shares ownership of the result, so a late call still has a valid place to write
    // even when the test has already returned.
    auto r = std::make_shared<Result>();
    handler.ResolveIPAddress(host, CallBack<IPAddressArray>::Lambda([r](IPAddressArray a) {
      r->calls += 1;
      r->onMainThread = ThreadHelper::IsMainThread();
      r->addresses = std::move(a);
    }));
    return r;
  }

  static std::vector<json> Requests() {
    std::vector<json> out;
    std::ifstream in(dir_ + "/requests.log");
    // The log holds one JSON object per line. If no request was made there is no file, and the
    // list comes back empty.
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

  static inline std::string dir_;
  static inline std::vector<std::string> endpoints_;
  static inline std::vector<std::string> listen_;
  static inline test_support::Child* server_ = nullptr;
  bool serviceNameResolves_ = true;
};

TEST_F(DohTest, AllFiveFailingGiveOneCallbackAfterTheFifthAndTheRequestsHaveTheirForm) {
  HttpDNSHander_GOOGLE handler(Settings());
  // The & and = must arrive as %26 and %3D. Unescaped, the name would end at game.test and a
  // second type key would follow it.
  auto r = Resolve(handler, "game.test&type=MX");  // a name that tries to add a query key
  ASSERT_TRUE(nettest::PumpUntil([&] { return r->calls > 0; }, 15s));
  EXPECT_TRUE(r->onMainThread);
  EXPECT_TRUE(r->addresses == nullptr || r->addresses->empty());
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 5u);  // every endpoint was asked before the answer
  std::map<std::string, std::string> pathByEndpoint;
  for (const auto& q : requests) {
    pathByEndpoint[q["endpoint"]] = q["path"];
    // The Host header is the service name even for endpoints reached by a bare address.
    EXPECT_EQ(q["host"], "dns.test");
  }
  for (int i = 0; i < 5; ++i) {
    // Indexes 0 and 1 are asked for A records and 2 to 4 for AAAA. The named endpoint at index 4
    // belongs to the second group although it listens on IPv4 here.
    EXPECT_EQ(pathByEndpoint[listen_[static_cast<std::size_t>(i)]],
              std::string("/resolve?name=game.test%26type%3DMX&type=") + (i < 2 ? "A" : "AAAA"))
        << i;
  }
  // The condition is never true, so this pumps for the full 200 ms and gives an unwanted second
  // callback time to show.
  nettest::PumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(r->calls, 1);
}

TEST_F(DohTest, TheFirstUsefulAnswerWinsAndTheCallbackRunsOnce) {
  // Endpoint 0 has a good answer but waits 0.8 s, and 1, 3 and 4 fail. Those failures must not end
  // the lookup before endpoint 2 has been heard.
  Configure({{0, Ok(Answer({{1, "10.0.0.1"}}), 0.8)},
             {2, Ok(Answer({{5, "alias.test."}, {28, "2001:db8::7"}, {1, "not an address"}, {28, "10.0.0.9"}}))},
             {3, Ok("not json at all")}});
  HttpDNSHander_GOOGLE handler(Settings());
  auto r = Resolve(handler, "game.test");
  ASSERT_TRUE(nettest::PumpUntil([&] { return r->calls > 0; }, 15s));
  ASSERT_TRUE(r->addresses);
  // The CNAME and the record whose data is no address are skipped; the type decides, not the family.
  EXPECT_EQ(*r->addresses, (std::vector<IPAddress>{boost::asio::ip::make_address("2001:db8::7"),
                                                   boost::asio::ip::make_address("10.0.0.9")}));
  nettest::PumpUntil([] { return false; }, 1500ms);  // the slower A answer arrives meanwhile
  EXPECT_EQ(r->calls, 1);
}

TEST_F(DohTest, LyingAnswersFailWithoutACrash) {
  std::string deep(100000, '[');
  // Each endpoint fails in its own way, so one wrongly accepted reply is enough to fill the
  // addresses. Replies 2, 3 and 4 each contain a valid address and must be refused for their
  // status, their size and their HTTP code.
  Configure({{0, Ok(Answer({{5, "alias.test."}}))},                  // CNAME only
             {1, Ok(deep)},                                           // nested past any sane depth
             {2, Ok(Answer({{28, "::1"}}, 2))},                       // Status 2: a server failure
             {3, Ok("{\"Status\":0,\"Answer\":[" + std::string(80000, ' ') + "{\"type\":1,\"data\":\"1.2.3.4\"}]}")},  // too large
             {4, {{"status", 404}, {"body", Answer({{1, "1.2.3.4"}})}}}});  // a good body with an error status
  HttpDNSHander_GOOGLE handler(Settings());
  auto r = Resolve(handler, "game.test");
  ASSERT_TRUE(nettest::PumpUntil([&] { return r->calls > 0; }, 15s));
  EXPECT_TRUE(r->addresses == nullptr || r->addresses->empty());
  EXPECT_EQ(r->calls, 1);
}

TEST_F(DohTest, TheServiceNameIsNeverResolvedThroughTheServiceItself) {
  // The system resolver finds nothing at all, the case DNS over HTTPS is there for: the named
  // endpoint's own lookup comes back to the handler, which must not wait on itself.
  serviceNameResolves_ = false;
  // The handler is installed globally here, unlike in the other tests, because the cycle runs
  // through HttpDNS: game.test goes to the handler, its fifth endpoint needs dns.test, and that
  // lookup finds nothing in the system and reaches the handler again.
  HttpDNS::SetHandler(std::make_shared<HttpDNSHander_GOOGLE>(Settings()));
  int calls = 0;
  IPAddressArray got;
  HttpDNS::GetHostAddresses("game.test", [&](const std::string&, const IPAddressArray& a) {
    calls += 1;
    got = a;
  });
  ASSERT_TRUE(nettest::PumpUntil([&] { return calls > 0; }, 15s)) << "the lookup never ended";
  EXPECT_TRUE(got == nullptr || got->empty());
  // A leftover entry would mean that the inner lookup of dns.test was still waiting.
  EXPECT_EQ(HttpDNS::PendingLookups(), 0u);
  // The service's own name is answered null at once, on the caller's thread.
  HttpDNSHander_GOOGLE handler(Settings());
  // The match ignores case and covers endpoint addresses too, with or without the brackets of
  // IPv6.
  for (const char* own : {"dns.test", "DNS.TEST", "127.0.0.2", "::1", "[::1]"}) {
    auto r = Resolve(handler, own);
    // Nothing is pumped between Resolve and this check, so the callback must have run inside the
    // call.
    EXPECT_EQ(r->calls, 1) << own;
    EXPECT_EQ(r->addresses, nullptr) << own;
  }
}

TEST_F(DohTest, ADeadlineEndsALookupWhoseEndpointsHang) {
  // Every reply is held back for 4 s, longer than the 3 s wait below, so only the 500 ms deadline
  // can end the lookup in time.
  Configure({{0, Ok(Answer({{1, "10.0.0.1"}}), 4)}, {1, Ok(Answer({{1, "10.0.0.2"}}), 4)},
             {2, Ok(Answer({{28, "::2"}}), 4)}, {3, Ok(Answer({{28, "::3"}}), 4)}, {4, Ok(Answer({{1, "10.0.0.5"}}), 4)}});
  HttpDNSHander_GOOGLE handler(Settings(500));
  const auto start = std::chrono::steady_clock::now();
  auto r = Resolve(handler, "game.test");
  ASSERT_TRUE(nettest::PumpUntil([&] { return r->calls > 0; }, 3s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(r->onMainThread);
  EXPECT_TRUE(r->addresses == nullptr || r->addresses->empty());
  // Gives the abandoned requests a chance to report their own end, which must not call back again.
  nettest::PumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(r->calls, 1);
}

TEST(DohDecode, AnswerShapes) {
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    std::vector<std::string> addresses;
  };
  // Numbers written as text are accepted for Status and type, but data must be text. A bad record
  // is skipped without spoiling its neighbours, and an answer left with no address at all counts
  // as a failure.
  const std::vector<Case> cases = {
      {"A and AAAA", Answer({{1, "1.2.3.4"}, {28, "2001:db8::1"}}), true, {"1.2.3.4", "2001:db8::1"}},
      {"status as text", R"({"Status":"0","Answer":[{"type":"1","data":"1.2.3.4"}]})", true, {"1.2.3.4"}},
      {"CNAME skipped", Answer({{5, "a.test."}, {1, "5.6.7.8"}}), true, {"5.6.7.8"}},
      {"CNAME only", Answer({{5, "a.test."}}), false, {}},
      {"bad data skipped", Answer({{1, "1.2.3"}, {1, "9.9.9.9"}}), true, {"9.9.9.9"}},
      {"no Answer", R"({"Status":0})", false, {}},
      {"empty Answer", R"({"Status":0,"Answer":[]})", false, {}},
      {"Answer not an array", R"({"Status":0,"Answer":{"type":1,"data":"1.2.3.4"}})", false, {}},
      {"Status 3", Answer({{1, "1.2.3.4"}}, 3), false, {}},
      {"records not objects", R"({"Status":0,"Answer":[1,"x",null,[]]})", false, {}},
      {"data not text", R"({"Status":0,"Answer":[{"type":1,"data":16909060}]})", false, {}},
      {"not JSON", "<html>", false, {}},
      {"array", "[1,2]", false, {}},
      {"empty", "", false, {}},
      {"deep", std::string(200000, '{'), false, {}},
  };
  for (const auto& c : cases) {
    // A fresh null pointer for each case, so addresses from the case before cannot pass for this
    // one's.
    std::shared_ptr<std::vector<IPAddress>> got;
    EXPECT_EQ(HttpDNSHander_GOOGLE::TryDecodeGoogleDNSRecord(c.body, got), c.ok) << c.name;
    std::vector<std::string> texts;
    if (got) {
      for (const auto& a : *got) texts.push_back(a.to_string());
    }
    // Checked for failed cases as well: they must leave no addresses behind, whether got stays
    // null or is an empty list.
    EXPECT_EQ(texts, c.addresses) << c.name;
  }
}

}  // namespace
}  // namespace Core
