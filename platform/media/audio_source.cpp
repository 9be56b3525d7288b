#include "platform/media/audio_source.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/base/time.h"

namespace platform {

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  clip_ = std::move(clip);
  playing_ = false;
  position_ = 0;
}

void AudioSource::SetVolume(float v) {
  if (std::isnan(v)) v = 0;
  volume_ = std::clamp(v, 0.0f, 1.0f);
}

void AudioSource::Play() {
  position_ = 0;
  if (IsNull(clip_) || clip_->length() <= 0) {
    playing_ = false;
    return;
  }
  playing_ = true;
  ++playCount_;
}

void AudioSource::Stop() {
  playing_ = false;
  position_ = 0;
}

void AudioSource::SetTime(float seconds) {
  const float length = IsNull(clip_) ? 0.0f : clip_->length();
  if (std::isnan(seconds)) seconds = 0;
  position_ = std::clamp(seconds, 0.0f, length);
}

int AudioSource::timeSamples() const {
  if (IsNull(clip_)) return 0;
  const int samples = static_cast<int>(static_cast<double>(position_) * clip_->frequency());
  return std::clamp(samples, 0, clip_->samples());
}

void AudioSource::Update() {
  if (!playing_) return;
  if (IsNull(clip_) || clip_->length() <= 0) {
    Stop();
    return;
  }
  const float length = clip_->length();
  position_ += Time::unscaledDeltaTime();
  if (position_ < length) return;
  if (loop_) {
    position_ = std::fmod(position_, length);
  } else {
    Stop();
  }
}

namespace {

struct ClipRegistry {
  std::mutex mu;
  // guarded by mu: instance id -> state
  std::unordered_map<int, AudioDataLoadState> states;
  int requests = 0;
};

ClipRegistry& Registry() {
  static ClipRegistry* r = new ClipRegistry();  // never destroyed
  return *r;
}

}  // namespace

bool AudioClipData::LoadAudioData(const std::shared_ptr<AudioClip>& clip) {
  if (!clip) return false;
  const AudioDataLoadState state =
      (!clip->destroyed() && clip->hasData()) ? AudioDataLoadState::Loaded : AudioDataLoadState::Failed;
  std::lock_guard<std::mutex> lock(Registry().mu);
  ++Registry().requests;
  Registry().states[clip->GetInstanceID()] = state;
  return state == AudioDataLoadState::Loaded;
}

AudioDataLoadState AudioClipData::loadState(const std::shared_ptr<AudioClip>& clip) {
  if (!clip) return AudioDataLoadState::Unloaded;
  std::lock_guard<std::mutex> lock(Registry().mu);
  const auto it = Registry().states.find(clip->GetInstanceID());
  return it == Registry().states.end() ? AudioDataLoadState::Unloaded : it->second;
}

int AudioClipData::loadRequestCount() {
  std::lock_guard<std::mutex> lock(Registry().mu);
  return Registry().requests;
}

void AudioClipData::Reset() {
  std::lock_guard<std::mutex> lock(Registry().mu);
  Registry().states.clear();
  Registry().requests = 0;
}

}  // namespace platform
