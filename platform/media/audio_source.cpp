/*
 * Moves play positions forward by unscaled frame time and keeps the state around them: playing,
 * paused, position and carried fraction. The play calls change that state between frames; Update
 * then mixes the frame if a render is running, advances the one-shots, and last the main clip.
 * Stop and a natural end log before they rewind, so the entry still has the position reached. The
 * registry below is separate: it notes load states by clip instance id under its own mutex, and
 * playback does not consult it.
 */
#include "platform/media/audio_source.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/base/time.h"
#include "platform/engine/scene_object.h"
#include "platform/media/audio_action_log.h"
#include "platform/media/audio_mixer.h"
#include "platform/media/audio_render.h"

namespace platform {

namespace {

bool Playable(const std::shared_ptr<AudioClip>& clip) { return !IsNull(clip) && clip->samples() > 0 && clip->frequency() > 0; }

// Advances a position by one frame's worth of samples, carrying the fraction.
std::int64_t Advance(std::int64_t position, double& carry, double dt, int frequency, float pitch) {
  // The absolute value makes pitch -1 move forward just as 1 does; pitch 0 holds the position.
  const double exact = dt * frequency * std::fabs(static_cast<double>(pitch)) + carry;
  // Frame times arrive as floats (0.02f is 0.0199999996 s): a sum a hair short of a whole sample
  // counts as that sample, and the carry (then slightly negative) keeps the total exact.
  const double whole = std::floor(exact + 1e-3);
  // At 48000 Hz and pitch 1, a dt of 0.0199999996 gives exact 959.99998: whole is 960 and the
  // carry -0.00002, which the next frame's sum takes back.
  carry = exact - whole;
  return position + static_cast<std::int64_t>(whole);
}

}  // namespace

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  // Only the main voice is reset: one-shots already sounding go on, and no Stop is logged. Setting
  // the same clip again rewinds too.
  clip_ = std::move(clip);
  playing_ = false;
  paused_ = false;
  position_ = 0;
  carry_ = 0;
}


void AudioSource::SetMute(bool mute) {
  // Setting the value already held must not add a log entry.
  if (mute_ == mute) return;
  mute_ = mute;
  Log(mute ? "Mute" : "UnMute", clip_.get(), position_);
}

void AudioSource::Play() {
  // A stopped source starts where it was set (Stop and a natural end rewind to 0); a playing or
  // paused one restarts from the start.
  if (playing_ || paused_) position_ = 0;
  carry_ = 0;
  paused_ = false;
  // A play that cannot start still clears the pause, but is neither counted nor logged.
  if (!Playable(clip_)) {
    playing_ = false;
    return;
  }
  playing_ = true;
  ++playCount_;
  Log("Play", clip_.get(), position_);
}

void AudioSource::Stop() {
  // A paused source still has playing_ set, so stopping it is logged; a silent source is rewound
  // without an entry.
  const bool wasSounding = playing_ || !oneShots_.empty();
  if (wasSounding) Log("Stop", clip_.get(), position_);
  playing_ = false;
  paused_ = false;
  position_ = 0;
  carry_ = 0;
  oneShots_.clear();
}

void AudioSource::Pause() {
  // Pausing leaves playing_ set, so paused_ implies playing_ and UnPause has only to drop the
  // flag. One-shots are not paused.
  if (!playing_ || paused_) return;
  paused_ = true;
  Log("Pause", clip_.get(), position_);
}

void AudioSource::UnPause() {
  if (!paused_) return;
  paused_ = false;
  Log("UnPause", clip_.get(), position_);
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
  if (!Playable(clip)) return;
  // Logged before the push, because the move leaves `clip` empty.
  Log("PlayOneShot", clip.get(), 0);
  oneShots_.push_back(OneShot{std::move(clip), Clamp(volumeScale, 0, 1, 0), 0, 0});
}

float AudioSource::time() const {
  return IsNull(clip_) || clip_->frequency() <= 0 ? 0.0f
                                                  : static_cast<float>(static_cast<double>(position_) / clip_->frequency());
}

void AudioSource::SetTime(float seconds) {
  if (IsNull(clip_) || std::isnan(seconds)) {
    position_ = 0;
  } else {
    // Rounds down to a whole sample: 0.5 s at 44100 Hz is 22050. The clamp runs on doubles, before
    // the cast, so a huge time cannot overflow the integer. The end itself is allowed; a playing
    // source then ends or wraps in its next unpaused Update.
    const double samples = std::floor(static_cast<double>(seconds) * clip_->frequency());
    position_ = static_cast<std::int64_t>(std::clamp(samples, 0.0, static_cast<double>(clip_->samples())));
  }
  carry_ = 0;
}

void AudioSource::SetTimeSamples(int samples) {
  const int max = IsNull(clip_) ? 0 : clip_->samples();
  position_ = std::clamp(samples, 0, max);
  carry_ = 0;
}

void AudioSource::Record(const char* action, const AudioClip* clip, std::int64_t position) const {
  AudioActionLog::Add(AudioAction{Time::frameCount(), Time::time(), GetInstanceID(),
                                  IsDestroyed() ? std::string() : name(), action,
                                  clip ? clip->name() : std::string(), static_cast<int>(position), volume_});
}

void AudioSource::Update() {
  const double dt = Time::unscaledDeltaTime();
  // Mixed before anything advances, so the frame is heard from the position at which it starts.
  if (AudioRender::IsRendering()) AudioRender::MixFrame(*this, dt);
  for (auto it = oneShots_.begin(); it != oneShots_.end();) {
    it->position = Advance(it->position, it->carry, dt, it->clip->frequency(), pitch_);
    if (IsNull(it->clip) || it->position >= it->clip->samples()) {
      it = oneShots_.erase(it);
    } else {
      ++it;
    }
  }
  // Checked only after the one-shots have moved, so they run on while the main clip is paused or
  // stopped.
  if (!playing_ || paused_) return;
  // The clip can become unplayable after Play accepted it; Stop then ends the one-shots as well.
  if (!Playable(clip_)) {
    Stop();
    return;
  }
  const std::int64_t samples = clip_->samples();
  position_ = Advance(position_, carry_, dt, clip_->frequency(), pitch_);
  if (position_ < samples) return;
  if (loop_) {
    // The remainder copes with a frame longer than the clip: position 2300 in 1000 samples becomes
    // 300. The carry is kept, so loops do not drift.
    position_ %= samples;
  } else {
    // Logs the clip's length, not the position, which may have run past the end.
    Log("End", clip_.get(), samples);
    playing_ = false;
    position_ = 0;
    carry_ = 0;
  }
}

float EffectiveGain(const AudioSource& source) {
  // isPlaying is also true for a one-shot alone, so the pause needs its own test. A one-shot's
  // volumeScale is not part of this gain.
  if (!source.isPlaying() || source.isPaused() || source.mute()) return 0;
  float gain = source.volume();
  if (const auto& group = source.outputAudioMixerGroup()) gain *= group->PathGain();
  return gain;
}

namespace {

struct ClipRegistry {
  std::mutex mu;
  // guarded by mu: instance id -> state
  std::unordered_map<int, AudioDataLoadState> states;
  int requests = 0;  // guarded by mu
};

ClipRegistry& Registry() {
  // Left on the heap so that calls made while the process shuts down still find a live mutex and
  // map.
  static ClipRegistry* r = new ClipRegistry();  // never destroyed
  return *r;
}

}  // namespace

bool AudioClipData::LoadAudioData(const std::shared_ptr<AudioClip>& clip) {
  if (!clip) return false;
  const AudioDataLoadState state =
      (!clip->destroyed() && clip->hasData()) ? AudioDataLoadState::Loaded : AudioDataLoadState::Failed;
  std::lock_guard<std::mutex> lock(Registry().mu);
  // Failed loads and repeated ones count as requests too.
  ++Registry().requests;
  Registry().states[clip->GetInstanceID()] = state;
  return state == AudioDataLoadState::Loaded;
}

bool AudioClipData::UnloadAudioData(const std::shared_ptr<AudioClip>& clip) {
  if (!clip) return false;
  std::lock_guard<std::mutex> lock(Registry().mu);
  Registry().states[clip->GetInstanceID()] = AudioDataLoadState::Unloaded;
  return true;
}

AudioDataLoadState AudioClipData::loadState(const std::shared_ptr<AudioClip>& clip) {
  if (!clip) return AudioDataLoadState::Unloaded;
  std::lock_guard<std::mutex> lock(Registry().mu);
  // Uses find, since operator[] would insert an entry for a clip that was never loaded.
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
