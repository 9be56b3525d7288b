// The engine's maths: vectors, colours, quaternions (this header), 4x4 matrices and boxes
// (platform/base/math_matrix.h). One set of conventions holds for all of it:
//   - left-handed space: x right, y up, z forward; a positive angle about an axis turns
//     clockwise when looking along the axis (y by +90 takes forward to right);
//   - angles in degrees; Euler angles apply z, then x, then y (a rotation is Y * X * Z) and read
//     back in [0, 360);
//   - matrices are column-major (element (row, col) at index col * 4 + row) and act on column
//     vectors (M * v); MultiplyPoint divides by w, MultiplyPoint3x4 does not;
//   - projections map view z to clip z in [-1, 1]; as the engine's camera matrices, view space
//     looks down -z (view z = -near gives clip -1, -far gives +1);
//   - Lerp and Slerp clamp t to [0, 1]; Mathf::Sign(0) is 1;
//   - Normalize answers the zero vector for a vector shorter than 1e-5; Angle of a zero vector
//     is 0; nothing here answers NaN for finite input.
// All single precision, step by step. Plain values: thread-safe as values are; nothing fails.
#pragma once

#include <cmath>

namespace platform {

struct Mathf {
  static constexpr float PI = 3.14159265358979323846f;
  static constexpr float Deg2Rad = PI / 180.0f;
  static constexpr float Rad2Deg = 180.0f / PI;
  // 1 for 0 and positive values, -1 for negative ones.
  static constexpr float Sign(float f) { return f >= 0 ? 1.0f : -1.0f; }
  static constexpr float Clamp01(float t) { return t < 0 ? 0.0f : (t > 1 ? 1.0f : t); }
  static constexpr float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
  static constexpr float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
  // True for finite values only.
  static bool IsFinite(float f) { return std::isfinite(f); }
};

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  constexpr Vector4() = default;
  constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr bool operator==(const Vector4& o) const {
    return x == o.x && y == o.y && z == o.z && w == o.w;
  }
};

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr bool operator==(const Color& o) const {
    return r == o.r && g == o.g && b == o.b && a == o.a;
  }
};

struct Vector3 {
  float x = 0, y = 0, z = 0;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  static constexpr Vector3 zero() { return {0, 0, 0}; }
  static constexpr Vector3 one() { return {1, 1, 1}; }
  static constexpr Vector3 up() { return {0, 1, 0}; }
  static constexpr Vector3 right() { return {1, 0, 0}; }
  static constexpr Vector3 forward() { return {0, 0, 1}; }

  constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
  Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
  Vector3& operator*=(float s) { return *this = *this * s; }
  constexpr bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const Vector3& o) const { return !(*this == o); }
  bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

  float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  float sqrMagnitude() const { return x * x + y * y + z * z; }
  // Zero for vectors shorter than 1e-5.
  Vector3 normalized() const;

  static float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static Vector3 Cross(const Vector3& a, const Vector3& b);
  static float Distance(const Vector3& a, const Vector3& b) { return (a - b).magnitude(); }
  static Vector3 Lerp(const Vector3& a, const Vector3& b, float t);  // t clamped to [0, 1]
  // Turns a toward b by t of the angle between them while the length goes linearly; t clamped.
  // A zero vector, or two parallel ones, interpolate linearly; opposite ones turn about some
  // perpendicular axis.
  static Vector3 Slerp(const Vector3& a, const Vector3& b, float t);
  static Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static Vector3 Normalize(const Vector3& v) { return v.normalized(); }
  // Unsigned angle in degrees, 0 when either vector is (nearly) zero.
  static float Angle(const Vector3& from, const Vector3& to);
  // v's part along `onNormal` (zero for a (nearly) zero normal), and the rest.
  static Vector3 Project(const Vector3& v, const Vector3& onNormal);
  static Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) {
    return v - Project(v, planeNormal);
  }
  // Normalises `normal`, then makes `tangent` normalised and perpendicular to it (a tangent
  // parallel to the normal, or zero, becomes some perpendicular unit vector).
  static void OrthoNormalize(Vector3& normal, Vector3& tangent);
};

inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
  static Quaternion Euler(float xDeg, float yDeg, float zDeg);
  static Quaternion Euler(const Vector3& deg) { return Euler(deg.x, deg.y, deg.z); }
  static Quaternion AngleAxis(float deg, const Vector3& axis);
  // Rotation whose forward is `forward` and whose up is as close to `up` as possible; identity
  // for a zero forward.
  static Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3::up());
  static Quaternion Inverse(const Quaternion& q);
  static float Dot(const Quaternion& a, const Quaternion& b);
  // Angle in degrees between two rotations.
  static float Angle(const Quaternion& a, const Quaternion& b);
  static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);  // t clamped
  // The shortest rotation taking direction `from` to direction `to` (identity for a zero one).
  static Quaternion FromToRotation(const Vector3& from, const Vector3& to);

  // Euler angles in [0, 360), in the order above.
  Vector3 eulerAngles() const;
  Quaternion normalized() const;

  Quaternion operator*(const Quaternion& o) const;
  Vector3 operator*(const Vector3& v) const;  // rotates v
  constexpr bool operator==(const Quaternion& o) const {
    return x == o.x && y == o.y && z == o.z && w == o.w;
  }
  bool isFinite() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
  }
};

}  // namespace platform
