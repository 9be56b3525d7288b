/*
 * Evaluates keyframe curves and writes the results into the local transforms of an object and its
 * descendants. SetCurve turns a property name into its index in kProperties and refuses invalid
 * curves, so SampleAnimation can switch on the index and Evaluate can rely on increasing key
 * times. Sampling takes two passes: values are first collected per object, on top of its current
 * pose, and then written to the transforms.
 */
#include "platform/assets/animation_clip.h"

#include <array>
#include <cmath>
#include <map>
#include <string_view>

#include "platform/base/log.h"
#include "platform/engine/scene_object.h"

namespace platform {
namespace {
int g_nextClipId = 1;

// Properties 0-2 position, 3-6 rotation, 7-9 scale.
constexpr std::array<std::string_view, 10> kProperties = {
    "localPosition.x", "localPosition.y", "localPosition.z", "localRotation.x",
    "localRotation.y", "localRotation.z", "localRotation.w", "localScale.x",
    "localScale.y",    "localScale.z"};
}  // namespace

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
  // Two keys at one time get slope 0 instead of a division by zero; SetCurve would refuse such a
  // curve, as IsValid fails it.
  const float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0;
  return AnimationCurve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

bool AnimationCurve::IsValid() const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const Keyframe& k = keys_[i];
    if (!std::isfinite(k.time) || !std::isfinite(k.value) || !std::isfinite(k.inTangent) ||
        !std::isfinite(k.outTangent))
      return false;
    // Equal times fail too, which keeps dt in Evaluate above zero.
    if (i > 0 && !(keys_[i - 1].time < k.time)) return false;
  }
  return true;
}

float AnimationCurve::Evaluate(float t) const {
  if (keys_.empty()) return 0;
  if (t <= keys_.front().time) return keys_.front().value;
  if (t >= keys_.back().time) return keys_.back().value;
  // A finite t now lies strictly between the first and last key, so there are at least two keys
  // and the scan stops in range.
  std::size_t hi = 1;
  while (keys_[hi].time < t) ++hi;
  const Keyframe& a = keys_[hi - 1];
  const Keyframe& b = keys_[hi];
  const float dt = b.time - a.time;
  const float s = (t - a.time) / dt;
  const float s2 = s * s, s3 = s2 * s;
  const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s;
  const float h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
  // Tangents are slopes per second while s runs from 0 to 1, hence the factor dt. Keys (0, 1) and
  // (2, 5) with slope 2 at t = 1: s is 0.5 and the sum is 0.5 + 0.5 + 2.5 - 0.5 = 3, on the
  // straight line.
  return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

std::shared_ptr<AnimationClip> AnimationClip::Create(std::string name, float length,
                                                     float frameRate, WrapMode wrapMode) {
  return std::shared_ptr<AnimationClip>(
      new AnimationClip(std::move(name), length, frameRate, wrapMode));
}

AnimationClip::AnimationClip(std::string name, float len, float fps, WrapMode wrap)
    : length(len), frameRate(fps), wrapMode(wrap), instanceId_(g_nextClipId++),
      name_(std::move(name)) {}

bool AnimationClip::SetCurve(const std::string& relativePath, const std::string& property,
                             AnimationCurve curve) {
  int index = -1;
  for (std::size_t i = 0; i < kProperties.size(); ++i)
    if (kProperties[i] == property) index = static_cast<int>(i);
  if (index < 0) {
    EngineLog::Error("AnimationClip.SetCurve: unknown property " + property);
    return false;
  }
  if (!curve.IsValid()) {
    EngineLog::Error("AnimationClip.SetCurve: keys must be finite and in increasing time");
    return false;
  }
  // A path and property pair has at most one binding; setting it again replaces the curve in
  // place.
  for (Binding& b : bindings_)
    if (b.path == relativePath && b.property == index) {
      b.curve = std::move(curve);
      return true;
    }
  bindings_.push_back({relativePath, index, std::move(curve)});
  return true;
}

void AnimationClip::SampleAnimation(SceneObject& root, float time) const {
  if (!std::isfinite(time)) return;
  // Counts even when no binding finds its object.
  ++samples_;
  // Gather per object first, so a rotation is normalised once all its parts are set.
  struct Pose {
    Vector3 p, s;
    Quaternion q;
    bool hasRot = false;
  };
  std::map<SceneObject*, Pose> touched;
  for (const Binding& b : bindings_) {
    SceneObject* o = b.path.empty() ? &root : root.FindChild(b.path);
    if (!o) continue;
    auto [it, fresh] = touched.try_emplace(o);
    Pose& pose = it->second;
    // Starting from the current pose lets components without a curve keep their values: a curve on
    // localPosition.x alone leaves y and z as they are.
    if (fresh) {
      pose.p = o->transform().localPosition();
      pose.q = o->transform().localRotation();
      pose.s = o->transform().localScale();
    }
    const float v = b.curve.Evaluate(time);
    switch (b.property) {
      case 0: pose.p.x = v; break;
      case 1: pose.p.y = v; break;
      case 2: pose.p.z = v; break;
      case 3: pose.q.x = v; pose.hasRot = true; break;
      case 4: pose.q.y = v; pose.hasRot = true; break;
      case 5: pose.q.z = v; pose.hasRot = true; break;
      case 6: pose.q.w = v; pose.hasRot = true; break;
      case 7: pose.s.x = v; break;
      case 8: pose.s.y = v; break;
      // Index 9, the last one SetCurve can store.
      default: pose.s.z = v; break;
    }
  }
  for (auto& [o, pose] : touched) {
    o->transform().SetLocalPosition(pose.p);
    // An object without rotation curves does not have its rotation written at all.
    if (pose.hasRot) o->transform().SetLocalRotation(pose.q);
    o->transform().SetLocalScale(pose.s);
  }
}

}  // namespace platform
