#include "launcher/login/launcher_camera_gyro.h"

#include <gtest/gtest.h>

#include "platform/device.h"
#include "platform/engine.h"
#include "platform/scene_object.h"
#include "platform/ui_root.h"

namespace {

class CameraGyroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Engine::Reset();
    platform::Device::Reset();
  }
  void TearDown() override {
    platform::ResetUIToolkit();
    platform::Device::Reset();
    platform::Engine::Reset();
  }
  LauncherCameraGyro* MakeCamera(bool gyro) {
    auto info = platform::Device::Get();
    info.supportsGyroscope = gyro;
    platform::Device::Set(info);
    auto* cam = platform::SceneObject::Create("Camera");
    cam->transform().SetPosition({5, 5, -10});
    auto* g = cam->AddComponent<LauncherCameraGyro>();
    platform::Engine::Step(1.0f / 60);  // start
    return g;
  }
};

TEST_F(CameraGyroTest, ClampAroundTheStartByTheLimitsMagnitude) {
  EXPECT_EQ(LauncherCameraGyro::ClampFloat(3, 1, -1), 2);
  EXPECT_EQ(LauncherCameraGyro::ClampFloat(-3, 1, 1), 0);
  EXPECT_EQ(LauncherCameraGyro::ClampFloat(1.5f, 1, 1), 1.5f);
}

TEST_F(CameraGyroTest, StillWithoutGyroscopeOrWhileTheAnimationPlays) {
  LauncherCameraGyro* noGyro = MakeCamera(false);
  EXPECT_FALSE(noGyro->isCanUse);
  noGyro->SetGyroInput({10, 10, 0});
  platform::Engine::StepFrames(5);
  EXPECT_EQ(noGyro->transform().position().x, 5);

  LauncherCameraGyro* g = MakeCamera(true);
  EXPECT_TRUE(g->isCanUse);
  EXPECT_FLOAT_EQ(g->gyroUpdateInterval, 0.1f / 30);
  g->animationPlaying = true;
  g->SetGyroInput({10, 10, 0});
  platform::Engine::StepFrames(5);
  EXPECT_EQ(g->transform().position().y, 5);
  g->animationPlaying = false;
  platform::Engine::Step(1.0f / 60);  // input x factor 0.1 = 1, moved by 0.2
  EXPECT_FLOAT_EQ(g->CurPosion().y, 5.2f);
  EXPECT_FLOAT_EQ(g->CurEuler().x, 0.2f);
}

TEST_F(CameraGyroTest, OvershootHoldsThenReleases) {
  LauncherCameraGyro* g = MakeCamera(true);
  g->m_gyro_factor = 1;
  // dx = 0.2 per frame; the limit is 1: frames 1-5 reach it, frame 6 overshoots by 0.2.
  for (int i = 0; i < 6; ++i) {
    g->SetGyroInput({1, 0, 0});
    g->UpdateCamera();
  }
  EXPECT_FLOAT_EQ(g->CurEuler().x, 1.0f);
  EXPECT_NEAR(g->m_gyro_Overmax_x, 0.2f, 1e-5);
  // Moving back first pays off the overshoot: the camera holds for one frame.
  g->SetGyroInput({-1, 0, 0});
  g->UpdateCamera();
  EXPECT_FLOAT_EQ(g->CurEuler().x, 1.0f);
  g->SetGyroInput({-1, 0, 0});
  g->UpdateCamera();
  EXPECT_LT(g->CurEuler().x, 1.0f);
  EXPECT_LE(g->m_gyro_Overmax_x, 0.0f);
}

TEST_F(CameraGyroTest, AdaptiveGameScalesByAspect) {
  platform::GRoot::inst().SetSize(1920, 1080);
  auto* game = platform::SceneObject::Create("Game");
  auto* cam = platform::SceneObject::Create("Camera");
  auto* g = cam->AddComponent<LauncherCameraGyro>();
  g->AdaptiveGame = game;
  platform::Engine::Step(1.0f / 60);
  EXPECT_NEAR(game->transform().localScale().x, 120.0f, 1e-3);
  EXPECT_EQ(game->transform().localScale().z, 120.0f);
  EXPECT_FALSE(g->isCanUse);
}

}  // namespace
