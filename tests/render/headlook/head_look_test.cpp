// The head-look controller: the signed angle helper, set-up errors, the angle shaping table,
// neutral, gated and paused frames, the full bend over seeded random poses, non-affected joints.
#include <gtest/gtest.h>

#include <random>

#include "platform/base/log.h"
#include "platform/engine/engine.h"
#include "render/headlook/head_look_controller.h"

namespace {

using namespace platform;

// Builds a small chain of bones, points a HeadLookController at a target and checks the angles and
// world rotations left after stepped frames. A test hangs the bones with MakeModel, describes the
// bending part with Segment, sets the target and calls StartLook, which checks the segments and
// records the starting angles. Engine::Step then eases the segment angles towards their goals and
// turns the bones, so poses and targets have to be in place before StartLook. The engine is global
// state, so it is reset around each test, and the loops that need fresh angles reset it again.
class HeadLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::Reset();
    Engine::Reset();
  }
  void TearDown() override { Engine::Reset(); }

  // root -> spine -> neck -> head (-> jaw -> chin), 1 unit apart upward.
  struct Model {
    SceneObject* root;
    SceneObject *spine, *neck, *head, *jaw;
    HeadLookController* look;
  };
  // Each bone is parented before its local position is set, so the offsets are relative to the
  // parent and the head ends up at height 3. The chin has no field in Model; the joint test
  // reaches it as the jaw's child 0.
  static Model MakeModel() {
    Model m;
    m.root = SceneObject::Create("model");
    const auto child = [](SceneObject* parent, const char* name, Vector3 at) {
      SceneObject* o = SceneObject::Create(name);
      o->SetParent(parent, false);
      o->transform().SetLocalPosition(at);
      return o;
    };
    m.spine = child(m.root, "spine", {0, 1, 0});
    m.neck = child(m.spine, "neck", {0, 1, 0});
    m.head = child(m.neck, "head", {0, 1, 0});
    m.jaw = child(m.head, "jaw", {0, 0, 0.2f});
    child(m.jaw, "chin", {0, -0.2f, 0.1f});
    m.look = m.root->AddComponent<HeadLookController>();
    return m;
  }
  // Sets just the two ends and leaves the tuning fields at their defaults. The angle table and the
  // -24 degree check below depend on those defaults.
  static BendingSegment Segment(SceneObject* first, SceneObject* last) {
    BendingSegment s;
    s.firstTransform = first;
    s.lastTransform = last;
    return s;
  }
};

float AngleBetween(const Vector3& a, const Vector3& b) { return Vector3::Angle(a, b); }

TEST_F(HeadLookTest, AngleAroundAxisIsSignedAndIgnoresTheAxisPart) {
  const Vector3 fwd = Vector3::forward(), right = Vector3::right(), up = Vector3::up();
  EXPECT_NEAR(HeadLookController::AngleAroundAxis(fwd, right, up), 90, 1e-4f);
  EXPECT_NEAR(HeadLookController::AngleAroundAxis(fwd, -right, up), -90, 1e-4f);
  // The parts along the axis, 5 up and 3 down, drop out before the angle is measured, which leaves
  // forward against right and so 90 degrees again.
  EXPECT_NEAR(HeadLookController::AngleAroundAxis(fwd + up * 5, right - up * 3, up), 90, 1e-4f);
  EXPECT_EQ(HeadLookController::AngleAroundAxis(fwd, fwd * 3, up), 0);
  EXPECT_EQ(HeadLookController::AngleAroundAxis(up, up, up), 0);  // all along the axis
  // A zero vector has no direction, and the answer is an exact 0 and not NaN.
  EXPECT_EQ(HeadLookController::AngleAroundAxis({}, fwd, up), 0);
}

TEST_F(HeadLookTest, SetUpErrorsSwitchTheControllerOffAndLeaveLookingOff) {
  // A second model in the same scene supplies bones with the same names but a different root, so a
  // check by name alone would not catch them.
  Model other = MakeModel();
  const struct {
    const char* text;
    bool noFirst, foreignFirst, foreignLast, inverted;
  } cases[] = {
      {"firstTransform或lastTransform未赋值", true, false, false, false},
      {"firstTransform节点挂载的不是当前的模型的子节点", false, true, false, false},
      {"lastTransform节点挂载的不是当前的模型的子节点", false, false, true, false},
      {"lastTransform is not below firstTransform", false, false, false, true},
  };
  for (const auto& c : cases) {
    Model m = MakeModel();
    BendingSegment s = Segment(c.foreignFirst ? other.neck : m.neck, c.foreignLast ? other.head : m.head);
    // The flags are applied in this order because the inverted case replaces the whole segment,
    // with the head as first bone and its own parent as last.
    if (c.noFirst) s.firstTransform = nullptr;
    if (c.inverted) s = Segment(m.head, m.neck);
    // A valid one-bone segment comes first, so the faulty one is found only if checking goes on
    // past the first entry.
    m.look->segments = {Segment(m.spine, m.spine), s};
    LogCapture log;
    m.look->StartLook();
    // The whole list is compared, so a second error for the same segment would fail here as well.
    EXPECT_EQ(log.Messages(LogType::Error), std::vector<std::string>{c.text});
    EXPECT_FALSE(m.look->enabled()) << c.text;
    EXPECT_FALSE(m.look->IsLook) << c.text;
  }
}

// The goals fit the larger of 0.6 times the angle and the angle less 30, capped at 80, with the
// sign put back. For 50 that is 30 against 20, for 100 it is 60 against 70, and for 170 the 140 is
// cut to 80.
TEST_F(HeadLookTest, AnglesAreThresholdedScaledLimitedClampedAndEased) {
  const struct {
    float h, goal;
  } table[] = {{50, 30}, {100, 70}, {170, 80}, {-50, -30}, {-100, -70}, {-170, -80}, {10, 6}};
  for (const auto& c : table) {
    // A new model for each row makes the easing start from angle 0; a kept one would start from
    // the previous row's result.
    Engine::Reset();
    Model m = MakeModel();
    m.look->segments = {Segment(m.head, m.head)};
    // The target lies at the head's own height, turned about the up axis alone, so the vertical
    // angle has to stay 0.
    m.look->target = m.head->transform().position() + Quaternion::AngleAxis(c.h, Vector3::up()) * Vector3::forward() * 10;
    m.look->StartLook();
    ASSERT_TRUE(m.look->IsLook);
    // The recorded start angle is the raw one, before scaling and limits.
    EXPECT_NEAR(m.look->segments[0].inithAngle, c.h, 1e-3f);
    Engine::Step(0.1f);  // eases by 0.1 x 5 of the way
    // Half of the goal is reached in one step: for 50 degrees the goal is 30 and the angle is 15.
    EXPECT_NEAR(m.look->segments[0].angleH, c.goal * 0.5f, 1e-3f) << c.h;
    EXPECT_NEAR(m.look->segments[0].angleV, 0, 1e-3f);
  }
}

TEST_F(HeadLookTest, NeutralPausedStoppedAndGatedFrames) {
  Model m = MakeModel();
  m.look->segments = {Segment(m.spine, m.head)};
  // Uneven poses show that a neutral look keeps the animated rotations and does not straighten the
  // bones.
  const Quaternion pose[] = {Quaternion::Euler(5, 10, 0), Quaternion::Euler(0, -20, 3), Quaternion::Euler(10, 0, 0)};
  m.spine->transform().SetLocalRotation(pose[0]);
  m.neck->transform().SetLocalRotation(pose[1]);
  m.head->transform().SetLocalRotation(pose[2]);
  // Straight ahead of the reference look direction: nothing turns.
  m.look->target = m.head->transform().position() + Vector3::forward() * 50;
  m.look->StartLook();
  Engine::Step(0.1f);
  EXPECT_NEAR(m.look->segments[0].angleH, 0, 1e-3f);
  EXPECT_NEAR(m.look->segments[0].angleV, 0, 1e-3f);
  EXPECT_LT(Quaternion::Angle(m.head->transform().localRotation(), pose[2]), 0.05f);
  EXPECT_LT(Quaternion::Angle(m.neck->transform().localRotation(), pose[1]), 0.05f);

  // Delta time 0 changes nothing.
  m.look->target = m.head->transform().position() + Vector3::right() * 50;
  const Quaternion before = m.head->transform().rotation();
  // The target has already moved to the right, so a frame that did not stop at delta time 0 would
  // turn the head here.
  Engine::Step(0);
  EXPECT_EQ(m.head->transform().rotation(), before);
  EXPECT_NEAR(m.look->segments[0].angleH, 0, 1e-3f);
  Engine::Step(0.1f);
  // The same target takes effect as soon as time passes, which shows that the paused frame did not
  // end the look.
  EXPECT_GT(m.look->segments[0].angleH, 1);
  // Stopping clears both angles at once, without waiting for a frame. The target is still off to
  // the right, so the unchanged rotation below shows that later frames leave the head alone.
  m.look->StopLook();
  EXPECT_FALSE(m.look->IsLook);
  EXPECT_EQ(m.look->segments[0].angleH, 0);
  EXPECT_EQ(m.look->segments[0].angleV, 0);
  const Quaternion stopped = m.head->transform().rotation();
  Engine::Step(0.1f);
  EXPECT_EQ(m.head->transform().rotation(), stopped);

  // A "rotate" node turned past the limits: the goal is the angle the target had at StartLook.
  Model g = MakeModel();
  SceneObject* rotate = SceneObject::Create("rotate");
  rotate->SetParent(g.root, false);
  g.look->segments = {Segment(g.head, g.head)};
  g.look->target = g.head->transform().position() + Quaternion::AngleAxis(40, Vector3::up()) * Vector3::forward() * 10;
  g.look->StartLook();
  // The target moves to the other side after StartLook, so the sign of the result tells which of
  // the two angles was used.
  g.look->target = g.head->transform().position() + Quaternion::AngleAxis(-40, Vector3::up()) * Vector3::forward() * 10;
  rotate->transform().SetLocalEulerAngles({0, 100, 0});
  Engine::Step(0.2f);  // fully eased
  // The stored 40 degrees are used as they are; scaled by 0.6 they would give 24.
  EXPECT_NEAR(g.look->segments[0].angleH, 40, 1e-3f);
  rotate->transform().SetLocalEulerAngles({0, -60, 0});  // inside: follows the target again
  Engine::Step(0.2f);
  // Back inside the limits the live angle of -40 is shaped again: 0.6 times 40 is 24, which is
  // more than 40 less 30.
  EXPECT_NEAR(g.look->segments[0].angleH, -24, 1e-3f);
}

TEST_F(HeadLookTest, FullBendPointsTheLastBoneAtTheTargetOverRandomPoses) {
  // A fixed seed repeats the same 40 poses on each run, so the round number in a failure message
  // is enough to find the pose again.
  std::mt19937 gen(17);
  std::uniform_real_distribution<float> u(-1, 1), ang(-25, 25), aim(-60, 60);
  for (int round = 0; round < 40; ++round) {
    Engine::Reset();
    Model m = MakeModel();
    m.root->transform().SetPosition({u(gen) * 10, u(gen) * 10, u(gen) * 10});
    m.root->transform().SetRotation(Quaternion::Euler(ang(gen), u(gen) * 180, ang(gen)));
    for (SceneObject* b : {m.spine, m.neck, m.head})
      b->transform().SetLocalRotation(Quaternion::Euler(ang(gen), ang(gen), ang(gen)));
    BendingSegment s = Segment(m.spine, m.head);
    // A multiplier of 1 asks for the whole angle, and 0.1 s at responsiveness 20 covers more than
    // the whole way, so a single step is enough to finish the turn.
    s.bendingMultiplier = 1;
    s.responsiveness = 20;
    m.look->segments = {s};
    // A far target within the limits of the root's look direction.
    const Vector3 look = m.root->transform().rotation() * Vector3::forward();
    const Vector3 dir = m.root->transform().rotation() *
                        (Quaternion::Euler(aim(gen), aim(gen), 0) * Vector3::forward());
    // The direction is measured from where the head was before the bend. The head shifts by a few
    // units at most as the chain turns, which at a distance of 10000 is a few hundredths of a
    // degree, well inside the tolerance of 0.5.
    m.look->target = m.head->transform().position() + dir * 10000;
    m.look->StartLook();
    const Quaternion spine = m.spine->transform().rotation();
    const Quaternion headBefore = m.head->transform().rotation();
    Engine::Step(0.1f);
    // The look vector the head carried at the start now points at the target.
    const Quaternion turn = m.head->transform().rotation() * Quaternion::Inverse(headBefore);
    const Vector3 toTarget = m.look->target - m.head->transform().position();
    EXPECT_LT(AngleBetween(turn * look, toTarget), 0.5f) << "round " << round;
    // The first bone of a longer segment keeps its world rotation; the turn comes from the bones
    // below it.
    EXPECT_LT(Quaternion::Angle(m.spine->transform().rotation(), spine), 0.01f);
    EXPECT_TRUE(m.head->transform().rotation().isFinite());
  }
}

TEST_F(HeadLookTest, NonAffectedJointsFollowTheBendByTheirEffect) {
  for (float effect : {1.0f, 0.0f}) {
    Engine::Reset();
    Model m = MakeModel();
    m.look->segments = {Segment(m.neck, m.head)};
    // The second entry has no joint and must be passed over without upsetting the first.
    m.look->nonAffectedJoints = {NonAffectedJoints{m.jaw, effect}, NonAffectedJoints{nullptr, 1}};
    m.look->target = m.head->transform().position() + Quaternion::Euler(-20, 50, 0) * Vector3::forward() * 100;
    m.look->StartLook();
    // Measures the world direction from jaw to chin. It depends on the jaw's rotation and not on
    // where the head has carried it.
    const auto jawDir = [&] {
      return m.jaw->GetChild(0)->transform().position() - m.jaw->transform().position();
    };
    const Vector3 before = jawDir();
    Engine::Step(0.1f);
    // The effect is how much of the bend the joint follows: 0 restores its direction.
    if (effect == 0) {
      EXPECT_LT(AngleBetween(jawDir(), before), 0.05f);
    } else {
      EXPECT_GT(AngleBetween(jawDir(), before), 5.0f);
    }
  }
}

TEST_F(HeadLookTest, AParentlessChainAndATargetOnTheBoneStayFinite) {
  SceneObject* solo = SceneObject::Create("solo");  // the first bone is the hierarchy's root
  auto* look = solo->AddComponent<HeadLookController>();
  BendingSegment s;
  s.firstTransform = solo;
  // With the same bone at both ends the segment is one bone long, and here that bone does turn,
  // unlike the first bone of a longer chain.
  s.lastTransform = solo;
  s.bendingMultiplier = 1;
  look->segments = {s};
  look->target = {10, 0, 10};
  look->StartLook();
  Engine::Step(0.1f);
  EXPECT_TRUE(solo->transform().rotation().isFinite());
  // Normalizing changes nothing, so the rotation is still of unit length after the turn.
  EXPECT_NEAR(solo->transform().rotation().normalized().w, solo->transform().rotation().w, 1e-5f);
  EXPECT_GT(look->segments[0].angleH, 1);  // it turned: the identity, not zeros, stood for the parent

  look->target = solo->transform().position();  // on the bone
  // The direction to the target is now the zero vector, and the step must not turn it into NaN in
  // the stored angle or the rotation.
  Engine::Step(0.1f);
  EXPECT_TRUE(std::isfinite(look->segments[0].angleH));
  EXPECT_TRUE(solo->transform().rotation().isFinite());
}

}  // namespace
