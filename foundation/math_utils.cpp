/*
 * Derives a ground heading from the arctangent of an offset ratio, and evaluates Bezier curves one
 * axis at a time with weights that sum to 1. The constructor used sets the type by which Calculate
 * selects its formula.
 */
#include "foundation/math_utils.h"

#include <cmath>

namespace Core {

float MathUtils::GetAngle(const platform::Vector3& a, const platform::Vector3& b) {
  const float dx = b.x - a.x;
  const float dz = b.z - a.z;
  // The axis cases return early: a dz of 0 would divide by zero, and straight back would come out
  // as zero instead of 180.
  if (dx == 0 && dz == 0) return 0;
  if (dx > 0 && dz == 0) return 90;
  if (dx == 0 && dz < 0) return 180;
  if (dx < 0 && dz == 0) return -90;
  const float ratio = dx / dz;
  const float deg = std::atan(ratio) * 57.29578f;
  // The arctangent spans only -90 to 90, so a negative dz needs a half turn: dx 1, dz -1 gives -45
  // + 180 = 135.
  if (dx > 0 && dz < 0) return deg + 180;
  if (dx < 0 && dz < 0) return deg + -180;
  return deg;
}

Bezier::Bezier(const platform::Vector3& v0, const platform::Vector3& v1, const platform::Vector3& v2)
    : m_bezierType(BezierType::Bezier2), m_v0(v0), m_v1(v1), m_v2(v2), m_v3() {}

Bezier::Bezier(const platform::Vector3& v0, const platform::Vector3& v1, const platform::Vector3& v2,
               const platform::Vector3& v3)
    : m_bezierType(BezierType::Bezier3), m_v0(v0), m_v1(v1), m_v2(v2), m_v3(v3) {}

namespace {

// At t = 0.5 the weights are 0.25, 0.5 and 0.25.
float Quadratic(float u, float t, float p0, float p1, float p2) {
  const float uu = u * u;
  const float ut2 = 2 * u * t;
  const float tt = t * t;
  return uu * p0 + ut2 * p1 + tt * p2;
}

float Cubic(float u, float t, float p0, float p1, float p2, float p3) {
  const float uuu = u * u * u;
  const float uut3 = 3 * u * u * t;
  const float utt3 = 3 * u * t * t;
  const float ttt = t * t * t;
  return uuu * p0 + uut3 * p1 + utt3 * p2 + ttt * p3;
}

}  // namespace

platform::Vector3 Bezier::Calculate(float ratio) const {
  const float t = ratio;
  const float u = 1 - t;
  if (m_bezierType == BezierType::Bezier2) {
    return {Quadratic(u, t, m_v0.x, m_v1.x, m_v2.x), Quadratic(u, t, m_v0.y, m_v1.y, m_v2.y),
            Quadratic(u, t, m_v0.z, m_v1.z, m_v2.z)};
  }
  return {Cubic(u, t, m_v0.x, m_v1.x, m_v2.x, m_v3.x), Cubic(u, t, m_v0.y, m_v1.y, m_v2.y, m_v3.y),
          Cubic(u, t, m_v0.z, m_v1.z, m_v2.z, m_v3.z)};
}

}  // namespace Core
