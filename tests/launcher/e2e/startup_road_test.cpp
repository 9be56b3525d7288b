// The client's road end to end on the deterministic engine: the sample package, the local
// version service and CDN (sample/services.py on 127.0.0.1), the signed patch, the download and
// the hand-over to the patched game; then a second start with nothing to do, and a start after the
// installed game code was tampered with.
#include "launcher/login/login_buttons_wrap.h"
#include "tests/launcher/e2e/startup_fixture.h"

namespace {

using namespace startup_test;

TEST_F(StartupRoadTest, FreshInstallPatchesThenSecondStartHasNothingToDoThenTamperIsRefused) {
  {
    platform::LogCapture capture;
    ASSERT_TRUE(StartClient(capture));
    EXPECT_TRUE(capture.Contains("Download Success"));
    EXPECT_TRUE(capture.Contains("Main v2 started"));
    // The game's hero row comes from the patched table, its title from the language text.
    EXPECT_TRUE(platform::Engine::StepUntil([&] { return capture.Contains("Game row 1: "); }, 300));
    EXPECT_TRUE(capture.Contains("Game row 1: Bob, hp 55, the Brave"));
    // The login scene's button bar came up with the logo and stays over the UI.
    LoginButtonsWrap* bar = LoginButtonsWrap::Instance();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parent(), &platform::GRoot::inst());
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
