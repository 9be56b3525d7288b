// The gyroscope: off by default, update interval, readings fed from a sensor thread.
#include "platform/app/gyroscope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/app/device.h"

namespace {

using platform::Gyroscope;
using platform::Vector3;

// The gyroscope's state is static and outlives a test, so it is reset on both sides: before,
// against what earlier tests left, and after, for those that follow.
class GyroscopeTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    // Both resets are needed: whether a gyroscope exists is a fact of the device, while the update
    // interval belongs to Gyroscope.
    platform::Device::Reset();
    Gyroscope::Reset();
  }
  // Nine different numbers, so a mixed-up reading or axis cannot pass.
  static void SetReadings() {
    Gyroscope::SetRotationRate({1, 2, 3});
    Gyroscope::SetRotationRateUnbiased({4, 5, 6});
    Gyroscope::SetUserAcceleration({7, 8, 9});
  }
};

TEST_F(GyroscopeTest, NoGyroscopeByDefaultAndNoReadingsWhileOff) {
  EXPECT_FALSE(Gyroscope::supported());
  // Set while the gyroscope is off and not set again: the values read after switching it on below
  // show that they were stored and merely hidden.
  SetReadings();
  Gyroscope::SetEnabled(true);
  EXPECT_FALSE(Gyroscope::enabled()) << "a device without one cannot switch it on";
  EXPECT_EQ(Gyroscope::rotationRate(), Vector3::zero());

  Gyroscope::SetSupported(true);
  EXPECT_TRUE(platform::Device::Get().supportsGyroscope) << "one fact for both";
  EXPECT_FALSE(Gyroscope::enabled()) << "having one does not switch it on";
  EXPECT_EQ(Gyroscope::userAcceleration(), Vector3::zero());

  Gyroscope::SetEnabled(true);
  EXPECT_EQ(Gyroscope::rotationRate(), (Vector3{1, 2, 3}));
  EXPECT_EQ(Gyroscope::rotationRateUnbiased(), (Vector3{4, 5, 6}));
  EXPECT_EQ(Gyroscope::userAcceleration(), (Vector3{7, 8, 9}));

  Gyroscope::SetEnabled(false);
  EXPECT_EQ(Gyroscope::rotationRateUnbiased(), Vector3::zero());
  // Losing the device fact (a test resetting it) switches the readings off too.
  Gyroscope::SetEnabled(true);
  platform::Device::Reset();
  // SetEnabled(true) was the last switch, yet the result is false, since being enabled also
  // depends on the device still having a gyroscope.
  EXPECT_FALSE(Gyroscope::enabled());
  EXPECT_EQ(Gyroscope::rotationRate(), Vector3::zero());
}

TEST_F(GyroscopeTest, UpdateIntervalKeepsOnlyUsableValues) {
  EXPECT_FLOAT_EQ(Gyroscope::updateInterval(), 1.0f / 60);
  // About 0.0033 against the default of about 0.0167, so the loop can tell a bad value that is
  // ignored from one that restores the default.
  Gyroscope::SetUpdateInterval(0.1f / 30);
  EXPECT_FLOAT_EQ(Gyroscope::updateInterval(), 0.1f / 30);
  for (float bad : {-1.0f, NAN, INFINITY}) {
    Gyroscope::SetUpdateInterval(bad);
    EXPECT_FLOAT_EQ(Gyroscope::updateInterval(), 0.1f / 30) << bad;
  }
  Gyroscope::Reset();
  EXPECT_FLOAT_EQ(Gyroscope::updateInterval(), 1.0f / 60);
}

TEST_F(GyroscopeTest, ASensorThreadFeedsReadingsWhileTheMainThreadReads) {
  Gyroscope::SetSupported(true);
  Gyroscope::SetEnabled(true);
  std::thread sensor([] {
    for (int i = 1; i <= 2000; ++i) {
      // All three axes carry the same number, so a read that mixed two writes would show unequal
      // axes. Whole numbers up to 2000 are exact in a float.
      const float v = static_cast<float>(i);
      Gyroscope::SetRotationRate({v, v, v});
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const Vector3 r = Gyroscope::rotationRate();
    ASSERT_TRUE(r.x == r.y && r.y == r.z) << "a reading is never torn";
  }
  // After the join the last write is certain to have happened, so the final reading must be
  // exactly 2000.
  sensor.join();
  EXPECT_EQ(Gyroscope::rotationRate(), (Vector3{2000, 2000, 2000}));
}

}  // namespace
