/*
 * Plays login music and one effect on two engine audio sources, with volume changes run as
 * routines. Awake starts ramps to the stored volumes and loads the clips. The public calls start
 * VolumeRamp, FadeIn or FadeOut, which only choose arguments for Fade, where the stepping is done;
 * PlaySound alone starts its source directly.
 */
#include "audio/components/play_audio_source.h"

#include <algorithm>
#include <cmath>

#include "foundation/player_prefs.h"
#include "platform/base/time.h"

namespace {

constexpr float kVolumeRampSeconds = 1.0f;
constexpr float kSoundFadeOutSeconds = 0.1f;

float Lerp(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }

// Stored volumes are percentages; anything outside 0..100 (or not a number) is clamped.
float StoredVolume(const char* key) {
  // A stored 70 becomes 0.7 and 150 becomes 1.
  const float v = Core::PlayerPrefs::GetFloat(key, 100.0f) * 0.01f;
  // Tested before the clamp, which would return a NaN unchanged.
  if (std::isnan(v)) return 1.0f;
  return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

void PlayAudioSource::Awake() {
  SetMusicVolume(StoredVolume("MUSIC_VOLUME"));
  SetSoundVolume(StoredVolume("SOUND_VOLUME"));
  for (const Source& s : {musicsource, sfxsource}) {
    if (auto* src = s.Get(); src && !platform::IsNull(src->clip())) platform::AudioClipData::LoadAudioData(src->clip());
  }
}

void PlayAudioSource::SetMusicVolume(float value) {
  if (musicsource) StartCoroutine(VolumeRamp(musicsource, value, kVolumeRampSeconds));
}

void PlayAudioSource::SetSoundVolume(float value) {
  if (sfxsource) StartCoroutine(VolumeRamp(sfxsource, value, kVolumeRampSeconds));
}

void PlayAudioSource::PlayMusic() {
  if (musicsource) StartCoroutine(FadeIn(musicsource, musicfadein));
}

void PlayAudioSource::StopMusic() {
  if (musicsource) StartCoroutine(FadeOut(musicsource, musicfadeout, nullptr));
}

void PlayAudioSource::PlaySound() {
  if (auto* src = sfxsource.Get()) src->Play();
}

void PlayAudioSource::StopSound() {
  if (sfxsource) StartCoroutine(FadeOut(sfxsource, kSoundFadeOutSeconds, nullptr));
}

// The parameters are taken by value because the routine outlives the call that starts it.
platform::Routine PlayAudioSource::Fade(Source source, std::optional<float> from, std::optional<float> to,
                                        float fadeTime, bool play, bool stop, std::function<void()> onEnd) {
  auto* src = source.Get();
  if (!src) co_return;
  // Read before the start volume is set: FadeIn gives no target, and reading later would make it
  // fade from 0 to 0.
  const float current = src->volume();
  const float start = from.value_or(current), end = to.value_or(current);
  if (play) {
    src->SetVolume(start);
    src->Play();
  }
  const float t0 = platform::Time::time();
  while (true) {
    const float elapsed = platform::Time::time() - t0;
    // A fadeTime of zero ends the loop here, before the division below.
    if (!(elapsed < fadeTime)) break;
    // Fading from 0 to 0.8 over 3 s, the volume is 0.4 after 1.5 s.
    src->SetVolume(Lerp(start, end, elapsed / fadeTime));
    co_await platform::WaitForFixedUpdate{};
    // The source may be destroyed during the wait, so the pointer is fetched again after each one.
    if (!(src = source.Get())) co_return;
  }
  if (!stop) {
    src->SetVolume(end);
    co_return;
  }
  // The final volume is not written on this path, so a later FadeIn, which aims at the current
  // volume, starts from the last step's value.
  src->Stop();
  if (onEnd) onEnd();
}

platform::Routine PlayAudioSource::VolumeRamp(Source source, float value, float fadeTime) {
  return Fade(std::move(source), std::nullopt, value, fadeTime, false, false, nullptr);
}

platform::Routine PlayAudioSource::FadeIn(Source source, float fadeTime) {
  return Fade(std::move(source), 0.0f, std::nullopt, fadeTime, true, false, nullptr);
}

platform::Routine PlayAudioSource::FadeOut(Source source, float fadeTime, std::function<void()> onEnd) {
  return Fade(std::move(source), std::nullopt, 0.0f, fadeTime, false, true, std::move(onEnd));
}
