// The engine's legacy animation clips: keyframe curves bound to the local placement of the
// bones below an object, sampled onto that object at a time.
//
// A curve is a sorted list of keyframes evaluated as a cubic Hermite spline between keys (the
// tangents are slopes per second) and held constant before the first and after the last key.
// A binding names a descendant by its '/'-separated path from the sampled object ("" for the
// object itself) and one of the properties "localPosition.x|y|z", "localRotation.x|y|z|w",
// "localScale.x|y|z". Sampling sets every bound property that finds its object; rotations are
// normalised after their components are set. Missing objects are skipped.
//
// Ownership: clips are shared (shared_ptr); their instance id is their identity.
// Thread-safety: main thread only. Failure: SetCurve refuses (engine error, false) an unknown
// property or a curve with unsorted or non-finite keys; a non-finite time samples nothing.
#pragma once

#include "platform/assets/animation_event.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class SceneObject;

struct Keyframe {
  float time = 0, value = 0, inTangent = 0, outTangent = 0;
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {}
  // A line from (t0, v0) to (t1, v1).
  static AnimationCurve Linear(float t0, float v0, float t1, float v1);
  const std::vector<Keyframe>& keys() const { return keys_; }
  float Evaluate(float time) const;  // 0 without keys
  // Keys strictly increasing in time, all values finite.
  bool IsValid() const;

 private:
  std::vector<Keyframe> keys_;
};

enum class WrapMode : int { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

class AnimationClip {
 public:
  static std::shared_ptr<AnimationClip> Create(std::string name, float length, float frameRate,
                                               WrapMode wrapMode = WrapMode::Default);
  AnimationClip(const AnimationClip&) = delete;
  AnimationClip& operator=(const AnimationClip&) = delete;

  // Unique among clips for the life of the process; never 0.
  int GetInstanceID() const { return instanceId_; }
  const std::string& name() const { return name_; }
  float length = 0;     // seconds
  float frameRate = 0;  // frames per second, as authored
  WrapMode wrapMode = WrapMode::Default;
  // The clip's animation events (legacy clips): read and replaced by their users.
  std::vector<AnimationEvent> events;

  bool SetCurve(const std::string& relativePath, const std::string& property,
                AnimationCurve curve);
  // Poses the bound descendants of `root` at `time` (seconds, not wrapped).
  void SampleAnimation(SceneObject& root, float time) const;
  int sampleCount() const { return samples_; }

 private:
  AnimationClip(std::string name, float length, float frameRate, WrapMode wrapMode);
  struct Binding {
    std::string path;
    int property;  // index into the property table
    AnimationCurve curve;
  };
  const int instanceId_;
  std::string name_;
  std::vector<Binding> bindings_;
  mutable int samples_ = 0;
};

}  // namespace platform
