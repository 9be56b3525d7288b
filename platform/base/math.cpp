/*
 * Carries out the vector and quaternion operations that need more than a line of arithmetic.
 * Angles are degrees at the interface and become radians only around the trigonometric calls.
 * Divisions by a length are preceded by a test for nearly zero, which answers a fixed fallback
 * such as zero or identity. The rotation builders share AngleAxis, and the vector Slerp turns its
 * direction through it as well.
 */
#include "platform/base/math.h"

#include <algorithm>

namespace platform {
namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;

// fmod keeps the sign, so -90 stays -90 and becomes 270. The last test is for tiny negatives:
// -1e-6 + 360 rounds to exactly 360 in float and must read as 0.
float Wrap360(float deg) {
  float r = std::fmod(deg, 360.0f);
  if (r < 0) r += 360.0f;
  if (r >= 360.0f) r -= 360.0f;
  return r;
}
}  // namespace

Vector3 Vector3::normalized() const {
  const float m = magnitude();
  if (m > 1e-5f) return *this / m;
  return zero();
}

Vector3 Vector3::Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 Vector3::Lerp(const Vector3& a, const Vector3& b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

float Vector3::Angle(const Vector3& from, const Vector3& to) {
  const float denom = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
  if (denom < 1e-15f) return 0;
  // Rounding can push the quotient just past 1, where acos would answer NaN.
  const float d = std::clamp(Dot(from, to) / denom, -1.0f, 1.0f);
  return std::acos(d) * kRadToDeg;
}

Vector3 Vector3::Project(const Vector3& v, const Vector3& n) {
  const float sq = n.sqrMagnitude();
  if (sq < 1e-15f) return zero();
  // Dividing by the squared length means n need not be a unit vector: v (3, 4, 0) on n (2, 0, 0)
  // gives 6 / 4 = 1.5, hence (3, 0, 0).
  return n * (Dot(v, n) / sq);
}

void Vector3::OrthoNormalize(Vector3& normal, Vector3& tangent) {
  normal = normal.normalized();
  if (normal.sqrMagnitude() == 0) normal = Vector3::forward();
  // Runs after the normal is made unit. Taking away the part along the normal leaves the
  // perpendicular rest: normal (0, 0, 1) and tangent (1, 0, 1) give (1, 0, 0).
  tangent = (tangent - Project(tangent, normal)).normalized();
  if (tangent.sqrMagnitude() == 0) {
    // Parallel or zero: any perpendicular serves.
    tangent = Cross(std::fabs(normal.y) < 0.9f ? Vector3::up() : Vector3::right(), normal)
                  .normalized();
  }
}

Vector3 Vector3::Slerp(const Vector3& a, const Vector3& b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  const float la = a.magnitude(), lb = b.magnitude();
  if (la < 1e-5f || lb < 1e-5f) return Lerp(a, b, t);
  const Vector3 na = a / la, nb = b / lb;
  const float d = std::clamp(Dot(na, nb), -1.0f, 1.0f);
  // The cross product of nearly parallel directions is too short to give a dependable axis, and a
  // straight line is very close to the arc here.
  if (d > 0.9999f) return Lerp(a, b, t);
  Vector3 axis = Cross(na, nb);
  if (axis.sqrMagnitude() < 1e-10f) {
    // Crossing with up fails when na itself points nearly up or down, so right takes over from 0.9
    // on.
    axis = Cross(std::fabs(na.y) < 0.9f ? Vector3::up() : Vector3::right(), na);
  }
  // From (1, 0, 0) to (0, 3, 0) at t 0.5 this is 45 degrees about z, and the length becomes 2,
  // giving about (1.41, 1.41, 0).
  const float angle = std::acos(d) * kRadToDeg * t;
  return (Quaternion::AngleAxis(angle, axis) * na) * (la + (lb - la) * t);
}

Quaternion Quaternion::FromToRotation(const Vector3& fromIn, const Vector3& toIn) {
  const Vector3 from = fromIn.normalized();
  const Vector3 to = toIn.normalized();
  if (from.sqrMagnitude() == 0 || to.sqrMagnitude() == 0) return identity();
  const float d = Vector3::Dot(from, to);
  // Here both the cross product and 1 + d approach zero, so the general formula below would have
  // nothing to normalise.
  if (d < -0.999999f) {
    // Opposite: half a turn about any perpendicular axis.
    Vector3 axis = Vector3::Cross(Vector3::right(), from);
    // When from lies along x, its cross product with right vanishes.
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), from);
    return AngleAxis(180.0f, axis);
  }
  const Vector3 c = Vector3::Cross(from, to);
  // The cross product has length sin and d is cos of the full angle; normalising (sin, 1 + cos)
  // yields the half-angle pair without trigonometry. Right to up gives (0, 0, 1, 1), then about
  // (0, 0, 0.707, 0.707).
  return Quaternion{c.x, c.y, c.z, 1.0f + d}.normalized();
}

Quaternion Quaternion::AngleAxis(float deg, const Vector3& axis) {
  const Vector3 n = axis.normalized();
  if (n.sqrMagnitude() == 0) return identity();
  // A quaternion stores half the angle: 90 degrees about y is about (0, 0.707, 0, 0.707).
  const float half = deg * kDegToRad * 0.5f;
  const float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
  const Quaternion qx = AngleAxis(xDeg, Vector3::right());
  const Quaternion qy = AngleAxis(yDeg, Vector3::up());
  const Quaternion qz = AngleAxis(zDeg, Vector3::forward());
  return qy * qx * qz;
}

// The product applies o first and then this rotation, so the order of the operands matters.
Quaternion Quaternion::operator*(const Quaternion& o) const {
  return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
          w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
}

Vector3 Quaternion::operator*(const Vector3& v) const {
  // v' = v + 2w(q x v) + 2 q x (q x v)
  const Vector3 q{x, y, z};
  // This shortcut holds for unit quaternions only; another length would not give a pure rotation.
  const Vector3 t = Vector3::Cross(q, v) * 2.0f;
  return v + t * w + Vector3::Cross(q, t);
}

Quaternion Quaternion::Inverse(const Quaternion& q) {
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (n <= 0) return identity();
  // Dividing the conjugate by the squared length makes this a true inverse for quaternions that
  // are not unit length too.
  return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

float Quaternion::Dot(const Quaternion& a, const Quaternion& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
  // q and -q are the same rotation, hence the absolute value. The cutoff below makes angles under
  // about 0.16 degrees read as exactly 0, hiding rounding noise.
  const float d = std::min(std::fabs(Dot(a, b)), 1.0f);
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRadToDeg;
}

Quaternion Quaternion::normalized() const {
  const float n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n < 1e-12f) return identity();
  return {x / n, y / n, z / n, w / n};
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& bIn, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  Quaternion b = bIn;
  float cosom = Dot(a, b);
  // Negating b keeps its rotation but selects the shorter of the two arcs.
  if (cosom < 0) {
    cosom = -cosom;
    b = {-b.x, -b.y, -b.z, -b.w};
  }
  float s0, s1;
  // sinom nears zero for close rotations, so plain linear weights replace the division; the final
  // normalisation restores unit length.
  if (cosom > 0.9995f) {
    s0 = 1 - t;
    s1 = t;
  } else {
    const float omega = std::acos(cosom);
    const float sinom = std::sin(omega);
    s0 = std::sin((1 - t) * omega) / sinom;
    s1 = std::sin(t * omega) / sinom;
  }
  return Quaternion{a.x * s0 + b.x * s1, a.y * s0 + b.y * s1, a.z * s0 + b.z * s1,
                    a.w * s0 + b.w * s1}
      .normalized();
}

Vector3 Quaternion::eulerAngles() const {
  const Quaternion q = normalized();
  // Rotation matrix entries needed for R = Ry * Rx * Rz.
  const float r00 = 1 - 2 * (q.y * q.y + q.z * q.z);
  const float r02 = 2 * (q.x * q.z + q.y * q.w);
  const float r10 = 2 * (q.x * q.y + q.z * q.w);
  const float r11 = 1 - 2 * (q.x * q.x + q.z * q.z);
  const float r12 = 2 * (q.y * q.z - q.x * q.w);
  const float r20 = 2 * (q.x * q.z - q.y * q.w);
  const float r22 = 1 - 2 * (q.x * q.x + q.y * q.y);
  // In this rotation order r12 is -sin(x). The clamp keeps rounding from taking asin out of its
  // domain.
  const float sx = std::clamp(-r12, -1.0f, 1.0f);
  float ex, ey, ez;
  ex = std::asin(sx);
  // The entries read here all carry a factor cos(x), which vanishes near 90 degrees and would
  // leave atan2 with noise.
  if (std::fabs(sx) < 0.99999f) {
    ey = std::atan2(r02, r22);
    ez = std::atan2(r10, r11);
  } else {
    // Looking straight up or down: z folds into y.
    ey = std::atan2(-r20, r00);
    ez = 0;
  }
  return {Wrap360(ex * kRadToDeg), Wrap360(ey * kRadToDeg), Wrap360(ez * kRadToDeg)};
}

Quaternion Quaternion::LookRotation(const Vector3& forwardIn, const Vector3& upIn) {
  const Vector3 f = forwardIn.normalized();
  if (f.sqrMagnitude() == 0) return identity();
  Vector3 r = Vector3::Cross(upIn, f).normalized();
  if (r.sqrMagnitude() == 0) {
    // Up parallel to forward: pick any perpendicular right.
    r = Vector3::Cross(std::fabs(f.y) < 0.9f ? Vector3::up() : Vector3::right(), f).normalized();
  }
  // Already unit length, as f and r are unit vectors at right angles.
  const Vector3 u = Vector3::Cross(f, r);
  // Columns: r, u, f.
  const float m00 = r.x, m01 = u.x, m02 = f.x;
  const float m10 = r.y, m11 = u.y, m12 = f.y;
  const float m20 = r.z, m21 = u.z, m22 = f.z;
  const float trace = m00 + m11 + m22;
  Quaternion q;
  // Each branch divides by four times a component known not to be small, which keeps the division
  // stable. Looking along (0, 0, -1) gives diagonal -1, 1, -1 and trace -1, so the y branch runs
  // with s = 4 and answers (0, 1, 0, 0).
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.normalized();
}

}  // namespace platform
