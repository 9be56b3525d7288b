// The engine switches the start-up sets: frame pacing, loading priority, sleep, fog, orientation.
#include <gtest/gtest.h>

#include "platform/app/app.h"
#include "platform/base/log.h"
#include "platform/engine/render_settings.h"

namespace {

using platform::App;
using platform::ScreenOrientation;

// Checks that the engine switches held as static state in App and RenderSettings start at known
// defaults, limit what they accept and go back to the defaults on a reset. The state is shared by
// the whole process, so the fixture resets both classes before and after each test to keep one
// test's writes out of the next. The tests write through a setter, read back through its getter,
// and reset again near the end to see the change undone.
class SwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    App::Reset();
    platform::RenderSettings::Reset();
  }
};

TEST_F(SwitchesTest, DefaultsAndClampedValues) {
  EXPECT_EQ(App::vSyncCount(), 1);
  EXPECT_EQ(App::backgroundLoadingPriority(), platform::ThreadPriority::BelowNormal);
  EXPECT_EQ(App::sleepTimeout(), platform::kSleepTimeoutSystemSetting);
  EXPECT_FALSE(platform::RenderSettings::fog());

  struct Case {
    int set, read;
  };
  // Each pair is the value set and the value read back: 0 and 2 pass unchanged, 9 is cut to 4, and
  // -3 is raised to 0.
  for (const Case c : {Case{0, 0}, Case{2, 2}, Case{9, 4}, Case{-3, 0}}) {
    App::SetVSyncCount(c.set);
    EXPECT_EQ(App::vSyncCount(), c.read) << c.set;
  }
  App::SetBackgroundLoadingPriority(platform::ThreadPriority::High);
  EXPECT_EQ(static_cast<int>(App::backgroundLoadingPriority()), 4);
  platform::RenderSettings::SetFog(true);
  EXPECT_TRUE(platform::RenderSettings::fog());

  Reset();
  EXPECT_EQ(App::vSyncCount(), 1);
  EXPECT_EQ(App::backgroundLoadingPriority(), platform::ThreadPriority::BelowNormal);
  EXPECT_FALSE(platform::RenderSettings::fog());
}

TEST_F(SwitchesTest, AutoRotationKeepsTheScreenAndAllowsPerOrientation) {
  EXPECT_EQ(App::orientation(), ScreenOrientation::LandscapeLeft);
  for (auto o : {ScreenOrientation::Portrait, ScreenOrientation::PortraitUpsideDown,
                 ScreenOrientation::LandscapeLeft, ScreenOrientation::LandscapeRight})
    EXPECT_TRUE(App::autorotateTo(o)) << static_cast<int>(o);
  EXPECT_FALSE(App::autorotateTo(ScreenOrientation::AutoRotation));

  App::SetAutorotateTo(ScreenOrientation::Portrait, false);
  App::SetAutorotateTo(ScreenOrientation::AutoRotation, true);  // not an orientation: ignored
  EXPECT_FALSE(App::autorotateTo(ScreenOrientation::Portrait));
  EXPECT_TRUE(App::autorotateTo(ScreenOrientation::PortraitUpsideDown));
  EXPECT_FALSE(App::autorotateTo(ScreenOrientation::AutoRotation));

  App::SetOrientation(ScreenOrientation::Portrait);
  EXPECT_EQ(App::orientation(), ScreenOrientation::Portrait);
  // LandscapeRight differs from the default LandscapeLeft, so a screen that fell back to the
  // default under AutoRotation would be noticed.
  App::SetOrientation(ScreenOrientation::LandscapeRight);
  App::SetOrientation(ScreenOrientation::AutoRotation);
  EXPECT_EQ(App::orientation(), ScreenOrientation::LandscapeRight) << "the screen stays put";
  EXPECT_EQ(App::requestedOrientation(), ScreenOrientation::AutoRotation);

  platform::LogCapture logs;
  // A value outside the enum is logged as an error and leaves the earlier request, AutoRotation,
  // in place.
  App::SetOrientation(static_cast<ScreenOrientation>(9));
  EXPECT_TRUE(logs.Contains(platform::LogType::Error, "unknown orientation 9"));
  EXPECT_EQ(App::requestedOrientation(), ScreenOrientation::AutoRotation);

  App::Reset();
  EXPECT_TRUE(App::autorotateTo(ScreenOrientation::Portrait));
  EXPECT_EQ(App::requestedOrientation(), ScreenOrientation::LandscapeLeft);
}

}  // namespace
