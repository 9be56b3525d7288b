// Ground-plane headings and Bezier curves, in single precision step by step.
// Thread-safety: pure functions and plain values.
#pragma once

#include "platform/base/math.h"

namespace Core {

class MathUtils {
 public:
  MathUtils() = delete;
  // The heading in degrees from a to b on the ground plane, from +z toward +x, in (-180, 180];
  // the y components are ignored.
  static float GetAngle(const platform::Vector3& a, const platform::Vector3& b);
};

enum class BezierType : int { Bezier2 = 0, Bezier3 = 1 };

class Bezier {
 public:
  // A quadratic curve.
  Bezier(const platform::Vector3& v0, const platform::Vector3& v1, const platform::Vector3& v2);
  // A cubic curve.
  Bezier(const platform::Vector3& v0, const platform::Vector3& v1, const platform::Vector3& v2,
         const platform::Vector3& v3);

  // The point at ratio (not clamped).
  platform::Vector3 Calculate(float ratio) const;

  BezierType m_bezierType;
  platform::Vector3 m_v0, m_v1, m_v2, m_v3;
};

}  // namespace Core
