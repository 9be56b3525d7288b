// The placement of a scene object: local position, rotation and scale relative to the parent,
// and the world values derived through the parent chain (left-handed, see platform/math.h).
//
// Owned by its SceneObject and lives exactly as long as it. Main-thread only. Nothing here fails.
#pragma once

#include <string_view>

#include "platform/base/math.h"
#include "platform/base/math_matrix.h"

namespace platform {

class SceneObject;

class Transform {
 public:
  explicit Transform(SceneObject* owner) : owner_(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  SceneObject& gameObject() const { return *owner_; }
  // The parent's transform, or null for a root object.
  Transform* parent() const;
  // The topmost ancestor's transform (itself for a root).
  Transform& root() const;
  int childCount() const;
  Transform* GetChild(int index) const;  // null when out of range
  // A direct child by name, inactive ones included; null when none.
  Transform* Find(std::string_view name) const;

  Vector3 localPosition() const { return localPosition_; }
  void SetLocalPosition(const Vector3& p) { localPosition_ = p; }
  Quaternion localRotation() const { return localRotation_; }
  void SetLocalRotation(const Quaternion& q) { localRotation_ = q.normalized(); }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void SetLocalEulerAngles(const Vector3& e) { localRotation_ = Quaternion::Euler(e); }
  Vector3 localScale() const { return localScale_; }
  void SetLocalScale(const Vector3& s) { localScale_ = s; }

  Vector3 position() const;
  void SetPosition(const Vector3& p);
  Quaternion rotation() const;
  void SetRotation(const Quaternion& q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(const Vector3& e) { SetRotation(Quaternion::Euler(e)); }
  // World scale as the product of the local scales (no shear).
  Vector3 lossyScale() const;
  // The product of the TRS matrices from the root down to this transform.
  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }

  Vector3 TransformPoint(const Vector3& local) const;
  Vector3 InverseTransformPoint(const Vector3& world) const;
  Vector3 TransformDirection(const Vector3& local) const { return rotation() * local; }
  Vector3 InverseTransformDirection(const Vector3& world) const {
    return Quaternion::Inverse(rotation()) * world;
  }

  // Moves by `delta` in world space (relativeToSelf: in this object's local axes).
  void Translate(const Vector3& delta, bool relativeToSelf = true);
  // Rotates by Euler angles about the local axes (relativeToSelf) or the world axes.
  void Rotate(const Vector3& eulerDeg, bool relativeToSelf = true);
  // Turns forward toward `worldTarget`.
  void LookAt(const Vector3& worldTarget, const Vector3& worldUp = Vector3::up());

  // Copies the local values of `other`.
  void CopyLocalFrom(const Transform& other);

 private:
  SceneObject* owner_;  // constant after construction
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
};

}  // namespace platform
