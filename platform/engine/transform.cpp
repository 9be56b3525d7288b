/*
 * Computes world placement on demand by recursing through the owners' parent links. Nothing is
 * cached, so a change to an ancestor shows at the next read, and the cost of a read grows with
 * depth. World setters convert to local values through the parent. Position, rotation and scale
 * are composed separately, so under rotated parents with uneven scale the results can differ from
 * localToWorldMatrix, which multiplies full matrices.
 */
#include "platform/engine/transform.h"

#include "platform/engine/scene_object.h"

namespace platform {

Transform* Transform::parent() const {
  SceneObject* p = owner_->parent();
  return p ? &p->transform() : nullptr;
}

Transform& Transform::root() const {
  const Transform* t = this;
  while (const Transform* p = t->parent()) t = p;
  return const_cast<Transform&>(*t);
}

int Transform::childCount() const { return owner_->childCount(); }

Transform* Transform::GetChild(int index) const {
  SceneObject* c = owner_->GetChild(index);
  return c ? &c->transform() : nullptr;
}

Transform* Transform::Find(std::string_view name) const {
  for (SceneObject* c : owner_->children())
    if (c->name() == name) return &c->transform();
  return nullptr;
}

Matrix4x4 Transform::localToWorldMatrix() const {
  const Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  const Transform* p = parent();
  return p ? p->localToWorldMatrix() * local : local;
}

Vector3 Transform::position() const {
  const Transform* p = parent();
  // TransformPoint asks the parent for its own position in turn; the recursion ends at the root,
  // whose local position is its world position.
  return p ? p->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(const Vector3& world) {
  const Transform* p = parent();
  localPosition_ = p ? p->InverseTransformPoint(world) : world;
}

Quaternion Transform::rotation() const {
  const Transform* p = parent();
  // Normalizing at each level keeps rounding errors from building up along the chain.
  return p ? (p->rotation() * localRotation_).normalized() : localRotation_;
}

void Transform::SetRotation(const Quaternion& world) {
  const Transform* p = parent();
  // World rotation is parent times local, so the parent's inverse must stand on the left.
  localRotation_ = (p ? Quaternion::Inverse(p->rotation()) * world : world).normalized();
}

Vector3 Transform::lossyScale() const {
  const Transform* p = parent();
  return p ? Vector3::Scale(p->lossyScale(), localScale_) : localScale_;
}

Vector3 Transform::TransformPoint(const Vector3& local) const {
  // Scales, then rotates, then moves; InverseTransformPoint undoes these steps in the opposite
  // order.
  return position() + rotation() * Vector3::Scale(lossyScale(), local);
}

Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
  const Vector3 s = lossyScale();
  const Vector3 v = Quaternion::Inverse(rotation()) * (world - position());
  // A zero scale flattens its axis and has no inverse, so that coordinate becomes 0 instead of a
  // division by zero.
  return {s.x != 0 ? v.x / s.x : 0, s.y != 0 ? v.y / s.y : 0, s.z != 0 ? v.z / s.z : 0};
}

void Transform::Translate(const Vector3& delta, bool relativeToSelf) {
  SetPosition(position() + (relativeToSelf ? rotation() * delta : delta));
}

void Transform::Rotate(const Vector3& eulerDeg, bool relativeToSelf) {
  const Quaternion r = Quaternion::Euler(eulerDeg);
  if (relativeToSelf) {
    // Multiplying on the right turns about the object's own axes, on the left about the world's.
    localRotation_ = (localRotation_ * r).normalized();
  } else {
    SetRotation(r * rotation());
  }
}

void Transform::LookAt(const Vector3& target, const Vector3& worldUp) {
  const Vector3 dir = target - position();
  // A target at this very position gives no direction, so the rotation is left alone.
  if (dir.sqrMagnitude() == 0) return;
  SetRotation(Quaternion::LookRotation(dir, worldUp));
}

void Transform::CopyLocalFrom(const Transform& other) {
  localPosition_ = other.localPosition_;
  localRotation_ = other.localRotation_;
  localScale_ = other.localScale_;
}

}  // namespace platform
