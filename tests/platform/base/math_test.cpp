// The engine's maths conventions and the matrix, quaternion and box operations, checked over
// seeded random values with Eigen as the oracle where one exists.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>

#include "platform/base/math.h"
#include "platform/base/math_matrix.h"

namespace platform {
namespace {

// Draws repeatable vectors and rotations and feeds them to the vector, quaternion, matrix and
// bounds operations. Results are compared with Eigen, with a second way of computing the same
// value, or with a property that must hold, such as a right angle or unit length. The tests seed
// their own generators, so their draws do not depend on which other tests ran. Degenerate inputs
// that random draws would hardly hit, such as zero or parallel vectors, are written out by hand.
class Rng {
 public:
  explicit Rng(unsigned seed) : gen_(seed) {}
  float Range(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen_); }
  // Braces evaluate left to right, so x, y and z take their draws in that order.
  Vector3 Vec(float r = 10) { return {Range(-r, r), Range(-r, r), Range(-r, r)}; }
  Quaternion Rot() { return Quaternion::Euler(Range(0, 360), Range(0, 360), Range(0, 360)); }

 private:
  std::mt19937 gen_;
};

// Returning by value copies the mapped floats, so the result does not depend on the lifetime of
// the argument.
Eigen::Matrix4f ToEigen(const Matrix4x4& a) {
  return Eigen::Map<const Eigen::Matrix4f>(a.m.data());  // both column-major
}

// An eps of 0 demands exact equality. The checks are non-fatal, so one failure still reports the
// remaining components.
void ExpectNear(const Vector3& a, const Vector3& b, float eps, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

TEST(MathConventions, HandednessEulerOrderSignAndClampedInterpolation) {
  // Left-handed: +90 about y takes forward to right, +90 about x takes forward to down.
  ExpectNear(Quaternion::AngleAxis(90, Vector3::up()) * Vector3::forward(), Vector3::right(), 1e-6f);
  ExpectNear(Quaternion::AngleAxis(90, Vector3::right()) * Vector3::forward(), {0, -1, 0}, 1e-6f);
  ExpectNear(Vector3::Cross(Vector3::right(), Vector3::up()), Vector3::forward(), 0);

  Rng rng(1);
  for (int i = 0; i < 200; ++i) {
    const Vector3 e{rng.Range(0, 360), rng.Range(0, 360), rng.Range(0, 360)};
    // The rightmost factor acts first: roll about z, then pitch about x, then yaw about y. Euler
    // must agree with this order.
    const Quaternion zxy = Quaternion::AngleAxis(e.y, Vector3::up()) *
                           Quaternion::AngleAxis(e.x, Vector3::right()) *
                           Quaternion::AngleAxis(e.z, Vector3::forward());
    const Quaternion q = Quaternion::Euler(e);
    ASSERT_LT(Quaternion::Angle(q, zxy), 0.01f);
    const Vector3 back = q.eulerAngles();
    // The range is half open, so a full turn has to come back as 0 and not as 360 or a small
    // negative angle.
    for (float a : {back.x, back.y, back.z}) {
      ASSERT_GE(a, 0.0f);
      ASSERT_LT(a, 360.0f);
    }
    // Rotations are compared, not angles, because different triples can name the same rotation:
    // (100, 0, 0) equals (80, 180, 180).
    ASSERT_LT(Quaternion::Angle(q, Quaternion::Euler(back)), 0.05f);
  }

  EXPECT_EQ(Mathf::Sign(0.0f), 1.0f);
  EXPECT_EQ(Mathf::Sign(-0.0f), 1.0f);
  EXPECT_EQ(Mathf::Sign(-2.0f), -1.0f);
  // Unclamped, t = 1.5 would give 5 and t = -1 would give 0; clamping t to 0..1 stops at the ends,
  // 4 and 2.
  EXPECT_EQ(Mathf::Lerp(2, 4, 1.5f), 4.0f);
  EXPECT_EQ(Mathf::Lerp(2, 4, -1.0f), 2.0f);
  EXPECT_EQ(Vector3::Lerp({0, 0, 0}, {1, 2, 3}, 7), Vector3(1, 2, 3));
  const Quaternion a = Quaternion::identity(), b = Quaternion::Euler(0, 90, 0);
  EXPECT_LT(Quaternion::Angle(Quaternion::Slerp(a, b, 2), b), 1e-3f);
  EXPECT_LT(Quaternion::Angle(Quaternion::Slerp(a, b, -1), a), 1e-3f);
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(a, b, 0.5f), a), 45, 1e-3f);
}

TEST(MathMatrix, ColumnMajorTrsInverseAndProjectionMatchTheirDefinitions) {
  const Matrix4x4 t = Matrix4x4::Translate({1, 2, 3});
  // An element sits at row + 4 * column, so row 0 of column 3 is index 12, and t(1, 3) below reads
  // index 13.
  EXPECT_EQ(t.m[12], 1);  // column 3 holds the translation
  EXPECT_EQ(t(1, 3), 2);
  EXPECT_EQ(t.GetColumn(3), Vector4(1, 2, 3, 1));
  EXPECT_EQ(t.GetRow(0), Vector4(1, 0, 0, 1));

  Rng rng(2);
  for (int i = 0; i < 300; ++i) {
    // Scales of at least 0.2 keep the matrix invertible, which the m.inverse() * m check at the
    // end of the loop needs.
    const Vector3 p = rng.Vec(), v = rng.Vec(), s{rng.Range(0.2f, 3), rng.Range(0.2f, 3),
                                                  rng.Range(0.2f, 3)};
    const Quaternion q = rng.Rot();
    const Matrix4x4 m = Matrix4x4::TRS(p, q, s);
    // TRS scales first, then rotates, then translates. MultiplyVector below must give the same
    // without p, because directions ignore translation.
    ExpectNear(m.MultiplyPoint3x4(v), p + q * Vector3::Scale(s, v), 1e-3f, "TRS");
    ExpectNear(m.MultiplyVector(v), q * Vector3::Scale(s, v), 1e-3f, "vector");
    ExpectNear(Matrix4x4::Rotate(q).MultiplyVector(v), q * v, 1e-4f, "rotate");
    const Matrix4x4 tr = Matrix4x4::Translate(p) * Matrix4x4::Rotate(q) * Matrix4x4::Scale(s);
    for (int k = 0; k < 16; ++k) ASSERT_NEAR(tr.m[k], m.m[k], 1e-4f);

    // A general matrix: product, inverse and determinant against Eigen.
    Matrix4x4 g;
    for (float& e : g.m) e = rng.Range(-2, 2);
    const Eigen::Matrix4f eg = ToEigen(g);
    // The tolerance grows with the determinant once it exceeds 1, since float error scales with
    // the size of the terms; below that it stays at 1e-3.
    ASSERT_NEAR(g.determinant(), eg.determinant(), 1e-3f * std::max(1.0f, std::fabs(eg.determinant())));
    // Near-singular matrices are skipped: dividing by a tiny determinant magnifies rounding so
    // much that two correct inverses may differ widely.
    if (std::fabs(eg.determinant()) > 0.05f) {
      const Eigen::Matrix4f ei = eg.inverse();
      const Matrix4x4 gi = g.inverse();
      for (int k = 0; k < 16; ++k) ASSERT_NEAR(gi.m[k], ei.data()[k], 2e-3f * (1 + std::fabs(ei.data()[k])));
    }
    const Eigen::Matrix4f prod = ToEigen(m) * eg;
    const Matrix4x4 mg = m * g;
    for (int k = 0; k < 16; ++k) ASSERT_NEAR(mg.m[k], prod.data()[k], 1e-3f);
    const Matrix4x4 back = m.inverse() * m;
    for (int k = 0; k < 16; ++k) ASSERT_NEAR(back.m[k], Matrix4x4::identity().m[k], 1e-4f);
  }
  EXPECT_EQ(Matrix4x4::Scale({1, 0, 1}).inverse(), Matrix4x4::zero());  // singular

  // MultiplyPoint divides by w; the projection maps -near to clip -1 and -far to +1.
  const Matrix4x4 proj = Matrix4x4::Perspective(60, 1.5f, 0.3f, 1000);
  EXPECT_NEAR(proj.MultiplyPoint({0, 0, -0.3f}).z, -1, 1e-4f);
  EXPECT_NEAR(proj.MultiplyPoint({0, 0, -1000}).z, 1, 1e-4f);
  // MultiplyPoint3x4 leaves out the divide by w, so the expected z is the raw third row applied to
  // (0, 0, -1000, 1).
  EXPECT_NEAR(proj.MultiplyPoint3x4({0, 0, -1000}).z, proj(2, 2) * -1000 + proj(2, 3), 1e-2f);
  // Half of the 60 degree vertical field is 30, so the view's upper edge at distance 5 is tan(30°)
  // * 5, about 2.89, and must land on clip y = 1. The side edge is 1.5 times as far out because of
  // the aspect ratio.
  const float top = std::tan(30 * Mathf::Deg2Rad) * 5;
  EXPECT_NEAR(proj.MultiplyPoint({0, top, -5}).y, 1, 1e-5f);
  EXPECT_NEAR(proj.MultiplyPoint({top * 1.5f, 0, -5}).x, 1, 1e-5f);
  const Matrix4x4 ortho = Matrix4x4::Ortho(-2, 2, -1, 1, 0.5f, 10);
  // Right, bottom and near edges map to 1, -1 and -1; the next line checks the opposite corner.
  ExpectNear(ortho.MultiplyPoint({2, -1, -0.5f}), {1, -1, -1}, 1e-6f);
  ExpectNear(ortho.MultiplyPoint({-2, 1, -10}), {-1, 1, 1}, 1e-6f);
}

TEST(MathRotations, LookFromToAndDegenerateDirectionsNeverGiveNaN) {
  Rng rng(3);
  for (int i = 0; i < 300; ++i) {
    const Vector3 f = rng.Vec(), u = rng.Vec(), from = rng.Vec();
    const Quaternion look = Quaternion::LookRotation(f, u);
    ExpectNear(look * Vector3::forward(), f.normalized(), 1e-4f, "look forward");
    // A random u is seldom perpendicular to f, so the resulting up cannot be expected to equal it.
    // It must be perpendicular to f and lean towards u.
    EXPECT_NEAR(Vector3::Dot(look * Vector3::up(), f), 0, 1e-3f);
    EXPECT_GE(Vector3::Dot(look * Vector3::up(), u), -1e-4f);  // up on u's side
    const Quaternion ft = Quaternion::FromToRotation(from, f);
    ExpectNear(ft * from.normalized(), f.normalized(), 1e-4f, "from-to");
    // For opposite directions every perpendicular axis gives a valid half turn, so the test checks
    // where f ends up and not which axis was chosen.
    ExpectNear(Quaternion::FromToRotation(f, -f) * f.normalized(), -f.normalized(), 1e-4f, "opposite");
    // Rounding can push the dot product slightly past 1, where acos returns NaN; hence the clamp.
    EXPECT_NEAR(Vector3::Angle(from, f),
                std::acos(std::clamp(Vector3::Dot(from.normalized(), f.normalized()), -1.0f, 1.0f)) *
                    Mathf::Rad2Deg, 0.05f);
    // OrthoNormalize changes its arguments in place, so it gets copies; f and u are still needed
    // below.
    Vector3 n = f, t = u;
    Vector3::OrthoNormalize(n, t);
    EXPECT_NEAR(n.magnitude(), 1, 1e-5f);
    EXPECT_NEAR(t.magnitude(), 1, 1e-5f);
    EXPECT_NEAR(Vector3::Dot(n, t), 0, 1e-5f);
    ExpectNear(Vector3::Project(u, f) + Vector3::ProjectOnPlane(u, f), u, 1e-4f);
    // Vector slerp: the angle goes by t, the length linearly, t clamped.
    const float k = rng.Range(0, 1);
    const Vector3 s = Vector3::Slerp(from, f, k);
    const float whole = Vector3::Angle(from, f);
    // Close to 0 or 180 degrees the angles are poorly conditioned, and the turning plane is barely
    // defined. In between, whole = 90 with k = 0.25 should give 22.5 and 67.5 degrees.
    if (whole > 1 && whole < 179) {
      EXPECT_NEAR(Vector3::Angle(from, s), whole * k, 0.05f);
      EXPECT_NEAR(Vector3::Angle(s, f), whole * (1 - k), 0.05f);
    }
    // Length is blended separately from direction: from 4 to 8 at k = 0.25 gives 5.
    EXPECT_NEAR(s.magnitude(), from.magnitude() + (f.magnitude() - from.magnitude()) * k, 1e-3f);
    ExpectNear(Vector3::Slerp(from, f, 3), f, 1e-3f, "slerp clamped");
  }
  EXPECT_TRUE(Vector3::Slerp(Vector3::up(), -Vector3::up(), 0.5f).isFinite());
  // Halfway between opposite vectors must be a quarter turn from both, whichever plane is picked,
  // so the dot product with up is 0.
  EXPECT_NEAR(Vector3::Dot(Vector3::Slerp(Vector3::up(), -Vector3::up(), 0.5f), Vector3::up()), 0, 1e-5f);
  const Vector3 zero;
  EXPECT_EQ(Vector3::Angle(zero, Vector3::up()), 0);
  EXPECT_EQ(Vector3::Angle(Vector3::up(), Vector3::up()), 0);
  EXPECT_EQ(Vector3::Project(Vector3::up(), zero), zero);
  EXPECT_EQ(Vector3(1e-6f, 0, 0).normalized(), zero);
  EXPECT_EQ(Quaternion::LookRotation(zero), Quaternion::identity());
  EXPECT_EQ(Quaternion::FromToRotation(zero, Vector3::up()), Quaternion::identity());
  // Removing the part along n leaves nothing of this tangent, so normalizing the remainder cannot
  // work and a substitute perpendicular is needed.
  Vector3 n = Vector3::up(), t = Vector3::up() * 3;  // parallel tangent
  Vector3::OrthoNormalize(n, t);
  EXPECT_TRUE(t.isFinite());
  EXPECT_NEAR(Vector3::Dot(n, t), 0, 1e-6f);
  EXPECT_TRUE(Quaternion::LookRotation(Vector3::up(), Vector3::up()).isFinite());
}

TEST(MathBounds, GrowsFromTheOriginAndTransformsToAnEnclosingBox) {
  Bounds b;  // centre 0, size 0
  // The added box spans (3, 4, 5) to (5, 6, 7). A default Bounds counts as a point at the origin,
  // not as empty, so the minimum stays at 0.
  b.Encapsulate(Bounds({4, 5, 6}, {2, 2, 2}));
  EXPECT_TRUE(b.Contains({0, 0, 0}));
  ExpectNear(b.max(), {5, 6, 7}, 0);
  ExpectNear(b.min(), {0, 0, 0}, 0);

  Rng rng(4);
  for (int i = 0; i < 100; ++i) {
    const Bounds box(rng.Vec(), {rng.Range(0, 4), rng.Range(0, 4), rng.Range(0, 4)});
    const Matrix4x4 m = Matrix4x4::TRS(rng.Vec(), rng.Rot(), {2, 0.5f, 1});
    const Bounds w = box.Transformed(m);
    // Starts from a real corner, because a default Bounds would pull the origin into the reference
    // box.
    Bounds tight(m.MultiplyPoint3x4(box.min()), {});
    for (int c = 0; c < 8; ++c) {
      // The three bits of c choose max or min per axis: c = 5 takes max x, min y and max z, so 0
      // to 7 visits the eight corners.
      const Vector3 corner{c & 1 ? box.max().x : box.min().x, c & 2 ? box.max().y : box.min().y,
                           c & 4 ? box.max().z : box.min().z};
      const Vector3 p = m.MultiplyPoint3x4(corner);
      tight.Encapsulate(p);
      // The box is widened by 0.0005 on either side to absorb rounding at corners lying exactly on
      // its faces.
      ASSERT_TRUE(Bounds(w.center, w.size() + Vector3::one() * 1e-3f).Contains(p));
    }
    // Containment alone would accept an oversized box; comparing sizes also shows that Transformed
    // adds no slack.
    ExpectNear(w.size(), tight.size(), 1e-3f, "tight");
  }
}

}  // namespace
}  // namespace platform
