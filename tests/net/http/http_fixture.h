// Shared set-up of the HTTP client tests: the servers of the suite (started once per test
// process), the main-thread pump, captured log lines and a helper that runs one request to its
// completion and keeps what OnComplete saw.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "net/http/csocket_http.h"
#include "net/http/http_connections.h"
#include "net/http/http_request.h"
#include "net/http/tls_settings.h"
#include "platform/net/net_service.h"
#include "tests/support/http_servers.h"
#include "tests/support/log_capture.h"
#include "tests/support/ports.h"
#include "tests/support/pump.h"
#include "tests/support/temp_folder.h"

namespace http_test {

// What OnComplete saw.
struct Outcome {
  bool done = false;
  // A count and not a flag, so that a test can catch a second completion.
  int calls = 0;
  bool onMainThread = false;
  Core::HTTPRequestState state = Core::HTTPRequestState::NOTSTARTED;
  int status = -1;
  std::string body;
  // Kept apart from body, which is empty both for a null pointer and for a length of 0.
  bool bodyNull = true;
  std::string uri;
  std::vector<std::pair<std::string, std::string>> headers;
  // The name is matched by exact case and the first entry wins. A missing header gives "", the
  // same as an empty value.
  std::string Header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (k == name) return v;
    return "";
  }
};

using test_support::LogCapture;
using test_support::MakeTempDir;
using test_support::NginxServer;
using test_support::PumpOnce;
using test_support::PumpUntil;
using test_support::ScriptedServer;
using test_support::TestCertificates;
using test_support::WriteFile;
using test_support::FreePort;

// Binds OnComplete to fill `out`; does not send.
inline void Watch(const std::shared_ptr<Core::HTTPRequest>& req, std::shared_ptr<Outcome> out) {
  // The assignment replaces a handler bound before, so further handlers are added with += after
  // Watch. The lambda shares ownership of out, and the values are copied because the request is
  // disposed once it has completed.
  req->OnComplete = Core::CallBack<Core::HTTPRequest&>::Lambda([out](Core::HTTPRequest& r) {
    out->calls += 1;
    out->onMainThread = Core::ThreadHelper::IsMainThread();
    out->state = r.State();
    out->status = r.StatusCode();
    out->uri = r.Uri().ToString();
    for (const auto& h : r.ResponseHeaders()) out->headers.push_back(h);
    int pos = 0, len = 0;
    const std::uint8_t* bytes = r.GetDownloadedBytes(pos, len);
    out->bodyNull = bytes == nullptr;
    if (bytes) out->body.assign(reinterpret_cast<const char*>(bytes) + pos, static_cast<size_t>(len));
    // Set last, because the pump stops on it and the caller then reads the other fields.
    out->done = true;
  });
}

// Sends and pumps until OnComplete has run.
inline std::shared_ptr<Outcome> RunRequest(const std::shared_ptr<Core::HTTPRequest>& req, int timeout_ms = 20000) {
  auto out = std::make_shared<Outcome>();
  Watch(req, out);
  req->Send();
  // A timeout is recorded as a failure but does not end the test: the caller then gets an Outcome
  // with its defaults, NOTSTARTED and -1.
  EXPECT_TRUE(PumpUntil([&] { return out->done; }, timeout_ms)) << "no completion for " << req->Uri().ToString();
  return out;
}

inline std::shared_ptr<Outcome> Get(const std::string& url) { return RunRequest(Core::HTTPRequest::Create(url)); }

// GETs of every URL at once; pumps until all have completed. The outcomes are in the URLs' order.
inline std::vector<std::shared_ptr<Outcome>> GetAll(const std::vector<std::string>& urls) {
  std::vector<std::shared_ptr<Outcome>> outs;
  for (const auto& url : urls) {
    auto req = Core::HTTPRequest::Create(url);
    outs.push_back(std::make_shared<Outcome>());
    Watch(req, outs.back());
    // The requests are all sent before the first pump, so they overlap and compete for the pool's
    // connections.
    req->Send();
  }
  EXPECT_TRUE(PumpUntil([&] {
    for (auto& o : outs)
      if (!o->done) return false;
    return true;
  })) << "not every request completed";
  return outs;
}

// The servers and the per-test state of every HTTP suite.
class HttpTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    root_ = MakeTempDir("rt_http_root_");
    std::string file;
    file.reserve(300000);
    // The last line crosses the limit, so the file is a little over 300000 bytes; take its length
    // from big_.size().
    for (int i = 0; file.size() < 300000; ++i) file += "line " + std::to_string(i) + " of the test file\n";
    big_ = file;
    WriteFile(root_ + "/big.txt", big_);
    WriteFile(root_ + "/hello.txt", "hello");
    WriteFile(root_ + "/close.txt", "closing");
    std::string cmd = "mkdir -p " + root_ + "/gz";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The same bytes under /gz, where the tests expect a gzip answer, so the decoded body can be
    // compared with big_.
    WriteFile(root_ + "/gz/big.txt", big_);
    nginx_ = new NginxServer();
    ASSERT_TRUE(nginx_->Start(root_));
    scripted_ = new ScriptedServer();
    ASSERT_TRUE(scripted_->Start());
  }
  static void TearDownTestSuite() {
    delete nginx_;
    nginx_ = nullptr;
    delete scripted_;
    scripted_ = nullptr;
    // The folder goes after the servers, which use it while they run.
    std::string cmd = "rm -rf " + root_;
    (void)std::system(cmd.c_str());
  }

 protected:
  void SetUp() override {
    Core::ThreadHelper::Init();
    Core::SSLTrustStore::AddTrustedCertificateFile(TestCertificates::Get().dir + "/ca.pem");
  }
  // The pool, its limit, the main-thread queue and the trust store are static and outlast a test,
  // so what one test did to them is cleared here. Update follows Shutdown so that calls queued
  // while the network stopped do not run in the next test.
  void TearDown() override {
    Core::HTTPConnections::Clear();
    Core::HTTPConnections::SetMaxConnectionPreDomainForTest(0);
    PumpUntil([] { return Core::ThreadHelper::PendingCount() == 0; }, 2000);
    platform::NetService::Shutdown();
    Core::ThreadHelper::Update();
    Core::SSLTrustStore::ResetToSystem();
  }

  // The path has to begin with a slash, as it follows the port directly. The port is known once
  // SetUpTestSuite has started the server.
  static std::string Nginx(const std::string& path) { return "http://127.0.0.1:" + std::to_string(nginx_->port) + path; }
  static std::string Tls(int port, const std::string& path, const std::string& host = "127.0.0.1") {
    return "https://" + host + ":" + std::to_string(port) + path;
  }
  static std::string Scripted(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(scripted_->port) + path;
  }

  static inline std::string root_;
  static inline std::string big_;
  static inline NginxServer* nginx_ = nullptr;
  static inline ScriptedServer* scripted_ = nullptr;
  // Not static like the servers: gtest builds a new fixture object for each test, and so a new
  // capture.
  LogCapture logs_;
};

}  // namespace http_test
