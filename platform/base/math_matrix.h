// 4x4 matrices and axis-aligned boxes of the engine's maths, with the conventions written at the
// top of platform/base/math.h: column-major storage, column vectors, left-handed space,
// MultiplyPoint dividing by w, projections to clip z in [-1, 1].
//
// Plain values: thread-safe as values are. Nothing here fails: the inverse of a singular (or
// non-finite) matrix is the zero matrix, as the engine answers.
#pragma once

#include <array>

#include "platform/base/math.h"

namespace platform {

struct Matrix4x4 {
  // Element (row, col) at index col * 4 + row.
  std::array<float, 16> m{};

  static Matrix4x4 zero() { return {}; }
  static Matrix4x4 identity();
  static Matrix4x4 Translate(const Vector3& t);
  static Matrix4x4 Rotate(const Quaternion& q);
  static Matrix4x4 Scale(const Vector3& s);
  // Translation * rotation * scale.
  static Matrix4x4 TRS(const Vector3& t, const Quaternion& q, const Vector3& s);
  // Perspective projection: vertical field of view in degrees; view z in [-near, -far] maps to
  // clip z / w in [-1, 1].
  static Matrix4x4 Perspective(float fovDeg, float aspect, float zNear, float zFar);
  static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear,
                         float zFar);

  float operator()(int row, int col) const { return m[col * 4 + row]; }
  float& operator()(int row, int col) { return m[col * 4 + row]; }
  float operator[](int index) const { return m[index]; }
  float& operator[](int index) { return m[index]; }

  Vector4 GetColumn(int col) const;
  Vector4 GetRow(int row) const;
  void SetColumn(int col, const Vector4& v);
  void SetRow(int row, const Vector4& v);

  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector4 operator*(const Vector4& v) const;
  bool operator==(const Matrix4x4& o) const { return m == o.m; }

  // Full projective transform of a point: (M * (p, 1)).xyz / w.
  Vector3 MultiplyPoint(const Vector3& p) const;
  // Affine transform of a point: rows 0 to 2 of M times (p, 1).
  Vector3 MultiplyPoint3x4(const Vector3& p) const;
  // The upper 3x3 part times v (no translation).
  Vector3 MultiplyVector(const Vector3& v) const;

  Matrix4x4 inverse() const;
  Matrix4x4 transpose() const;
  float determinant() const;
  bool isIdentity() const { return *this == identity(); }
  bool isFinite() const;
};

struct Bounds {
  Vector3 center;
  Vector3 extents;  // half the size

  constexpr Bounds() = default;
  Bounds(const Vector3& c, const Vector3& size) : center(c), extents(size * 0.5f) {}

  Vector3 size() const { return extents * 2.0f; }
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  void SetMinMax(const Vector3& lo, const Vector3& hi);
  // Grows to contain the point, or the box (whose centre counts even when its size is 0).
  void Encapsulate(const Vector3& p);
  void Encapsulate(const Bounds& b);
  bool Contains(const Vector3& p) const;
  // The axis-aligned box around this box's eight corners after M (affine).
  Bounds Transformed(const Matrix4x4& m) const;
  bool operator==(const Bounds& o) const { return center == o.center && extents == o.extents; }
};

}  // namespace platform
