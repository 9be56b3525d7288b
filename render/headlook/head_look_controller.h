// HeadLookController: after the animation has posed the skeleton, turns bone chains (a head, a
// neck, an upper body) toward a target point. Each BendingSegment names a chain from
// firstTransform down to lastTransform; its bend is thresholded, scaled, limited, clamped and
// eased, then applied to the chain so that the last bone takes all of it and the first keeps its
// world rotation. NonAffectedJoints get their direction partly restored. A child named "rotate"
// of the root node, when present, gates the bend by its own yaw.
//
// Bones are referred to by their scene objects (handles: a destroyed bone reads as missing).
// Ownership: the engine owns the component; the records are plain values inside it.
// Thread-safety: main thread only. Failure: StartLook logs the set-up errors with their exact
// texts (a missing transform, a transform of another model, a first transform that is not an
// ancestor of the last), switches the component off and leaves IsLook as it was; degenerate
// directions (a target on the bone) give angle 0, never NaN.
#pragma once

#include <vector>

#include "platform/base/math.h"
#include "platform/engine/component.h"
#include "platform/engine/engine_object.h"
#include "platform/engine/scene_object.h"

struct BendingSegment {
  platform::Handle<platform::SceneObject> firstTransform;
  platform::Handle<platform::SceneObject> lastTransform;
  float thresholdAngleDifference = 0;
  float bendingMultiplier = 0.6f;
  float maxAngleDifference = 30;
  float maxBendingAngle = 80;
  float minBendingAngle = -80;
  float responsiveness = 5;

  // --- working values, filled by StartLook and the late update ---
  float angleH = 0;
  float angleV = 0;
  platform::Vector3 dirUp;
  platform::Vector3 referenceLookDir;
  platform::Vector3 referenceUpDir;
  int chainLength = 0;
  std::vector<platform::Quaternion> origRotations;  // the chain's local rotations, top first
  platform::Handle<platform::SceneObject> cloneFirstParent;
  float inithAngle = 0;
  float initvAngle = 0;
};

struct NonAffectedJoints {
  platform::Handle<platform::SceneObject> joint;
  float effect = 0;
};

class HeadLookController : public platform::Component {
 public:
  std::string TypeName() const override { return "HeadLookController"; }

  // Its own object when not set at creation.
  platform::Handle<platform::SceneObject> rootNode;
  std::vector<BendingSegment> segments;
  std::vector<NonAffectedJoints> nonAffectedJoints;
  platform::Vector3 headLookVector = platform::Vector3::forward();
  platform::Vector3 headUpVector = platform::Vector3::up();
  platform::Handle<platform::SceneObject> objTarget;
  platform::Vector3 target;
  float effect = 1;
  bool overrideAnimation = false;
  bool IsLook = false;

  void StartLook();
  void StopLook();
  // The signed angle in degrees from dirA to dirB around axis, their parts along axis ignored.
  static float AngleAroundAxis(platform::Vector3 dirA, platform::Vector3 dirB,
                               platform::Vector3 axis);

 protected:
  void Awake() override;
  void LateUpdate() override;

 private:
  // The world rotation of the segment's first bone's parent; identity without one.
  static platform::Quaternion ParentRotation(const BendingSegment& s);
  // The chain from the last bone up to the first, last first.
  static std::vector<platform::Transform*> Chain(const BendingSegment& s);
  void Bend(BendingSegment& s, float dt);
};
