/*
 * Turns bone chains toward a world-space point by adding rotation to whatever pose the bones hold
 * when the late update runs. StartLook validates the segments, stores their reference directions
 * and starting angles in the space of the first bone's parent, and sets IsLook; until then
 * LateUpdate does nothing. Each late update samples the joint directions, refreshes the target,
 * bends the segments in list order and then corrects the joints against the samples. The eased
 * angles and up direction stay in the segment, so a frame continues from the previous one.
 */
#include "render/headlook/head_look_controller.h"

#include <cmath>

#include "platform/base/log.h"
#include "platform/base/time.h"

using platform::Mathf;
using platform::Quaternion;
using platform::SceneObject;
using platform::Transform;
using platform::Vector3;

namespace {
// The vertical angle of g above the plane normal to up.
float VerticalAngle(const Vector3& g, const Vector3& up) {
  // The axis is square to both up and g, so only the sign needs care: a g 45 degrees above the
  // plane gives -45. Bend turns about the same kind of axis, where a negative angle raises the
  // look direction.
  return HeadLookController::AngleAroundAxis(g - Vector3::Project(g, up), g, Vector3::Cross(up, g));
}
}  // namespace

void HeadLookController::Awake() {
  if (!rootNode.Alive()) rootNode = platform::Handle<SceneObject>(&gameObject());
}

float HeadLookController::AngleAroundAxis(Vector3 dirA, Vector3 dirB, Vector3 axis) {
  dirA = dirA - Vector3::Project(dirA, axis);
  dirB = dirB - Vector3::Project(dirB, axis);
  const float angle = Vector3::Angle(dirA, dirB);
  // Angle is unsigned, so the cross product supplies the side: from forward to right around up
  // gives +90, the reverse gives -90.
  return angle * (Vector3::Dot(axis, Vector3::Cross(dirA, dirB)) < 0 ? -1.0f : 1.0f);
}

Quaternion HeadLookController::ParentRotation(const BendingSegment& s) {
  // Without a parent the rotation is the identity: a quaternion of four zeros would zero every
  // bone rotation it is multiplied into.
  const Transform* p = s.firstTransform.Get()->transform().parent();
  return p ? p->rotation() : Quaternion::identity();
}

std::vector<Transform*> HeadLookController::Chain(const BendingSegment& s) {
  std::vector<Transform*> chain;
  Transform* first = &s.firstTransform.Get()->transform();
  // Both ends are included, and first == last gives a chain of one. If first were not an ancestor,
  // the walk would end at the hierarchy's root, which StartLook rules out.
  for (Transform* t = &s.lastTransform.Get()->transform(); t; t = t->parent()) {
    chain.push_back(t);
    if (t == first) break;
  }
  return chain;
}

void HeadLookController::StartLook() {
  if (SceneObject* o = objTarget.Get()) target = o->transform().position();
  SceneObject* rootObj = rootNode.Get();
  if (!rootObj) rootObj = &gameObject();
  const Transform& rootT = rootObj->transform();
  // An error in a later segment returns at once, while the segments before it keep their newly
  // stored values.
  for (BendingSegment& s : segments) {
    SceneObject* first = s.firstTransform.Get();
    SceneObject* last = s.lastTransform.Get();
    const char* error = nullptr;
    if (!first || !last) {
      error = "firstTransform或lastTransform未赋值";
    } else if (&first->transform().root() != &rootT.root()) {
      error = "firstTransform节点挂载的不是当前的模型的子节点";
    } else if (&last->transform().root() != &rootT.root()) {
      error = "lastTransform节点挂载的不是当前的模型的子节点";
    } else if (!last->IsChildOf(first)) {
      // The chain would run to the hierarchy's root and turn the whole model.
      error = "lastTransform is not below firstTransform";
    }
    if (error) {
      platform::EngineLog::Error(error);
      SetEnabled(false);
      return;
    }
    // Without a child of that name the root object takes its place, and Bend then reads the root's
    // own local yaw.
    Transform* rotate = rootT.Find("rotate");
    s.cloneFirstParent = platform::Handle<SceneObject>(rotate ? &rotate->gameObject() : rootObj);
    const Quaternion pinv = Quaternion::Inverse(ParentRotation(s));
    const Quaternion r = rootT.rotation();
    // The vectors go from root space to world and then into the parent's space, so the references
    // follow the parent as it moves.
    s.referenceLookDir = pinv * (r * headLookVector.normalized());
    s.referenceUpDir = pinv * (r * headUpVector.normalized());
    s.angleH = s.angleV = 0;
    s.dirUp = s.referenceUpDir;
    const auto chain = Chain(s);
    s.chainLength = static_cast<int>(chain.size());
    s.origRotations.assign(chain.size(), Quaternion::identity());
    // The chain runs last bone first but is stored top first: with three bones, chain[0] goes to
    // slot 2. Bend mirrors the index the same way.
    for (std::size_t i = 0; i < chain.size(); ++i)
      s.origRotations[chain.size() - 1 - i] = chain[i]->localRotation();
    // These unshaped starting angles are what Bend falls back on while the yaw gate is closed.
    const Vector3 g = pinv * (target - last->transform().position()).normalized();
    s.inithAngle = AngleAroundAxis(s.referenceLookDir, g, s.referenceUpDir);
    s.initvAngle = VerticalAngle(g, s.referenceUpDir);
  }
  IsLook = true;
}

void HeadLookController::StopLook() {
  IsLook = false;
  for (BendingSegment& s : segments) s.angleH = s.angleV = 0;
}

void HeadLookController::Bend(BendingSegment& s, float dt) {
  const auto chain = Chain(s);
  // The bend multiplies onto the current pose, so without this restore something must pose the
  // bones again each frame, or the turns add up. The second bound covers a chain whose length
  // changed after StartLook.
  if (overrideAnimation)
    for (std::size_t i = 0; i < chain.size() && i < s.origRotations.size(); ++i)
      chain[i]->SetLocalRotation(s.origRotations[s.origRotations.size() - 1 - i]);

  Transform& first = s.firstTransform.Get()->transform();
  Transform& last = s.lastTransform.Get()->transform();
  const Quaternion f = first.rotation();
  const Quaternion p = ParentRotation(s);
  const Vector3 g = Quaternion::Inverse(p) * (target - last.position()).normalized();

  float h = AngleAroundAxis(s.referenceLookDir, g, s.referenceUpDir);
  float v = VerticalAngle(g, s.referenceUpDir);

  float yaw = 0;
  if (const SceneObject* gate = s.cloneFirstParent.Get()) {
    yaw = gate->transform().localEulerAngles().y;
    // Maps a yaw such as 350 to -10, so that it can be compared with the signed limits.
    if (yaw > 180) yaw -= 360;
  }
  if (s.minBendingAngle < yaw && yaw < s.maxBendingAngle) {
    // With the default threshold 0, multiplier 0.6 and maximum difference 30, an angle of 50
    // becomes 30 (0.6 * 50), while 100 becomes 70, because 100 - 30 exceeds 60. The result thus
    // never lags the target by more than 30 degrees before the clamp.
    const auto shape = [&s](float a) {
      const float t = std::max(0.0f, std::fabs(a) - s.thresholdAngleDifference) * Mathf::Sign(a);
      return std::max(std::fabs(t) * std::fabs(s.bendingMultiplier),
                      std::fabs(a) - s.maxAngleDifference) *
             Mathf::Sign(a) * Mathf::Sign(s.bendingMultiplier);
    };
    h = shape(h);
    v = shape(v);
  } else {
    h = s.inithAngle;
    v = s.initvAngle;
  }
  h = Mathf::Clamp(h, s.minBendingAngle, s.maxBendingAngle);
  v = Mathf::Clamp(v, s.minBendingAngle, s.maxBendingAngle);

  // Covers a share of the remaining gap: at dt 0.02 and responsiveness 5, an angle at 0 heading
  // for 30 moves to 3.
  s.angleH = Mathf::Lerp(s.angleH, h, dt * s.responsiveness);
  s.angleV = Mathf::Lerp(s.angleV, v, dt * s.responsiveness);

  Vector3 d = Quaternion::AngleAxis(s.angleH, s.referenceUpDir) *
              (Quaternion::AngleAxis(s.angleV, Vector3::Cross(s.referenceUpDir, s.referenceLookDir)) *
               s.referenceLookDir);
  Vector3 u = s.referenceUpDir;
  Vector3::OrthoNormalize(d, u);
  // Easing the up direction keeps the roll from jumping; the blend may no longer be square to d,
  // hence the second OrthoNormalize.
  s.dirUp = Vector3::Slerp(s.dirUp, u, dt * 5);
  Vector3::OrthoNormalize(d, s.dirUp);

  // The world rotation that carries the reference frame onto the wanted one, both placed under the
  // parent's current rotation.
  const Quaternion q = (p * Quaternion::LookRotation(d, s.dirUp)) *
                       Quaternion::Inverse(p * Quaternion::LookRotation(s.referenceLookDir, s.referenceUpDir));
  const Quaternion bend = Quaternion::Slerp(Quaternion::identity(), q,
                                            effect / static_cast<float>(std::max(s.chainLength, 1)));
  // Turning a bone also carries the bones below it, so the shares accumulate: with three bones and
  // effect 1, each adds a third and the last ends with the whole turn. Resetting first then takes
  // one share back, leaving the middle bone a third; last is saved beforehand and written again
  // because that reset moves it too.
  for (Transform* t : chain) t->SetRotation(bend * t->rotation());
  const Quaternion lastRotation = last.rotation();
  first.SetRotation(f);  // first, so that with first == last the bend stays
  last.SetRotation(lastRotation);
}

void HeadLookController::LateUpdate() {
  const float dt = platform::Time::deltaTime();
  if (dt == 0 || !IsLook) return;
  // Must be sampled before any Bend, since the correction below needs the directions as they were.
  std::vector<Vector3> before(nonAffectedJoints.size());
  for (std::size_t j = 0; j < nonAffectedJoints.size(); ++j) {
    const SceneObject* joint = nonAffectedJoints[j].joint.Get();
    if (joint && joint->childCount() > 0)
      before[j] = joint->GetChild(0)->transform().position() - joint->transform().position();
  }
  if (SceneObject* o = objTarget.Get()) target = o->transform().position();
  for (BendingSegment& s : segments)
    if (s.firstTransform.Alive() && s.lastTransform.Alive()) Bend(s, dt);
  for (std::size_t j = 0; j < nonAffectedJoints.size(); ++j) {
    SceneObject* joint = nonAffectedJoints[j].joint.Get();
    if (!joint) continue;
    const Vector3 now = joint->childCount() > 0
                            ? joint->GetChild(0)->transform().position() - joint->transform().position()
                            : Vector3::zero();
    // An effect of 0 restores the old direction fully, and 1 keeps the bent one.
    const Vector3 c = Vector3::Slerp(before[j], now, nonAffectedJoints[j].effect);
    joint->transform().SetRotation(Quaternion::FromToRotation(now, c) * joint->transform().rotation());
  }
}
