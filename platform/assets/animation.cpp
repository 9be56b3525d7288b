/*
 * Play state is one name, one length and one start time, with no running counter: nothing is
 * updated per frame, and a query compares the current scaled time with startTime_. Clip objects go
 * through the name-and-length AddClip as well, because Play looks clips up in `clips` and never in
 * clipObjects_. A time set for a clip that is not playing waits in pendingTime_ until Play of that
 * name takes it.
 */
#include "platform/assets/animation.h"

#include <cmath>

#include "platform/assets/scene_loader.h"
#include "platform/base/time.h"

namespace platform {

void Animation::RegisterType() { ComponentTypes::Register<Animation>(kTypeName); }

void Animation::ReadFields(const nlohmann::json& fields) {
  clips.clear();
  clipObjects_.clear();
  if (auto it = fields.find("clips"); it != fields.end()) {
    for (const auto& [name, length] : it->items()) AddClip(name, length.get<float>());
  }
  if (auto it = fields.find("clip"); it != fields.end()) clip = it->get<std::string>();
  if (auto it = fields.find("playAutomatically"); it != fields.end())
    playAutomatically = it->get<bool>();
}

void Animation::AddClip(const std::string& name, float lengthSeconds) {
  // A negative or non-finite length would stall or skip whoever waits on the clip.
  if (std::isfinite(lengthSeconds) && lengthSeconds >= 0) clips[name] = lengthSeconds;
}

void Animation::AddClip(std::shared_ptr<AnimationClip> c) {
  if (!c) return;
  AddClip(c->name(), c->length);
  // c is emptied inside the assignment, after c->name() has already picked the slot.
  clipObjects_[c->name()] = std::move(c);
}

void Animation::SetClip(std::shared_ptr<AnimationClip> c) {
  if (!c) {
    clip.clear();
    return;
  }
  // The name must be copied before the move below empties c.
  clip = c->name();
  AddClip(std::move(c));
}

std::shared_ptr<AnimationClip> Animation::clipObject() const {
  auto it = clipObjects_.find(clip);
  return it == clipObjects_.end() ? nullptr : it->second;
}

std::shared_ptr<AnimationClip> Animation::GetClip(const std::string& name) const {
  auto it = clipObjects_.find(name);
  return it == clipObjects_.end() ? nullptr : it->second;
}

std::optional<float> Animation::ClipLength(const std::string& name) const {
  auto it = clips.find(name);
  if (it == clips.end()) return std::nullopt;
  return it->second;
}

bool Animation::Play() { return !clip.empty() && Play(clip); }

bool Animation::Play(const std::string& name) {
  auto it = clips.find(name);
  if (it == clips.end()) return false;
  playing_ = name;
  // Copied, so replacing the clip's length while it plays has no effect until the next Play.
  length_ = it->second;
  startTime_ = Time::time();
  // With time 10 and 2 seconds pending, startTime_ becomes 8 and StateTime reads 2 at once.
  // Erasing the entry lets the following Play start from 0.
  if (auto p = pendingTime_.find(name); p != pendingTime_.end()) {
    startTime_ -= p->second;
    pendingTime_.erase(p);
  }
  return true;
}

std::shared_ptr<AnimationClip> Animation::ClipObject(const std::string& name) const {
  auto it = clipObjects_.find(name);
  return it == clipObjects_.end() ? nullptr : it->second;
}

float Animation::StateTime(const std::string& name) const {
  if (!name.empty() && name == playing_)
    return static_cast<float>(static_cast<double>(Time::time()) - startTime_);
  auto p = pendingTime_.find(name);
  return p == pendingTime_.end() ? 0.0f : p->second;
}

// An ended clip still counts as the playing one until Stop: moving a finished 3 second clip to 1
// makes isPlaying true for 2 more seconds.
void Animation::SetStateTime(const std::string& name, float seconds) {
  if (!name.empty() && name == playing_)
    startTime_ = static_cast<double>(Time::time()) - seconds;
  else
    pendingTime_[name] = seconds;
}

// Clearing the name is enough, as the queries test it before they use the start time or length.
void Animation::Stop() { playing_.clear(); }

bool Animation::isPlaying() const {
  return !playing_.empty() && static_cast<double>(Time::time()) - startTime_ < length_;
}

bool Animation::IsPlaying(const std::string& name) const {
  return !name.empty() && name == playing_ && isPlaying();
}

void Animation::OnEnable() {
  if (playAutomatically) Play();
}

void Animation::OnDisable() { Stop(); }

}  // namespace platform
