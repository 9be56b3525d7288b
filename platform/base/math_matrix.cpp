/*
 * Builds, multiplies and inverts 4x4 matrices and keeps axis-aligned boxes. Several builders write
 * only the entries that differ from zero, so they depend on a new Matrix4x4 starting out all zero.
 * The determinant and the inverse share one cofactor routine that works in double and narrows at
 * the end. Boxes are stored as center and half-size; growing one goes through its corners and
 * SetMinMax, while transforming one works on center and half-size directly.
 */
#include "platform/base/math_matrix.h"

#include <algorithm>
#include <cmath>

namespace platform {

Matrix4x4 Matrix4x4::identity() {
  Matrix4x4 r;
  // Diagonal elements lie 5 apart, since index col * 4 + row is 5 * row when the two are equal.
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
  return r;
}

// The offset sits in the last column, so it is multiplied by w: points with w 1 move, directions
// with w 0 do not.
Matrix4x4 Matrix4x4::Translate(const Vector3& t) {
  Matrix4x4 r = identity();
  r(0, 3) = t.x;
  r(1, 3) = t.y;
  r(2, 3) = t.z;
  return r;
}

// Expects a unit quaternion; another length would mix scaling or skew into the result. For 90
// degrees about y, yy and wy are both 1, so the third column becomes (1, 0, 0) and forward turns
// to right.
Matrix4x4 Matrix4x4::Rotate(const Quaternion& q) {
  const float x2 = q.x * 2, y2 = q.y * 2, z2 = q.z * 2;
  const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
  const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
  const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  Matrix4x4 r;
  r(0, 0) = 1 - (yy + zz);
  r(1, 0) = xy + wz;
  r(2, 0) = xz - wy;
  r(0, 1) = xy - wz;
  r(1, 1) = 1 - (xx + zz);
  r(2, 1) = yz + wx;
  r(0, 2) = xz + wy;
  r(1, 2) = yz - wx;
  r(2, 2) = 1 - (xx + yy);
  r(3, 3) = 1;
  return r;
}

Matrix4x4 Matrix4x4::Scale(const Vector3& s) {
  Matrix4x4 r;
  r(0, 0) = s.x;
  r(1, 1) = s.y;
  r(2, 2) = s.z;
  r(3, 3) = 1;
  return r;
}

// Equals Translate * Rotate * Scale without the two full products. Scaling the columns of the
// rotation makes the scale act first, along the object's own axes.
Matrix4x4 Matrix4x4::TRS(const Vector3& t, const Quaternion& q, const Vector3& s) {
  Matrix4x4 r = Rotate(q);
  for (int row = 0; row < 3; ++row) {
    r(row, 0) *= s.x;
    r(row, 1) *= s.y;
    r(row, 2) *= s.z;
  }
  r(0, 3) = t.x;
  r(1, 3) = t.y;
  r(2, 3) = t.z;
  return r;
}

// fovDeg is the vertical angle, as aspect only divides the x term. It needs a nonzero aspect and
// zNear different from zFar. With near 1 and far 3 the z row is -2 and -3: view z -1 gives -1 / 1
// = -1, and view z -3 gives 3 / 3 = 1.
Matrix4x4 Matrix4x4::Perspective(float fovDeg, float aspect, float zNear, float zFar) {
  const float cotangent = 1.0f / std::tan(fovDeg * Mathf::Deg2Rad * 0.5f);
  const float depth = zNear - zFar;
  Matrix4x4 r;
  r(0, 0) = cotangent / aspect;
  r(1, 1) = cotangent;
  r(2, 2) = (zFar + zNear) / depth;
  r(2, 3) = 2.0f * zNear * zFar / depth;
  // Makes clip w equal to -z, the distance in front of the camera; element (3, 3) has to stay 0
  // for that.
  r(3, 2) = -1.0f;
  return r;
}

// Opposite edges must differ, as each span is a divisor. For left 0 and right 800 the x scale is
// 0.0025 and the offset -1, so 0 maps to -1 and 800 to 1.
Matrix4x4 Matrix4x4::Ortho(float left, float right, float bottom, float top, float zNear,
                           float zFar) {
  Matrix4x4 r = identity();
  r(0, 0) = 2.0f / (right - left);
  r(1, 1) = 2.0f / (top - bottom);
  // Negative because view space looks down -z while clip z grows with distance.
  r(2, 2) = -2.0f / (zFar - zNear);
  r(0, 3) = -(right + left) / (right - left);
  r(1, 3) = -(top + bottom) / (top - bottom);
  r(2, 3) = -(zFar + zNear) / (zFar - zNear);
  return r;
}

Vector4 Matrix4x4::GetColumn(int c) const {
  return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2], m[c * 4 + 3]};
}

// Neighbours in a row are 4 elements apart, because storage runs down the columns.
Vector4 Matrix4x4::GetRow(int r) const { return {m[r], m[4 + r], m[8 + r], m[12 + r]}; }

void Matrix4x4::SetColumn(int c, const Vector4& v) {
  m[c * 4] = v.x;
  m[c * 4 + 1] = v.y;
  m[c * 4 + 2] = v.z;
  m[c * 4 + 3] = v.w;
}

void Matrix4x4::SetRow(int r, const Vector4& v) {
  m[r] = v.x;
  m[4 + r] = v.y;
  m[8 + r] = v.z;
  m[12 + r] = v.w;
}

// Each element is a row of this matrix times a column of o, so the product applies o to a vector
// first. Writing into a separate r lets both operands be the same matrix.
Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      r(row, c) = (*this)(row, 0) * o(0, c) + (*this)(row, 1) * o(1, c) +
                  (*this)(row, 2) * o(2, c) + (*this)(row, 3) * o(3, c);
  return r;
}

Vector4 Matrix4x4::operator*(const Vector4& v) const {
  const Matrix4x4& a = *this;
  return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z + a(0, 3) * v.w,
          a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z + a(1, 3) * v.w,
          a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z + a(2, 3) * v.w,
          a(3, 0) * v.x + a(3, 1) * v.y + a(3, 2) * v.z + a(3, 3) * v.w};
}

Vector3 Matrix4x4::MultiplyPoint(const Vector3& p) const {
  const Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
  // Dividing by w is what shrinks distant things: under Perspective a point at view z -4 has w 4,
  // so its x and y are quartered.
  const float w = 1.0f / r.w;
  return {r.x * w, r.y * w, r.z * w};
}

// Ignores the bottom row, so it agrees with MultiplyPoint only when that row is (0, 0, 0, 1), as
// for a TRS matrix.
Vector3 Matrix4x4::MultiplyPoint3x4(const Vector3& p) const {
  const Matrix4x4& a = *this;
  return {a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2) * p.z + a(0, 3),
          a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2) * p.z + a(1, 3),
          a(2, 0) * p.x + a(2, 1) * p.y + a(2, 2) * p.z + a(2, 3)};
}

// Leaves out the last column, so directions turn and scale but are not shifted.
Vector3 Matrix4x4::MultiplyVector(const Vector3& v) const {
  const Matrix4x4& a = *this;
  return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z,
          a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z,
          a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z};
}

Matrix4x4 Matrix4x4::transpose() const {
  Matrix4x4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) r(row, c) = (*this)(c, row);
  return r;
}

namespace {
// Cofactor expansion in double: the adjugate and determinant of a 4x4.
void Adjugate(const Matrix4x4& a, double inv[16], double& det) {
  // Widening before multiplying keeps precision where large products of nearly equal size cancel.
  double s[16];
  for (int i = 0; i < 16; ++i) s[i] = a.m[i];
  // From here inv receives the cofactors already transposed, in the same column-major layout as
  // the input, so dividing by det is all that inverse() has left to do.
  inv[0] = s[5] * s[10] * s[15] - s[5] * s[11] * s[14] - s[9] * s[6] * s[15] +
           s[9] * s[7] * s[14] + s[13] * s[6] * s[11] - s[13] * s[7] * s[10];
  inv[4] = -s[4] * s[10] * s[15] + s[4] * s[11] * s[14] + s[8] * s[6] * s[15] -
           s[8] * s[7] * s[14] - s[12] * s[6] * s[11] + s[12] * s[7] * s[10];
  inv[8] = s[4] * s[9] * s[15] - s[4] * s[11] * s[13] - s[8] * s[5] * s[15] +
           s[8] * s[7] * s[13] + s[12] * s[5] * s[11] - s[12] * s[7] * s[9];
  inv[12] = -s[4] * s[9] * s[14] + s[4] * s[10] * s[13] + s[8] * s[5] * s[14] -
            s[8] * s[6] * s[13] - s[12] * s[5] * s[10] + s[12] * s[6] * s[9];
  inv[1] = -s[1] * s[10] * s[15] + s[1] * s[11] * s[14] + s[9] * s[2] * s[15] -
           s[9] * s[3] * s[14] - s[13] * s[2] * s[11] + s[13] * s[3] * s[10];
  inv[5] = s[0] * s[10] * s[15] - s[0] * s[11] * s[14] - s[8] * s[2] * s[15] +
           s[8] * s[3] * s[14] + s[12] * s[2] * s[11] - s[12] * s[3] * s[10];
  inv[9] = -s[0] * s[9] * s[15] + s[0] * s[11] * s[13] + s[8] * s[1] * s[15] -
           s[8] * s[3] * s[13] - s[12] * s[1] * s[11] + s[12] * s[3] * s[9];
  inv[13] = s[0] * s[9] * s[14] - s[0] * s[10] * s[13] - s[8] * s[1] * s[14] +
            s[8] * s[2] * s[13] + s[12] * s[1] * s[10] - s[12] * s[2] * s[9];
  inv[2] = s[1] * s[6] * s[15] - s[1] * s[7] * s[14] - s[5] * s[2] * s[15] +
           s[5] * s[3] * s[14] + s[13] * s[2] * s[7] - s[13] * s[3] * s[6];
  inv[6] = -s[0] * s[6] * s[15] + s[0] * s[7] * s[14] + s[4] * s[2] * s[15] -
           s[4] * s[3] * s[14] - s[12] * s[2] * s[7] + s[12] * s[3] * s[6];
  inv[10] = s[0] * s[5] * s[15] - s[0] * s[7] * s[13] - s[4] * s[1] * s[15] +
            s[4] * s[3] * s[13] + s[12] * s[1] * s[7] - s[12] * s[3] * s[5];
  inv[14] = -s[0] * s[5] * s[14] + s[0] * s[6] * s[13] + s[4] * s[1] * s[14] -
            s[4] * s[2] * s[13] - s[12] * s[1] * s[6] + s[12] * s[2] * s[5];
  inv[3] = -s[1] * s[6] * s[11] + s[1] * s[7] * s[10] + s[5] * s[2] * s[11] -
           s[5] * s[3] * s[10] - s[9] * s[2] * s[7] + s[9] * s[3] * s[6];
  inv[7] = s[0] * s[6] * s[11] - s[0] * s[7] * s[10] - s[4] * s[2] * s[11] +
           s[4] * s[3] * s[10] + s[8] * s[2] * s[7] - s[8] * s[3] * s[6];
  inv[11] = -s[0] * s[5] * s[11] + s[0] * s[7] * s[9] + s[4] * s[1] * s[11] -
            s[4] * s[3] * s[9] - s[8] * s[1] * s[7] + s[8] * s[3] * s[5];
  inv[15] = s[0] * s[5] * s[10] - s[0] * s[6] * s[9] - s[4] * s[1] * s[10] +
            s[4] * s[2] * s[9] + s[8] * s[1] * s[6] - s[8] * s[2] * s[5];
  // Multiplies the input's first column by the matching row of the adjugate, reusing cofactors
  // already computed.
  det = s[0] * inv[0] + s[1] * inv[4] + s[2] * inv[8] + s[3] * inv[12];
}
}  // namespace

float Matrix4x4::determinant() const {
  double inv[16], det;
  Adjugate(*this, inv, det);
  return static_cast<float>(det);
}

Matrix4x4 Matrix4x4::inverse() const {
  double inv[16], det;
  Adjugate(*this, inv, det);
  // A zero matrix tells the caller there is no inverse, for instance after a scale of 0 on one
  // axis. The test is exact, so a nearly singular matrix is still inverted, with very large
  // entries.
  if (det == 0 || !std::isfinite(det)) return zero();
  Matrix4x4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = static_cast<float>(inv[i] / det);
  return r;
}

bool Matrix4x4::isFinite() const {
  return std::all_of(m.begin(), m.end(), [](float f) { return std::isfinite(f); });
}

// Expects lo at or below hi on each axis; swapped corners are not sorted and give negative
// extents. Corners 0 and 10 give extents 5 and center 5.
void Bounds::SetMinMax(const Vector3& lo, const Vector3& hi) {
  extents = (hi - lo) * 0.5f;
  center = lo + extents;
}

void Bounds::Encapsulate(const Vector3& p) {
  // Both corners are copied before SetMinMax overwrites the fields they derive from. Adding 12 to
  // a span of 0 to 10 gives 0 to 12, so center and extents both become 6.
  const Vector3 lo = min(), hi = max();
  SetMinMax({std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)},
            {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)});
}

void Bounds::Encapsulate(const Bounds& b) {
  // Two opposite corners are enough, since the remaining six only combine their coordinates.
  Encapsulate(b.center - b.extents);
  Encapsulate(b.center + b.extents);
}

bool Bounds::Contains(const Vector3& p) const {
  const Vector3 lo = min(), hi = max();
  // Points on the faces count as inside, so a box of zero size still contains its center.
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

Bounds Bounds::Transformed(const Matrix4x4& mat) const {
  const Vector3 c = mat.MultiplyPoint3x4(center);
  // Each output extent is the sum of the absolute matrix entries times the input extents.
  Vector3 e;
  // Absolute values keep a turn or mirroring from cancelling extents. Half-sizes of 1 turned 45
  // degrees about z give 0.707 + 0.707, about 1.41, in x and y. The result encloses the turned box
  // rather than fitting it, so repeated turns can make it grow.
  e.x = std::fabs(mat(0, 0)) * extents.x + std::fabs(mat(0, 1)) * extents.y +
        std::fabs(mat(0, 2)) * extents.z;
  e.y = std::fabs(mat(1, 0)) * extents.x + std::fabs(mat(1, 1)) * extents.y +
        std::fabs(mat(1, 2)) * extents.z;
  e.z = std::fabs(mat(2, 0)) * extents.x + std::fabs(mat(2, 1)) * extents.y +
        std::fabs(mat(2, 2)) * extents.z;
  Bounds r;
  r.center = c;
  r.extents = e;
  return r;
}

}  // namespace platform
