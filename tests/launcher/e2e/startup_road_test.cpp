// The client's road end to end on the deterministic engine: the sample package, the local
// version service and CDN (sample/services.py on 127.0.0.1), the signed patch, the download and
// the hand-over to the patched game, which plays a sound and a voice line of the sample's bank
// (rendered to a WAV file); then a second start with nothing to do, and a start after the
// installed game code was tampered with.
#include <algorithm>

#include "launcher/login/login_buttons_wrap.h"
#include "platform/media/audio_action_log.h"
#include "platform/media/audio_clip_file.h"
#include "tests/launcher/e2e/startup_fixture.h"

namespace {

using namespace startup_test;

// The clips of each action in the engine's audio log, in order.
std::vector<std::string> Clips(const char* action) {
  std::vector<std::string> out;
  for (const auto& a : platform::AudioActionLog::Of(action)) out.push_back(a.clip);
  return out;
}

TEST_F(StartupRoadTest, FreshInstallPatchesThenSecondStartHasNothingToDoThenTamperIsRefused) {
  {
    platform::LogCapture capture;
    ClientOptions o;
    o.audio.renderWav = root_ + "/road.wav";
    ASSERT_TRUE(StartClient(capture, o));
    EXPECT_TRUE(capture.Contains("Download Success"));
    EXPECT_TRUE(capture.Contains("Main v2 started"));
    // The game's hero row comes from the patched table, its title from the language text.
    EXPECT_TRUE(platform::Engine::StepUntil([&] { return capture.Contains("Game row 1: "); }, 300));
    EXPECT_TRUE(capture.Contains("Game row 1: Bob, hp 55, the Brave"));
    // The login scene's button bar came up with the logo and stays over the UI.
    LoginButtonsWrap* bar = LoginButtonsWrap::Instance();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parent(), &platform::GRoot::inst());
    // The client started the middleware over the package's catalogue; the game's sound and voice
    // line, loaded on their first play, sounded to their ends on the game's object.
    EXPECT_TRUE(AudioInitSettings::Initialized);
    EXPECT_TRUE(capture.Contains("Init SoundBankConfig Finish,audioEvent:2,audioController:0"));
    EXPECT_TRUE(platform::Engine::StepUntil([&] {
      return capture.Contains("Game sound UI_Confirm ended") && capture.Contains("Game voice Vo_Hero_Greeting ended");
    }, 300));
    EXPECT_EQ(capture.Count(platform::LogType::Log, " ended"), 2u);
    const auto played = Clips("Play");
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[0] == "ui_confirm_a" || played[0] == "ui_confirm_b") << played[0];
    EXPECT_EQ(played[1], "vo_hero_greeting");
    EXPECT_EQ(Clips("End"), (std::vector<std::string>{played[0], "vo_hero_greeting"}));
    for (const auto& a : platform::AudioActionLog::Of("Play")) EXPECT_EQ(a.source, "Main");
    EXPECT_FALSE(capture.Contains(platform::LogType::Error, "Audio"));
    // What it played is in the render, not silent.
    std::string error;
    ASSERT_TRUE(FinishClientAudio(error)) << error;
    const auto render = platform::AudioClipFile::Load(root_ + "/road.wav", error);
    ASSERT_NE(render, nullptr) << error;
    EXPECT_GT(render->length(), 0.5f);  // the frames while something sounded
    EXPECT_TRUE(std::any_of(render->pcm().begin(), render->pcm().end(), [](std::int16_t v) { return v != 0; }));
  }
  const fs::path installed = fs::path(root_) / "data" / "GameRes" / "plugins" / "quillon-demo.bytes";
  ASSERT_TRUE(fs::exists(installed));
  {
    platform::LogCapture capture;
    ASSERT_TRUE(StartClient(capture));
    EXPECT_FALSE(capture.Contains("Download Success"));
    EXPECT_TRUE(capture.Contains("list.settings: exists"));
    EXPECT_TRUE(capture.Contains("Main v2 started"));
    EXPECT_TRUE(platform::Engine::StepUntil([&] { return capture.Contains("Game row 1: "); }, 300));
    EXPECT_TRUE(capture.Contains("Game row 1: Bob, hp 55, the Brave"));
  }
  {
    // The same length, other bytes: only the load-time digest check can tell.
    std::string bytes = ReadAll(installed);
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() / 2] ^= 0x5a;
    std::ofstream(installed, std::ios::binary | std::ios::trunc) << bytes;
    platform::LogCapture capture;
    EXPECT_FALSE(StartClient(capture));
    EXPECT_TRUE(capture.Contains(platform::LogType::Error, "quillon-demo.bytes"));
    EXPECT_FALSE(capture.Contains("Main v2 started"));
  }
  {
    // The installed game code deleted: the journal's record no longer counts, the file is
    // fetched again and the patched game runs.
    fs::remove(installed);
    platform::LogCapture capture;
    ASSERT_TRUE(StartClient(capture));
    EXPECT_TRUE(capture.Contains("Download Success"));
    EXPECT_TRUE(capture.Contains("Main v2 started"));
  }
}

}  // namespace
