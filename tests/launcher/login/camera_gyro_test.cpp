// The login camera's gyroscope sway: clamps, stillness, input types, overshoot, aspect scaling.
#include "launcher/login/launcher_camera_gyro.h"

#include <gtest/gtest.h>

#include "platform/assets/animation.h"
#include "platform/app/device.h"
#include "platform/engine/engine.h"
#include "platform/app/gyroscope.h"
#include "platform/base/log.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/ui_root.h"

namespace {

// Gyroscope, device and engine state is static, so it is reset before and after each test. A test
// either steps the engine, which reads the sensor and moves the camera, or calls the component's
// own methods to feed it exact input.
class CameraGyroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Engine::Reset();
    platform::Device::Reset();
    platform::Gyroscope::Reset();
  }
  void TearDown() override {
    platform::ResetUIToolkit();
    platform::Gyroscope::Reset();
    platform::Device::Reset();
    platform::Engine::Reset();
  }
  // A camera at (5, 5, -10); with `introSeconds` > 0 its object carries an animation whose
  // default clip of that length plays from creation.
  LauncherCameraGyro* MakeCamera(bool gyro, float introSeconds = 0) {
    // Settled before the component starts in the step below, since that start decides isCanUse and
    // switches the sensor on.
    platform::Gyroscope::SetSupported(gyro);
    auto* cam = platform::SceneObject::Create("Camera");
    cam->transform().SetPosition({5, 5, -10});
    if (introSeconds > 0) {
      auto* anim = cam->AddComponent<platform::Animation>();
      anim->AddClip("intro", introSeconds);
      anim->clip = "intro";
      anim->Play();
    }
    auto* g = cam->AddComponent<LauncherCameraGyro>();
    platform::Engine::Step(1.0f / 60);  // start
    return g;
  }
};

// The arguments are value, start and limit, and the result stays within start plus or minus the
// limit's magnitude. Around 1 with a limit of -1 or 1 the range is 0 to 2, so 3 becomes 2, -3
// becomes 0 and 1.5 is kept.
TEST_F(CameraGyroTest, ClampAroundTheStartByTheLimitsMagnitude) {
  EXPECT_EQ(LauncherCameraGyro::ClampFloat(3, 1, -1), 2);
  EXPECT_EQ(LauncherCameraGyro::ClampFloat(-3, 1, 1), 0);
  EXPECT_EQ(LauncherCameraGyro::ClampFloat(1.5f, 1, 1), 1.5f);
}

TEST_F(CameraGyroTest, StillWithoutGyroscopeOrWhileTheAnimationPlays) {
  // A strong rate is set from the beginning, so a camera that stays still does so in spite of the
  // input and not for lack of it.
  platform::Gyroscope::SetRotationRate({10, 10, 0});
  LauncherCameraGyro* noGyro = MakeCamera(false);
  EXPECT_FALSE(noGyro->isCanUse);
  EXPECT_FALSE(platform::Gyroscope::enabled());
  platform::Engine::StepFrames(5);
  EXPECT_EQ(noGyro->transform().position(), (platform::Vector3{5, 5, -10}));
  // Leaves just one camera for the second half of the test.
  platform::Engine::DestroyImmediate(&noGyro->gameObject());

  LauncherCameraGyro* g = MakeCamera(true, 0.5f);
  EXPECT_TRUE(g->isCanUse);
  EXPECT_TRUE(platform::Gyroscope::enabled()) << "switched on at start";
  EXPECT_FLOAT_EQ(platform::Gyroscope::updateInterval(), 0.1f / 30);
  auto* anim = g->GetComponent<platform::Animation>();
  platform::Engine::StepFrames(5);
  // Six frames, about 0.1 s of the 0.5 s intro, have passed by now; the assertion makes sure the
  // stillness is checked during the intro and not after it.
  ASSERT_TRUE(anim->isPlaying());
  EXPECT_EQ(g->transform().position(), (platform::Vector3{5, 5, -10}));
  EXPECT_EQ(g->GyroInput(), platform::Vector3::zero()) << "not even read while the intro plays";

  // The frame in which the intro has run out is the first that sways: input 10 x factor 0.1,
  // so 0.2 on the angle and on the other axis of the position.
  ASSERT_TRUE(platform::Engine::StepUntil([&] { return !anim->isPlaying(); }, 60));
  // The reading of 10 times the factor 0.1 is stored as an input of 1, which moves the camera by
  // 0.2 in one frame: 5 becomes 5.2.
  EXPECT_FLOAT_EQ(g->CurPosion().y, 5.2f);
  EXPECT_FLOAT_EQ(g->CurPosion().x, 5.2f);
  EXPECT_FLOAT_EQ(g->CurEuler().x, 0.2f);
  EXPECT_FLOAT_EQ(g->transform().position().y, 5.2f);
}

// Both rates are positive, so the camera only moves towards the upper bounds, and only those are
// checked.
TEST_F(CameraGyroTest, SwayStaysWithinTheStartPlusTheLimitsMagnitude) {
  LauncherCameraGyro* g = MakeCamera(true);
  g->m_gyro_max_x = -1;  // the magnitude counts
  g->m_gyro_max_y = 0.5f;
  platform::Gyroscope::SetRotationRate({10, 10, 0});  // 0.2 a frame on every axis
  // Leaves room for the rounding of repeated float additions.
  const float eps = 1e-5f;
  // Unclamped, 30 frames of 0.2 would add up to 6, far past both limits, so most of the frames run
  // against the clamp.
  for (int frame = 0; frame < 30; ++frame) {
    platform::Engine::Step(1.0f / 60);
    const platform::Vector3 e = g->transform().localEulerAngles();
    const platform::Vector3 p = g->transform().position();
    ASSERT_LE(e.x, 1.0f + eps) << frame;
    ASSERT_LE(e.y, 0.5f + eps) << frame;
    ASSERT_LE(p.x, 5.0f + 1.0f + eps) << frame;  // position x within |max x|
    ASSERT_LE(p.y, 5.0f + 0.5f + eps) << frame;  // position y within |max y|
    // The sway never touches the depth, so z is compared exactly.
    ASSERT_EQ(p.z, -10) << frame;
  }
  EXPECT_NEAR(g->CurEuler().x, 1.0f, 1e-4) << "five steps of 0.2 reach the limit";
  EXPECT_GT(g->m_gyro_Overmax_x, 0) << "pushing on past the limit is counted";
}

TEST_F(CameraGyroTest, InputTypeChoosesTheReading) {
  // Each reading has its own axis and its own size, so using the wrong one shows up in at least
  // two components.
  platform::Gyroscope::SetRotationRate({1, 0, 0});
  platform::Gyroscope::SetRotationRateUnbiased({0, 2, 0});
  platform::Gyroscope::SetUserAcceleration({0, 0, 3});
  struct Case {
    EGyroInputType type;
    platform::Vector3 input;  // the reading x factor 0.1
  };
  const Case cases[] = {{EGyroInputType::RotateRate, {0.1f, 0, 0}},
                        {EGyroInputType::RotateRateUniased, {0, 0.2f, 0}},
                        {EGyroInputType::UserAcceleration, {0, 0, 0.3f}}};
  for (const Case& c : cases) {
    LauncherCameraGyro* g = MakeCamera(true);
    g->SetGyroInputType(c.type);
    platform::Engine::Step(1.0f / 60);
    EXPECT_FLOAT_EQ(g->GyroInput().x, c.input.x) << static_cast<int>(c.type);
    EXPECT_FLOAT_EQ(g->GyroInput().y, c.input.y) << static_cast<int>(c.type);
    EXPECT_FLOAT_EQ(g->GyroInput().z, c.input.z) << static_cast<int>(c.type);
    // Otherwise the next case would run with the cameras of the earlier cases still in the scene.
    platform::Engine::DestroyImmediate(&g->gameObject());
  }

  platform::LogCapture logs;
  LauncherCameraGyro* g = MakeCamera(true);
  // A value that none of the readings could give, so an input that was overwritten or cleared is
  // noticed.
  g->SetGyroInput({4, 4, 4});
  g->SetGyroInputType(static_cast<EGyroInputType>(7));
  // Called directly: an engine step would run the rest of the frame as well. The unknown type 7 is
  // reported by its number.
  g->UpdateGyro();
  EXPECT_TRUE(logs.Contains(platform::LogType::Error, "GyroInputTypeNot defined: 7"));
  EXPECT_EQ(g->GyroInput(), (platform::Vector3{4, 4, 4})) << "an unknown type keeps the input";
}

TEST_F(CameraGyroTest, OvershootHoldsThenReleases) {
  LauncherCameraGyro* g = MakeCamera(true);
  g->m_gyro_factor = 1;
  // dx = 0.2 per frame; the limit is 1: frames 1-5 reach it, frame 6 overshoots by 0.2.
  for (int i = 0; i < 6; ++i) {
    // Input and update are driven by hand without an engine step, so no sensor reading replaces
    // the value in between.
    g->SetGyroInput({1, 0, 0});
    g->UpdateCamera();
  }
  EXPECT_FLOAT_EQ(g->CurEuler().x, 1.0f);
  EXPECT_NEAR(g->m_gyro_Overmax_x, 0.2f, 1e-5);
  // Moving back first pays off the overshoot: the camera holds for one frame.
  g->SetGyroInput({-1, 0, 0});
  // The step of -0.2 is used up by the stored overshoot of 0.2, so the angle stays at 1. The next
  // -0.2 finds nothing left to pay off and moves the angle below the limit.
  g->UpdateCamera();
  EXPECT_FLOAT_EQ(g->CurEuler().x, 1.0f);
  g->SetGyroInput({-1, 0, 0});
  g->UpdateCamera();
  EXPECT_LT(g->CurEuler().x, 1.0f);
  EXPECT_LE(g->m_gyro_Overmax_x, 0.0f);
}

// The component is added by hand instead of through MakeCamera, because AdaptiveGame must be set
// before the step in which the component starts.
TEST_F(CameraGyroTest, AdaptiveGameScalesByAspect) {
  platform::GRoot::inst().SetSize(1920, 1080);
  auto* game = platform::SceneObject::Create("Game");
  auto* cam = platform::SceneObject::Create("Camera");
  auto* g = cam->AddComponent<LauncherCameraGyro>();
  g->AdaptiveGame = game;
  platform::Engine::Step(1.0f / 60);
  // A 1920 by 1080 root gives a scale of 120. The x scale is allowed a small rounding error, while
  // z is compared exactly.
  EXPECT_NEAR(game->transform().localScale().x, 120.0f, 1e-3);
  EXPECT_EQ(game->transform().localScale().z, 120.0f);
  // The scaling does not depend on the sensor: it was applied although the gyroscope is not
  // available here.
  EXPECT_FALSE(g->isCanUse);
}

}  // namespace
