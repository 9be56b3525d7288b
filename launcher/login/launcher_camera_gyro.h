// LauncherCameraGyro: sways the login scene's camera with the device's gyroscope, within limits
// around its starting placement, or (with AdaptiveGame set) scales that object to the screen's
// aspect instead. The sway pauses while the camera's animation plays.
//
// The readings come from the engine's gyroscope (platform/app/gyroscope.h), switched on at start
// with an update interval of 0.1 / m_upate_rate seconds; "the animation plays" is the
// platform::Animation of the camera's own object (none: never).
//
// Thread-safety: main thread only. AdaptiveGame is a handle: a destroyed object is skipped.
#pragma once

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/engine_object.h"
#include "platform/base/math.h"

namespace platform {
class Animation;
class SceneObject;
}

enum class EGyroInputType { RotateRate = 0, RotateRateUniased = 1, UserAcceleration = 2 };

struct ScreenRect {
  float x, y, width, height;
};

class LauncherCameraGyro : public platform::Component {
 public:
  std::string TypeName() const override { return "LauncherCameraGyro"; }

  // p_float limited to p_init +/- |p_offset|.
  static float ClampFloat(float p_float, float p_init, float p_offset);
  ScreenRect GetRect(float p_x_percent, float p_y_percent, float p_w, float p_h) const;
  void UpdateGyro();
  void UpdateCamera();

  platform::Vector3 GyroInput() const { return m_gyro_input; }
  void SetGyroInput(const platform::Vector3& v) { m_gyro_input = v; }
  EGyroInputType GyroInputType() const { return m_gyro_input_type; }
  void SetGyroInputType(EGyroInputType t) { m_gyro_input_type = t; }
  float GyroFactor() const { return m_gyro_factor; }
  void SetGyroFactor(float f) { m_gyro_factor = f; }
  platform::Vector3 CurPosion() const { return m_cur_posion; }
  void SetCurPosion(const platform::Vector3& v) { m_cur_posion = v; }
  platform::Vector3 CurEuler() const { return m_cur_euler; }
  void SetCurEuler(const platform::Vector3& v) { m_cur_euler = v; }

  float m_gyro_max_x = 1;
  float m_gyro_max_y = 1;
  float m_gyro_max_z = 1.5f;
  float m_gyro_Overmax_x = 0;
  float m_gyro_Overmax_y = 0;
  bool isCanUse = false;
  platform::Vector3 m_editor_debug_input;
  platform::Vector3 m_gyro_input;
  platform::Vector3 m_cur_euler;
  platform::Vector3 m_cur_posion;
  float m_upate_rate = 30;
  EGyroInputType m_gyro_input_type = EGyroInputType::RotateRate;
  float m_gyro_factor = 0.1f;
  platform::Handle<platform::SceneObject> AdaptiveGame;

 protected:
  void Start() override;
  void Update() override;

 private:
  platform::Handle<platform::Animation> ani;
  platform::Vector3 m_camera_init_euler;
  platform::Vector3 m_camera_init_posion;
  bool adaptive_ = false;
};
