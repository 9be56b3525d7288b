// Streaming web audio source: handles, play/pause/volume/time/destroy, the 3D curve, and clips fetched from loopback servers (plain, TLS, 404, silent, not audio).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "audio/web/webgl_streaming_audio_source_interop.h"
#include "foundation/thread_helper.h"
#include "net/http/http_connections.h"
#include "net/http/tls_settings.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/transform.h"
#include "platform/media/audio_source.h"
#include "platform/net/net_service.h"
#include "tests/support/http_servers.h"
#include "tests/support/pump.h"
#include "tests/support/temp_folder.h"

namespace {

using Interop = WebGLStreamingAudioSourceInterop;

// A loopback listener that accepts connections (the kernel's backlog) and never answers.
class SilentServer {
 public:
  // The address is zeroed, so the port is 0 and the kernel picks a free one, which getsockname
  // then reads back. If any step fails, port stays 0 and the test has to check for that. accept is
  // never called: the kernel completes the handshake by itself, so a client connects, sends its
  // request and waits.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port = 0;

 private:
  int fd_ = -1;
};

// One web server and one folder serve the whole suite, since starting them is slow compared with a
// test, while the engine, the connections and the trust store start anew for each test.
class StreamingSourceTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    root_ = test_support::MakeTempDir("rt_webaudio_");
    // 0.5 s of a 440 Hz tone, 22050 Hz mono, 16-bit.
    const std::string cmd = "sox -n -r 22050 -c 1 -b 16 " + root_ + "/tone.wav synth 0.5 sine 440 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "sox is needed";
    // The name ends in .wav but the content is no audio, so the failure must come from decoding
    // and not from the extension or the transfer.
    test_support::WriteFile(root_ + "/junk.wav", std::string(4096, 'x'));
    nginx_ = new test_support::NginxServer();
    ASSERT_TRUE(nginx_->Start(root_));
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it serves files from.
    delete nginx_;
    nginx_ = nullptr;
    std::system(("rm -rf " + root_).c_str());
  }

 protected:
  void SetUp() override {
    platform::Engine::Reset();
    parent_ = platform::SceneObject::Create("Player");
    // This is a static setting that one test shortens, so each test starts from the same 10 s.
    Interop::DownloadIdleSeconds = 10.0;
  }
  void TearDown() override {
    // The order matters. Connections are dropped first, then pending main-thread work gets up to 2
    // s to drain, then the network service stops. One more update runs what was posted in between,
    // while the engine that such work may touch still exists.
    Core::HTTPConnections::Clear();
    test_support::PumpUntil([] { return Core::ThreadHelper::PendingCount() == 0; }, 2000);
    platform::NetService::Shutdown();
    Core::ThreadHelper::Update();
    // Undoes the certificate that the TLS test adds, so later tests trust only the system's own.
    Core::SSLTrustStore::ResetToSystem();
    platform::Engine::Reset();
  }
  // A handle is the instance id of an AudioSource that sits on its own child of the parent object.
  // Returns null once that child is gone or if the handle never existed.
  platform::AudioSource* EmulatingSource(int handle) {
    for (auto* child : parent_->children())
      if (auto* s = child->GetComponent<platform::AudioSource>(); s && s->GetInstanceID() == handle) return s;
    return nullptr;
  }
  static std::string Plain(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(nginx_->port) + path;
  }
  // Pumps until the source has its clip or an error line was written.
  bool WaitForOutcome(int handle, int timeout_ms = 20000) {
    // An error ends the wait as well as a clip does, so a failed download does not use up the
    // whole time limit. Callers clear the log first, because an old error line would end it at
    // once.
    return test_support::PumpUntil(
        [&] {
          return Interop::WebGLStreamingAudioSourceDuration(handle) > 0 ||
                 log_.Count(platform::LogType::Error) > 0;
        },
        timeout_ms);
  }

  static inline std::string root_;
  static inline test_support::NginxServer* nginx_ = nullptr;
  platform::SceneObject* parent_ = nullptr;
  platform::LogCapture log_;
};

TEST_F(StreamingSourceTest, ClipArrivesOverPlainAndTlsAndPlaysWhenAskedEarly) {
  // The HTTPS server uses a certificate signed by the test authority; without this the second
  // address would fail its check.
  Core::SSLTrustStore::AddTrustedCertificateFile(test_support::TestCertificates::Get().dir + "/ca.pem");
  for (const std::string& url :
       {Plain("/tone.wav"), "https://127.0.0.1:" + std::to_string(nginx_->tls_good) + "/tone.wav"}) {
    SCOPED_TRACE(url);
    log_.Clear();
    Interop source(url, parent_);
    ASSERT_TRUE(source.IsValid());
    EXPECT_TRUE(log_.Contains(platform::LogType::Log, "WebGLStreamingAudioSourceInterop " +
                                                          std::to_string(source.Id()) + " " + url));
    // No pump has run since the source was made, so the download cannot have delivered anything.
    EXPECT_EQ(source.Duration(), 0.0f);  // nothing has arrived yet
    // Playing before the clip is there is remembered: the source counts as playing at once and
    // starts when the clip arrives, without a second call.
    source.Play();
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_TRUE(log_.Contains("Play " + std::to_string(source.Id()) + " " + url));
    ASSERT_TRUE(WaitForOutcome(source.Id()));
    // The message is only built when the check fails, so front() is not called on an empty list.
    EXPECT_EQ(log_.Count(platform::LogType::Error), 0u) << log_.Messages(platform::LogType::Error).front();
    EXPECT_FLOAT_EQ(source.Duration(), 0.5f);
    // Six frames of 0.05 s are 0.3 s, well inside the 0.5 s clip, so it cannot have ended by
    // itself.
    platform::Engine::StepFrames(6, 0.05f);
    EXPECT_NEAR(source.CurrentTime(), 0.3f, 0.01f);
    source.Pause();
    EXPECT_FALSE(source.IsPlaying());
    // Another 0.1 s goes by while paused, and the position must not move.
    platform::Engine::StepFrames(2, 0.05f);
    EXPECT_NEAR(source.CurrentTime(), 0.3f, 0.01f);
    source.SetVolume(0.25f);
    EXPECT_FLOAT_EQ(source.Volume(), 0.25f);
    source.SetCurrentTime(0.1f);
    EXPECT_NEAR(source.CurrentTime(), 0.1f, 0.001f);
    source.Destroy();
  }
}

TEST_F(StreamingSourceTest, FailedDownloadsEndWithOneLineAndNoClip) {
  SilentServer silent;
  ASSERT_NE(silent.port, 0);
  // Keeps the silent server case short. The value also appears in the expected message.
  Interop::DownloadIdleSeconds = 0.5;
  // One case for each stage that can fail: the server's answer, the decoding, the wait for an
  // answer and the address itself, which fails before any connection.
  const struct {
    std::string url;
    std::string reason;
  } cases[] = {
      {Plain("/missing.wav"), "HTTP 404"},
      {Plain("/junk.wav"), "not audio"},
      {"http://127.0.0.1:" + std::to_string(silent.port) + "/tone.wav", "no answer within 0.5 s"},
      {"not a url", "Invalid URI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    log_.Clear();
    Interop source(c.url, parent_);
    // Asked for before the failure on purpose: the waiting play must not start later, which the
    // check after two frames covers.
    source.Play();
    ASSERT_TRUE(WaitForOutcome(source.Id(), 5000));
    const auto errors = log_.Messages(platform::LogType::Error);
    // Exactly one line, so a failure is not reported again by a later stage.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("WebGLStreamingAudioSource " + std::to_string(source.Id()) + " '" + c.url + "': "),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    EXPECT_EQ(source.Duration(), 0.0f);
    platform::Engine::StepFrames(2);
    EXPECT_FALSE(EmulatingSource(source.Id())->isPlaying());
    source.Destroy();
  }
}

// An empty address makes a source with a valid handle but no clip, enough to test handles without
// the network.
TEST_F(StreamingSourceTest, HandlesAnswerZeroOnceGoneAndInvalidationRunsOnce) {
  Interop source("", parent_);
  const int handle = source.Id();
  ASSERT_NE(handle, 0);
  int calls = 0;
  int seenHandle = -1;
  // The handler records the id it sees. It must be 0, so the handle is cleared before listeners
  // are told.
  source.invalidated += Interop::InvalidatedDelegate::Lambda([&](Interop& s) {
    ++calls;
    seenHandle = s.Id();
  });
  Interop::WebGLStreamingAudioSourceSetVolume(handle, 0.5f);
  EXPECT_FLOAT_EQ(Interop::WebGLStreamingAudioSourceGetVolume(handle), 0.5f);
  EXPECT_EQ(Interop::WebGLStreamingAudioSourceDuration(handle), 0.0f);  // no clip

  // Destroying by handle invalidates the object too.
  Interop::WebGLStreamingAudioSourceDestroy(handle);
  EXPECT_FALSE(source.IsValid());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenHandle, 0);
  source.Destroy();
  EXPECT_EQ(calls, 1);
  // The child object is checked only after a frame has run, which gives its removal time to take
  // effect.
  platform::Engine::StepFrames(1);
  EXPECT_EQ(parent_->childCount(), 0);

  // A destroyed handle, zero and a number never given out are treated alike: calls do nothing and
  // reads answer 0.
  for (int h : {handle, 0, 987654}) {
    Interop::WebGLStreamingAudioSourcePlay(h);
    Interop::WebGLStreamingAudioSourceSetVolume(h, 1);
    Interop::WebGLStreamingAudioSourceSetCurrentTime(h, 1);
    Interop::WebGLStreamingAudioSourceSet3DPosition(h, 1, 2, 3);
    Interop::WebGLStreamingAudioSourceDestroy(h);
    EXPECT_EQ(Interop::WebGLStreamingAudioSourceGetVolume(h), 0.0f);
    EXPECT_EQ(Interop::WebGLStreamingAudioSourceGetCurrentTime(h), 0.0f);
    EXPECT_EQ(Interop::WebGLStreamingAudioSourceDuration(h), 0.0f);
  }
  // Without a parent object there is nothing to attach a source to, and creation answers 0.
  EXPECT_EQ(Interop::WebGLStreamingAudioSourceCreate("", nullptr, nullptr), 0);

  log_.Clear();
  Interop::WebGLStreamingAudioDidFinishCallback(42);
  EXPECT_TRUE(log_.Contains(platform::LogType::Log, "WebGLStreamingAudioDidFinishCallback called 42"));
}

TEST_F(StreamingSourceTest, ThreeDPositionMovesOnlyTheSourceWithAnInverseCurve) {
  // This source sits on the parent itself. It shows that the 3D settings reach only the child made
  // for the handle.
  auto* sibling = parent_->AddComponent<platform::AudioSource>();
  Interop source("", parent_);
  source.SetPosition3d(platform::Vector3(3, 4, 5));
  const platform::AudioSource* s = EmulatingSource(source.Id());
  EXPECT_EQ(s->transform().position().x, 3.0f);
  EXPECT_EQ(parent_->transform().position().x, 0.0f);
  EXPECT_EQ(sibling->spatialBlend, 0.0f);
  EXPECT_EQ(s->spatialBlend, 1.0f);
  EXPECT_EQ(s->minDistance, 1.0f);
  EXPECT_EQ(s->maxDistance, 500.0f);
  EXPECT_EQ(s->dopplerLevel, 0.0f);
  EXPECT_EQ(s->rolloffMode, platform::AudioRolloffMode::Custom);
  // The curve runs over distance divided by maxDistance. Keys 0 to 100 go from 0 to 0.1 in steps
  // of 0.001, then 0.3, 0.5, 0.7 and 0.9 follow: 101 + 4 = 105. Each value is 1 / (500 x t), held
  // at 1 below the distance of 1: t = 0.1 is distance 50 and gives 1/50.
  const auto& keys = s->customRolloffCurve;
  ASSERT_EQ(keys.size(), 105u);
  EXPECT_EQ(keys[0], std::make_pair(0.0f, 1.0f));
  EXPECT_GE(keys[100].first, 0.1f);  // the step sum reaches 0.1 after 100 steps, in single precision
  EXPECT_FLOAT_EQ(keys[100].first, 0.1f);
  EXPECT_FLOAT_EQ(keys[100].second, 1.0f / 50.0f);
  EXPECT_FLOAT_EQ(keys[101].first, 0.3f);
  EXPECT_FLOAT_EQ(keys[1].second, 1.0f);  // 500 x 0.001 = 0.5: below the reference distance
  EXPECT_FLOAT_EQ(keys[104].first, 0.9f);
  EXPECT_FLOAT_EQ(keys[104].second, 1.0f / 450.0f);
}

}  // namespace
