/*
 * Turns gyroscope readings into small camera rotations and shifts, held near the placement
 * recorded in Start. Each frame Update reads the sensor through UpdateGyro, scales the reading and
 * passes it on in m_gyro_input to UpdateCamera, which moves m_cur_euler and m_cur_posion and
 * writes them to the transform. With AdaptiveGame set, Start only scales that object and Update
 * does nothing.
 */
#include "launcher/login/launcher_camera_gyro.h"

#include <algorithm>
#include <cmath>

#include "platform/assets/animation.h"
#include "platform/app/app.h"
#include "platform/app/gyroscope.h"
#include "platform/base/log.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/transform.h"
#include "platform/ui/ui_root.h"

float LauncherCameraGyro::ClampFloat(float p_float, float p_init, float p_offset) {
  // std::clamp needs its lower bound not above the upper one, so a negative offset is made
  // positive first.
  const float o = std::fabs(p_offset);
  return std::clamp(p_float, p_init - o, p_init + o);
}

ScreenRect LauncherCameraGyro::GetRect(float p_x_percent, float p_y_percent, float p_w,
                                       float p_h) const {
  // The arguments are fractions of the screen, not percentages: 0.5 on a 1920 wide screen gives
  // 960.
  const float w = static_cast<float>(platform::App::screenWidth());
  const float h = static_cast<float>(platform::App::screenHeight());
  return {w * p_x_percent, h * p_y_percent, w * p_w, h * p_h};
}

void LauncherCameraGyro::Start() {
  if (platform::SceneObject* game = AdaptiveGame.Get()) {
    adaptive_ = true;
    const auto& root = platform::GRoot::inst();
    // A 16:9 root gives 120 and wider ones more: 2400 x 1080 gives about 150. A root without
    // height falls back to 120.
    const float s = root.height() > 0 ? root.width() / root.height() * 120.0f / 1.7777778f : 120.0f;
    game->transform().SetLocalScale({s, s, 120});
    return;
  }
  isCanUse = platform::Gyroscope::supported();
  if (isCanUse) platform::Gyroscope::SetEnabled(true);
  // These starting values stay the centre of the limits in UpdateCamera.
  m_cur_euler = m_camera_init_euler = transform().localEulerAngles();
  m_cur_posion = m_camera_init_posion = transform().position();
  ani = platform::Handle<platform::Animation>(GetComponent<platform::Animation>());
  if (isCanUse) platform::Gyroscope::SetUpdateInterval(0.1f / m_upate_rate);
}

void LauncherCameraGyro::Update() {
  if (adaptive_ || !isCanUse) return;
  if (const platform::Animation* a = ani.Get(); a && a->isPlaying()) return;
  // This must come before the scaling: it replaces last frame's scaled input, so the factor does
  // not build up.
  UpdateGyro();
  m_gyro_input = {m_gyro_input.x * m_gyro_factor, m_gyro_input.y * m_gyro_factor,
                  m_gyro_input.z * m_gyro_factor};
  UpdateCamera();
}

void LauncherCameraGyro::UpdateGyro() {
  switch (m_gyro_input_type) {
    case EGyroInputType::RotateRate:
      m_gyro_input = platform::Gyroscope::rotationRate();
      return;
    case EGyroInputType::RotateRateUniased:
      m_gyro_input = platform::Gyroscope::rotationRateUnbiased();
      return;
    case EGyroInputType::UserAcceleration:
      m_gyro_input = platform::Gyroscope::userAcceleration();
      return;
  }
  platform::EngineLog::Error("GyroInputTypeNot defined: " +
                             std::to_string(static_cast<int>(m_gyro_input_type)));
}

void LauncherCameraGyro::UpdateCamera() {
  const float dx = 0.2f * m_gyro_input.x;
  const float dy = 0.2f * m_gyro_input.y;
  const platform::Vector3 prevEuler = m_cur_euler;
  const platform::Vector3 prevPos = m_cur_posion;

  // Unclamped: the horizontal input moves the camera vertically, and the reverse.
  m_cur_euler = {prevEuler.x + dx, prevEuler.y + dy, prevEuler.z};
  m_cur_posion = {prevPos.x + dy, prevPos.y + dx, prevPos.z};

  const float ex = ClampFloat(m_cur_euler.x, m_camera_init_euler.x, m_gyro_max_x);
  const float ey = ClampFloat(m_cur_euler.y, m_camera_init_euler.y, m_gyro_max_y);
  const float px = ClampFloat(m_cur_posion.x, m_camera_init_posion.x, m_gyro_max_x);
  const float py = ClampFloat(m_cur_posion.y, m_camera_init_posion.y, m_gyro_max_y);

  // m_gyro_Overmax_x collects what was cut off at the limit, and later movement within it pays
  // that back. With limit 1, 0.95 and a step of 0.1 give 1.05, so 0.05 is stored.
  if (ex != m_cur_euler.x) m_gyro_Overmax_x += std::fabs(m_cur_euler.x - ex);
  else if (m_gyro_Overmax_x > 0) m_gyro_Overmax_x -= std::fabs(dx);
  if (ey != m_cur_euler.y) m_gyro_Overmax_y += std::fabs(m_cur_euler.y - ey);
  else if (m_gyro_Overmax_y > 0) m_gyro_Overmax_y -= std::fabs(dy);

  float outEx, outEy, outPx, outPy;
  // While a debt remains, rotation x and position y both hold their previous values, since both
  // are driven by dx.
  if (m_gyro_Overmax_x > 0) {
    outEx = prevEuler.x;
    outPy = prevPos.y;
  } else {
    outEx = ex;
    outPy = py;
    if (m_gyro_Overmax_x < 0) {
      // The step that ends the debt usually overshoots zero; the remainder is added in the
      // direction of the step.
      const float excess = std::fabs(m_gyro_Overmax_x);
      if (dx > 0) { outEx += excess; outPy += excess; }
      else if (dx < 0) { outEx -= excess; outPy -= excess; }
      m_gyro_Overmax_x = 0;
    }
  }
  if (m_gyro_Overmax_y > 0) {
    outEy = prevEuler.y;
    outPx = prevPos.x;
  } else {
    outEy = ey;
    outPx = px;
    if (m_gyro_Overmax_y < 0) {
      const float excess = std::fabs(m_gyro_Overmax_y);
      if (dy > 0) { outEy += excess; outPx += excess; }
      else if (dy < 0) { outEy -= excess; outPx -= excess; }
      m_gyro_Overmax_y = 0;
    }
  }
  m_cur_euler = {outEx, outEy, 0};
  m_cur_posion = {outPx, outPy, prevPos.z};
  transform().SetLocalEulerAngles(m_cur_euler);
  transform().SetPosition(m_cur_posion);
}
