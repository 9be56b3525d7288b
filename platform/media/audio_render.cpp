/*
 * Mixes playing sources into one stereo float buffer and writes it out as a WAV file. Start resets
 * the shared state, MixFrame is called per source and adds its voices to the current frame's span,
 * and Stop converts the buffer and saves it. Time moves on only in frames where MixFrame is called
 * while rendering is on.
 */
#include "platform/media/audio_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/base/time.h"
#include "platform/media/audio_clip_file.h"
#include "platform/media/audio_source.h"

namespace platform {

namespace {

struct RenderState {
  bool on = false;
  std::string path;
  int rate = 48000;
  std::vector<float> mix;  // stereo, interleaved
  double clock = 0;        // unscaled seconds rendered before the current frame
  int frame = -1;          // the frame whose span is [spanStart, spanEnd)
  long long spanStart = 0, spanEnd = 0;
};

RenderState& State() {
  static RenderState* s = new RenderState();  // never destroyed
  return *s;
}

void MixVoice(RenderState& s, const AudioClip& clip, std::int64_t position, float pitch, bool loop, float gain,
              float pan) {
  if (gain <= 0 || clip.pcm().empty()) return;
  const int ch = clip.channels();
  const std::int64_t frames = clip.samples();
  // Clip frames per output frame: a 24000 Hz clip at pitch 1 in a 48000 Hz mix steps by 0.5. A
  // negative pitch advances forward at the same speed.
  const double step = static_cast<double>(clip.frequency()) * std::fabs(pitch) / s.rate;
  // Panning only lowers the far side: pan 0.5 gives left 0.5 and right 1 times the gain.
  const float left = gain * std::min(1.0f, 1.0f - pan), right = gain * std::min(1.0f, 1.0f + pan);
  for (long long k = s.spanStart; k < s.spanEnd; ++k) {
    // Computed from the span start each time, so rounding errors do not build up.
    std::int64_t p = position + static_cast<std::int64_t>(static_cast<double>(k - s.spanStart) * step);
    if (p >= frames) {
      if (!loop) break;
      p %= frames;
    }
    const std::size_t i = static_cast<std::size_t>(p) * ch;
    // Mono feeds both sides; channels past the second are not heard.
    const float l = clip.pcm()[i] / 32768.0f, r = clip.pcm()[i + (ch > 1 ? 1 : 0)] / 32768.0f;
    s.mix[2 * k] += l * left;
    s.mix[2 * k + 1] += r * right;
  }
}

}  // namespace

void AudioRender::Start(std::string path, int sampleRate) {
  RenderState& s = State();
  s = RenderState{};
  s.on = true;
  s.path = std::move(path);
  s.rate = sampleRate > 0 ? sampleRate : 48000;
}

bool AudioRender::IsRendering() { return State().on; }

bool AudioRender::Stop(std::string& error) {
  RenderState& s = State();
  if (!s.on) {
    error = "not rendering";
    return false;
  }
  std::vector<std::int16_t> pcm(s.mix.size());
  // Voices are summed without a limit, so clamping happens here: 1.5 becomes 32767.
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(s.mix[i], -1.0f, 1.0f) * 32767.0f));
  const bool ok = AudioClipFile::WriteWav(s.path, s.rate, 2, pcm, error);
  // Cleared even when writing failed, so the mix cannot be saved by a second Stop.
  s = RenderState{};
  return ok;
}

void AudioRender::MixFrame(const AudioSource& source, double dt) {
  RenderState& s = State();
  if (!s.on) return;
  // The first source of a frame opens the span; later ones mix over it and their `dt` is not used.
  if (s.frame != Time::frameCount()) {
    s.frame = Time::frameCount();
    // Both ends are rounded from the running clock, so spans join without gaps: at 48000 Hz, steps
    // of 0.0166 s give 797, 797 and 796 frames.
    s.spanStart = std::llround(s.clock * s.rate);
    s.clock = std::min(s.clock + dt, kMaxSeconds);
    s.spanEnd = std::llround(s.clock * s.rate);
    s.mix.resize(static_cast<std::size_t>(s.spanEnd) * 2, 0.0f);
  }
  const float gain = EffectiveGain(source);
  // Tested after the span is set up, so a silent source still moves the clock.
  if (gain <= 0) return;
  if (source.isPlaying() && !source.isPaused() && !IsNull(source.clip()))
    MixVoice(s, *source.clip(), source.timeSamples(), source.pitch(), source.loop(), gain, source.panStereo());
  // One-shots sound even while the main clip is stopped or paused, and never loop.
  for (const auto& shot : source.oneShots())
    if (!IsNull(shot.clip)) MixVoice(s, *shot.clip, shot.position, source.pitch(), false, gain * shot.volumeScale,
                                     source.panStereo());
}

}  // namespace platform
