// The engine's legacy animation component: a set of clips, each known by name with its length in
// seconds, of which one plays at a time. The headless engine samples nothing; it keeps the play
// state only, so that code waiting on an animation (a logo countdown, a camera that holds still
// while its intro plays) sees the engine's timing.
//
// A clip played at scaled time t with length L plays while the scaled time is below t + L (scaled
// time is fixed within a frame, so the answer is the same for every caller of one frame and does
// not depend on the order components run in). At time scale 0 a clip never ends; a clip of
// length 0 ends at once. Disabling the component (or its object) stops the clip; with
// `playAutomatically` and a default clip, enabling plays it from the start.
//
// Object templates name it "Animation" with the fields
//   {"clips": {"clip name": seconds}, "clip": "default clip name", "playAutomatically": true}
// ("clip" and "playAutomatically" optional).
//
// Clips may also be clip objects (platform/assets/animation_clip.h) with keyframe curves: they are
// listed by name with their length like any other, and clipObject() answers the one that is the
// current (default) clip, which code that samples the animation itself reads.
//
// Ownership: the engine owns the component (through its scene object). Thread-safety: main thread
// only. Failure: a clip that is not listed has no length (nullopt) and Play of it answers false,
// changing nothing; a negative or non-finite length is left out; a field of the wrong type fails
// the component's load (ReadFields throws).
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/assets/animation_clip.h"
#include "platform/engine/component.h"

namespace platform {

enum class AnimationCullingType : int { AlwaysAnimate = 0, BasedOnRenderers = 1 };

class Animation : public Component {
 public:
  static constexpr const char* kTypeName = "Animation";
  // Makes the component type known to object templates (idempotent).
  static void RegisterType();

  void ReadFields(const nlohmann::json& fields);
  std::string TypeName() const override { return kTypeName; }

  // Adds or replaces a clip; a negative or non-finite length is ignored.
  void AddClip(const std::string& name, float lengthSeconds);
  // Adds or replaces a clip object under its name (a null clip is ignored).
  void AddClip(std::shared_ptr<AnimationClip> clip);
  // Makes `clip` (added when new) the current clip; null: none.
  void SetClip(std::shared_ptr<AnimationClip> clip);
  // The clip object of the current clip, or null (none, or a clip known by length only).
  std::shared_ptr<AnimationClip> clipObject() const;
  // The clip object added under `name`, or null.
  std::shared_ptr<AnimationClip> GetClip(const std::string& name) const;
  std::optional<float> ClipLength(const std::string& name) const;
  int GetClipCount() const { return static_cast<int>(clips.size()); }

  // Plays the default clip, or the named one, from its start (also when it plays already).
  bool Play();
  bool Play(const std::string& name);
  void Stop();
  // The clip played last (empty: none), also after it ended.
  const std::string& playingClip() const { return playing_; }
  // The clip object listed under `name`, or null.
  std::shared_ptr<AnimationClip> ClipObject(const std::string& name) const;
  // Seconds into clip `name`: of the playing clip, the time since it started; of another, the
  // time set for its next Play (0 by default). Setting it moves the playing clip to that time,
  // or makes the next Play of that clip start there.
  float StateTime(const std::string& name) const;
  void SetStateTime(const std::string& name, float seconds);
  bool isPlaying() const;
  bool IsPlaying(const std::string& name) const;

  // Clip name -> length in seconds.
  std::map<std::string, float> clips;
  // The default clip (may be empty: none).
  std::string clip;
  bool playAutomatically = true;
  AnimationCullingType cullingType = AnimationCullingType::AlwaysAnimate;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  std::map<std::string, std::shared_ptr<AnimationClip>> clipObjects_;
  std::string playing_;  // empty: none
  std::map<std::string, float> pendingTime_;  // start times of clips not playing
  double startTime_ = 0;
  float length_ = 0;
};

}  // namespace platform
