// Resumable downloads against nginx and the scripted fault server: Range resume, rewrite on 200,
// 416, mid-body drops, wrong Content-Range starts, files that change between attempts, size and
// MD5 checks, CDN fail-over, joined callers, the journal line, and the resource manager's
// on-demand bundle download.
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "net/http/http_connections.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/engine/engine.h"
#include "platform/net/net_service.h"
#include "resources/archive/bundle_system.h"
#include "resources/download/web_downloader.h"
#include "resources/download/web_helper.h"
#include "resources/manager/resource_manager.h"
#include "tests/support/fault_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx.h"
#include "tests/support/temp_folder.h"

namespace download_test {
namespace {

using Core::CallBack;
using Core::WebDownloader;
using Core::WebHelper;

std::string Bytes(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return s;
}

std::string Md5Hex(const std::string& data) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
  std::string out;
  char buf[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", d[i]);  // upper case: compared ignoring case
    out += buf;
  }
  return out;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteFile(const std::filesystem::path& p, const std::string& data) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

struct Result {
  bool done = false;
  bool ok = false;
  std::int64_t length = -1;
  std::mutex mu;
  std::vector<std::int64_t> deltas;  // guarded by mu
};

class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = test_support::MakeTempDir("dl_test_");
    std::filesystem::create_directories(base_ / "www");
    std::filesystem::create_directories(base_ / "nginx");
    const std::string www = (base_ / "www").string();
    // nginx refuses everything under /deny/ with its own 403 page.
    nginxUp_ = nginx_.Start((base_ / "nginx").string(), 1, [&](const std::vector<int>& p) {
      return "server { listen 127.0.0.1:" + std::to_string(p[0]) + "; root " + www +
             "; location /deny/ { deny all; } }";
    });
    faultUp_ = fault_.Start(www, {"", (base_ / "requests.log").string(), true});
  }
  static void TearDownTestSuite() {
    nginx_.Stop();
    fault_.Stop();
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  void SetUp() override {
    ASSERT_TRUE(nginxUp_) << "nginx did not start";
    ASSERT_TRUE(faultUp_) << "fault server did not start";
    Core::ThreadHelper::Init();
    dir_ = base_ / ("case" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_ / "data");
    std::filesystem::create_directories(dir_ / "stream");
    platform::App::SetPersistentDataPath((dir_ / "data").string());
    platform::App::SetStreamingAssetsPath((dir_ / "stream").string());
    platform::App::SetPlatform(platform::RuntimePlatform::LinuxPlayer);
    std::ofstream(base_ / "requests.log", std::ios::trunc).close();
    WebDownloader::Reset();
    Core::ResourceManager::Dispose();
  }
  void TearDown() override {
    Wait([] { return WebDownloader::DownloadingCount() == 0; });
    WebDownloader::Reset();
    Core::ResourceManager::Dispose();
    Core::HTTPConnections::Clear();
    Core::ThreadHelper::Update();
    platform::NetService::Shutdown();
    Core::BundleSystem::Dispose();
    platform::AssetBundle::UnloadAllAssetBundles(true);
  }

  static bool Wait(const std::function<bool()>& pred) {
    return platform::Engine::RunUntil(
        [&] {
          Core::ThreadHelper::Update();
          return pred();
        },
        std::chrono::seconds(20));
  }
  static std::string Nginx() { return "http://127.0.0.1:" + std::to_string(nginx_.port()); }
  static std::string Fault(const std::string& mode) {
    return "http://127.0.0.1:" + std::to_string(fault_.port()) + "/" + mode;
  }
  // "<path> <Range or ->" of every request the fault server answered, in order.
  static std::vector<std::string> Requests() {
    std::vector<std::string> lines;
    std::ifstream in(base_ / "requests.log");
    for (std::string l; std::getline(in, l);) lines.push_back("/" + l.substr(0, l.rfind(' ')));
    return lines;
  }
  bool Logged(const std::string& text) const { return logs_.Has(text); }

  // One DownloadBinrary to its completion.
  void Run(Result& r, const std::string& url, const std::filesystem::path& file,
           const Core::DownloadExpectation& expect = {}) {
    r.done = false;
    {
      std::lock_guard<std::mutex> lock(r.mu);
      r.deltas.clear();
    }
    WebHelper::DownloadBinrary(
        url, file.string(), CallBack<std::int64_t>::Lambda([&r](std::int64_t d) {
          std::lock_guard<std::mutex> lock(r.mu);
          r.deltas.push_back(d);
        }),
        CallBack<bool, std::int64_t>::Lambda([&r](bool ok, std::int64_t len) {
          r.done = true;
          r.ok = ok;
          r.length = len;
        }),
        expect);
    ASSERT_TRUE(Wait([&] { return r.done; }));
  }

  static inline std::filesystem::path base_;
  static inline test_support::Nginx nginx_;
  static inline test_support::FaultServer fault_;
  static inline bool nginxUp_ = false, faultUp_ = false;
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  test_support::LogCapture logs_;
};

TEST_F(DownloadTest, ResumeAppendsOn206AndRewritesOn200) {
  const std::string data = Bytes(200000, 1);
  WriteFile(base_ / "www/res/a.bin", data);
  const auto file = dir_ / "data/GameRes/res/a.bin";

  // nginx resumes from the 1000 bytes already there; progress: 1000 once, then the pieces.
  WriteFile(file.string() + ".tmp", data.substr(0, 1000));
  Result r;
  Run(r, Nginx() + "/res/a.bin", file);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.length, 200000);
  EXPECT_EQ(ReadFile(file), data);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  ASSERT_FALSE(r.deltas.empty());
  EXPECT_EQ(r.deltas[0], 1000);
  std::int64_t sum = 0;
  for (auto d : r.deltas) sum += d;
  EXPECT_EQ(sum, 200000);

  // A server that ignores Range: the 1000 stale bytes are rewritten, not kept. The request
  // still asked for the range.
  WriteFile(file.string() + ".tmp", std::string(1000, 'x'));
  Run(r, Fault("full") + "/res/a.bin", file);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(ReadFile(file), data);
  EXPECT_EQ(Requests().back(), "/full/res/a.bin bytes=1000-");

  // Non-2xx bodies are never written; the temporary file survives for a later resume.
  WriteFile(file.string() + ".tmp", data.substr(0, 1000));
  Run(r, Fault("fail") + "/res/a.bin", file);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(ReadFile(file.string() + ".tmp"), data.substr(0, 1000));
  EXPECT_TRUE(Logged("Download Failed (COMPLETED) \n" + Fault("fail") + "/res/a.bin"));
}

TEST_F(DownloadTest, RedirectsAreFollowedAndBodiesNeverGrowPastTheExpectedSize) {
  const std::string data = Bytes(50000, 6);
  WriteFile(base_ / "www/g.bin", data);
  const auto file = dir_ / "data/GameRes/g.bin";
  Result r;
  WriteFile(file.string() + ".tmp", data.substr(0, 700));
  Run(r, Fault("redirect") + "/g.bin", file);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(ReadFile(file), data);
  EXPECT_EQ(Requests().back(), "/range/g.bin bytes=700-");

  // A coding that was not asked for, and a junk tail past the listed size: stopped at once, the
  // partial file never longer than the file, and deleted.
  const Core::DownloadExpectation expect{static_cast<std::int64_t>(data.size()), std::nullopt};
  for (const char* mode : {"gzip", "junk"}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove(file);
    WriteFile(file.string() + ".tmp", std::string(700, 'y'));
    std::int64_t peak = 0;
    Run(r, Fault(mode) + "/g.bin", file, expect);
    EXPECT_FALSE(r.ok);
    std::int64_t sum = 0;
    for (auto d : r.deltas) peak = std::max(peak, sum += d);
    EXPECT_LE(peak, static_cast<std::int64_t>(data.size()));
    EXPECT_LE(r.length, static_cast<std::int64_t>(data.size()));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  }
  EXPECT_TRUE(Logged("Download check failed (answer in an encoding not asked for: gzip)"));
  EXPECT_TRUE(Logged("Download check failed (body longer than the expected 50000 bytes)"));
}

// A 403 (nginx's own page, a scripted one on a kept-alive connection, one delimited by the
// close) completes the transfer
// as a failure at once: the body is not written, the partial file stays, the connection serves
// the next request, and the downloader moves on to the next base.
TEST_F(DownloadTest, ForbiddenAnswersFailAndKeepThePartialFile) {
  const std::string data = Bytes(40000, 7);
  WriteFile(base_ / "www/deny/f.bin", data);
  WriteFile(base_ / "www/f.bin", data);
  const auto file = dir_ / "data/GameRes/f.bin";
  for (const std::string& url : {Nginx() + "/deny/f.bin", Fault("deny") + "/f.bin", Fault("denyclose") + "/f.bin"}) {
    SCOPED_TRACE(url);
    WriteFile(file.string() + ".tmp", data.substr(0, 1000));
    Result r;
    Run(r, url, file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.length, 1000);
    EXPECT_TRUE(r.deltas.empty());
    EXPECT_EQ(ReadFile(file.string() + ".tmp"), data.substr(0, 1000));
    EXPECT_FALSE(std::filesystem::exists(file));
    Run(r, Nginx() + "/f.bin", file);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(ReadFile(file), data);
    std::filesystem::remove(file);
  }
  // More refusals at once than the pool lends connections to one host, then good requests:
  // every refused transfer hands its connection back, so none of them waits for ever.
  for (const std::string& base : {Nginx() + "/deny", Fault("deny"), Fault("denyclose")}) {
    SCOPED_TRACE(base);
    int done = 0, good = 0;
    for (int i = 0; i < 12; ++i) {
      const bool deny = i < 9;
      WebHelper::DownloadBinrary((deny ? base : Nginx()) + "/f.bin", (dir_ / ("many/" + std::to_string(i))).string(),
                                 nullptr, CallBack<bool, std::int64_t>::Lambda([&, deny](bool ok, std::int64_t) {
                                   ++done;
                                   good += ok && !deny;
                                 }));
    }
    ASSERT_TRUE(Wait([&] { return done == 12; })) << done << " of 12 completed";
    EXPECT_EQ(good, 3);
  }

  std::ofstream(base_ / "requests.log", std::ios::trunc).close();
  WebDownloader::CDNAddress = std::vector<std::string>{Nginx() + "/deny", Fault("deny"), Fault("range")};
  std::vector<bool> answers;
  WebDownloader::Download("f.bin", file.string(), CallBack<bool>::Lambda([&](bool ok) { answers.push_back(ok); }), 0);
  ASSERT_TRUE(Wait([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_EQ(ReadFile(file), data);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/deny/f.bin bytes=0-", "/range/f.bin bytes=0-"}));
}

TEST_F(DownloadTest, TemporaryFileIsNeverWrittenThroughALink) {
  WriteFile(base_ / "www/l.bin", Bytes(3000, 8));
  WriteFile(base_ / "outside.bin", "keep");
  const auto file = dir_ / "data/GameRes/l.bin";
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::create_symlink(base_ / "outside.bin", file.string() + ".tmp");
  Result r;
  Run(r, Nginx() + "/l.bin", file);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(ReadFile(base_ / "outside.bin"), "keep");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
  // The link is gone with the failed attempt; the next one downloads the file.
  Run(r, Nginx() + "/l.bin", file);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(ReadFile(file), Bytes(3000, 8));
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(ReadFile(base_ / "outside.bin"), "keep");
}

TEST_F(DownloadTest, CompleteTemporaryFileGets416AndNextBaseDownloadsWhole) {
  const std::string data = Bytes(5000, 2);
  WriteFile(base_ / "www/b.bin", data);
  const auto file = dir_ / "data/GameRes/b.bin";
  WriteFile(file.string() + ".tmp", data);
  Result r;
  Run(r, Nginx() + "/b.bin", file);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

  // Through the downloader with two bases: the 416 fails over, the next base starts from 0.
  WriteFile(file.string() + ".tmp", data);
  WebDownloader::CDNAddress = std::vector<std::string>{Nginx(), Fault("range")};
  int trues = 0, calls = 0;
  WebDownloader::Download("b.bin", file.string(), CallBack<bool>::Lambda([&](bool ok) {
                            ++calls;
                            trues += ok;
                          }),
                          0);
  ASSERT_TRUE(Wait([&] { return calls == 1; }));
  EXPECT_EQ(trues, 1);
  EXPECT_EQ(ReadFile(file), data);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/range/b.bin bytes=0-"}));
}

TEST_F(DownloadTest, WrongRangeStartsAndChangedFilesNeverInstallAMix) {
  const std::string v1 = Bytes(100000, 3);
  const std::string v2 = Bytes(100000, 4);
  WriteFile(base_ / "www/c.bin", v1);
  const auto file = dir_ / "data/GameRes/c.bin";
  Result r;

  // A Content-Range that does not continue the temporary file: fail and start over.
  WriteFile(file.string() + ".tmp", v1.substr(0, 1000));
  Run(r, Fault("badstart") + "/c.bin", file);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  EXPECT_FALSE(std::filesystem::exists(file));

  // Dropped mid-body: the part stays for the resume.
  Run(r, Fault("drop") + "/c.bin", file);
  EXPECT_FALSE(r.ok);
  const auto part = std::filesystem::file_size(file.string() + ".tmp");
  EXPECT_GT(part, 0u);
  EXPECT_LT(part, v1.size());

  // The file changes on the server before the resume: old head + new tail fails the MD5 check,
  // the mix is deleted, and the next attempt installs the new file whole.
  WriteFile(base_ / "www/c.bin", v2);
  Core::DownloadExpectation expect{static_cast<std::int64_t>(v2.size()), Md5Hex(v2)};
  Run(r, Nginx() + "/c.bin", file, expect);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  Run(r, Nginx() + "/c.bin", file, expect);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(ReadFile(file), v2);

  // A size that does not match fails as well and keeps the installed file as it was.
  Core::DownloadExpectation wrongSize{static_cast<std::int64_t>(v2.size() + 1), std::nullopt};
  WriteFile(base_ / "www/c.bin", v1);
  Run(r, Nginx() + "/c.bin", file, wrongSize);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(ReadFile(file), v2);
}

TEST_F(DownloadTest, CallersJoinOneTransferAcrossFailOverAndTheJournalGetsOneLine) {
  const std::string data = Bytes(30000, 5);
  WriteFile(base_ / "www/ui/d.bytes", data);
  WebDownloader::CDNAddress = std::vector<std::string>{Fault("fail"), Fault("range")};
  WebDownloader::Waiting["ui/d.bytes"] = "ui/d.bytes|" + Md5Hex(data) + "|30000";
  const auto file = dir_ / "data/GameRes/ui/d.bytes";
  std::vector<std::pair<int, bool>> answers;
  for (int i = 0; i < 3; ++i) {
    WebDownloader::Download("ui/d.bytes", file.string(), CallBack<bool>::Lambda([&, i](bool ok) {
                              answers.emplace_back(i, ok);
                              if (i == 0) throw Core::IOError("caller 0 fails");  // the others still run
                            }),
                            0);
  }
  ASSERT_TRUE(Wait([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}, {2, true}}));
  EXPECT_TRUE(Logged("W:caller 0 fails"));
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/fail/ui/d.bytes bytes=0-", "/range/ui/d.bytes bytes=0-"}));
  EXPECT_EQ(ReadFile(dir_ / "data/GameRes/list.settings"), "ui/d.bytes|" + Md5Hex(data) + "|30000\n");
  EXPECT_TRUE(WebDownloader::Waiting.empty());
  Core::ResourceManager::UPDATE_PATH = (dir_ / "data").string() + "/GameRes/";
  EXPECT_EQ(Core::ResourceManager::GetFullUrlPath("ui/d.bytes"), *Core::ResourceManager::UPDATE_PATH + "ui/d.bytes");

  // Unlisted: no journal line. Every base failing: false once per caller.
  WebDownloader::Download("ui/d.bytes", file.string(), nullptr, 1);
  ASSERT_TRUE(Wait([] { return WebDownloader::DownloadingCount() == 0; }));
  EXPECT_EQ(ReadFile(dir_ / "data/GameRes/list.settings"), "ui/d.bytes|" + Md5Hex(data) + "|30000\n");
  WebDownloader::CDNAddress = std::vector<std::string>{Fault("fail"), Fault("fail")};
  int falses = 0;
  WebDownloader::Download("ui/none", (dir_ / "data/GameRes/ui/none").string(),
                          CallBack<bool>::Lambda([&](bool ok) { falses += !ok; }), 0);
  ASSERT_TRUE(Wait([&] { return falses == 1; }));
}

TEST_F(DownloadTest, RefusalsAnswerWithoutATransfer) {
  std::vector<bool> answers;
  auto cb = CallBack<bool>::Lambda([&](bool ok) { answers.push_back(ok); });
  WebDownloader::Download("a.bin", (dir_ / "a.bin").string(), cb, 0);  // no CDN list
  ASSERT_EQ(answers, (std::vector<bool>{false}));
  WebDownloader::CDNAddress = std::vector<std::string>{Fault("range")};
  for (const char* bad : {"../a.bin", "/etc/passwd", "a\\b", "a//b", "a/./b", ""}) {
    WebDownloader::Download(bad, (dir_ / "x").string(), cb, 0);
  }
  EXPECT_EQ(answers.size(), 7u);
  WebDownloader::IgnoreDic["held.bin"] = {};
  WebDownloader::Download("held.bin", (dir_ / "held.bin").string(), cb, 0);
  EXPECT_EQ(WebDownloader::IgnoreDic["held.bin"].size(), 1u);
  EXPECT_EQ(WebDownloader::DownloadingCount(), 0u);
  EXPECT_TRUE(Requests().empty());
  for (bool b : answers) EXPECT_FALSE(b);

  // A base that is no URI fails over like a failed transfer.
  WriteFile(base_ / "www/ok.bin", "fine");
  WebDownloader::CDNAddress = std::vector<std::string>{"not a base", Fault("range")};
  answers.clear();
  WebDownloader::Download("ok.bin", (dir_ / "ok.bin").string(), cb, 0);
  ASSERT_TRUE(Wait([&] { return !answers.empty(); }));
  EXPECT_TRUE(answers[0]);
  EXPECT_EQ(ReadFile(dir_ / "ok.bin"), "fine");
}

TEST_F(DownloadTest, MissingBundleIsDownloadedOnceRecordedAndLoaded) {
  platform::AssetBundleWriter w;
  w.AddText("Panel", "from the cdn");
  std::vector<std::uint8_t> bytes = w.Build();
  WriteFile(base_ / "www/ui/main.bytes", std::string(bytes.begin(), bytes.end()));
  Core::ResourceManager::UPDATE_PATH = (dir_ / "data").string() + "/GameRes/";
  Core::ResourceManager::Initialize(true);
  WebDownloader::CDNAddress = std::vector<std::string>{Fault("range")};
  std::vector<std::string> texts;
  for (int i = 0; i < 2; ++i) {
    Core::ResourceManager::Load<platform::TextAsset>(
        "UI/Main$Panel", CallBack<std::shared_ptr<platform::TextAsset>>::Lambda(
                             [&](std::shared_ptr<platform::TextAsset> t) { texts.push_back(t ? t->text() : "null"); }));
  }
  ASSERT_TRUE(Wait([&] { return texts.size() == 2; }));
  EXPECT_EQ(texts, (std::vector<std::string>{"from the cdn", "from the cdn"}));
  EXPECT_TRUE(Logged("I:File Download Success:ui/main.bytes"));
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Core::ResourceManager::GetFullUrlPath("ui/main.bytes"),
            *Core::ResourceManager::UPDATE_PATH + "ui/main.bytes");
}

}  // namespace
}  // namespace download_test
