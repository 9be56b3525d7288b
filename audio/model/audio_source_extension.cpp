/*
 * Builds the volume fades as coroutines that advance once per fixed update. The public functions
 * only choose a direction and an action: FadeIn acts first and then raises the volume, FadeOut
 * lowers it and acts last. A source destroyed in mid-fade ends the routine with no final action.
 */
#include "audio/model/audio_source_extension.h"

#include <algorithm>

#include "platform/base/time.h"

namespace Sonivo {

namespace {

enum class Start { Play, UnMute, Resume };
enum class End { Stop, Mute, Pause };

float Lerp(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }

// Source is taken by value so the coroutine frame owns its handle; a reference could dangle after
// the first suspension.
platform::Routine FadeIn(AudioSourceExtension::Source source, float fadeTime, Start how) {
  auto* src = source.Get();
  if (!src) co_return;
  // Read before the volume is zeroed, as this is the level to return to. Zeroing comes before the
  // start so that nothing is heard at full level.
  const float target = src->volume();
  src->SetVolume(0);
  switch (how) {
    case Start::Play: src->Play(); break;
    case Start::UnMute: src->SetMute(false); break;
    case Start::Resume: src->UnPause(); break;
  }
  const float t0 = platform::Time::time();
  while (true) {
    const float elapsed = platform::Time::time() - t0;
    // Tested before the division, so a fade time of 0 ends here; the negated form also ends on
    // NaN.
    if (!(elapsed < fadeTime)) break;
    // With a target of 0.8 and a 2 second fade, 0.5 seconds in gives 0.2.
    src->SetVolume(Lerp(0, target, elapsed / fadeTime));
    co_await platform::WaitForFixedUpdate{};
    // Fetch the pointer again after each wait, since the source may have been destroyed meanwhile.
    if (!(src = source.Get())) co_return;
  }
  // The last step in the loop falls short of the target, so it is set exactly here.
  src->SetVolume(target);
}

platform::Routine FadeOut(AudioSourceExtension::Source source, float fadeTime, End how, Core::CallBack<> onEnd) {
  auto* src = source.Get();
  if (!src) co_return;
  const float start = src->volume();
  const float t0 = platform::Time::time();
  while (true) {
    const float elapsed = platform::Time::time() - t0;
    if (!(elapsed < fadeTime)) break;
    src->SetVolume(Lerp(start, 0, elapsed / fadeTime));
    co_await platform::WaitForFixedUpdate{};
    if (!(src = source.Get())) co_return;
  }
  switch (how) {
    case End::Stop:
      src->Stop();
      // Comes last because the callback may give up the instance; src is not touched afterwards.
      if (!onEnd.IsEmpty()) onEnd();
      break;
    case End::Mute:
      src->SetMute(true);
      // Restored only after muting, so the jump is silent, and a later FadeIn reads this volume as
      // its target.
      src->SetVolume(start);
      break;
    case End::Pause:
      src->Pause();
      src->SetVolume(start);
      break;
  }
}

}  // namespace

platform::Routine AudioSourceExtension::Play(Source source, float t) { return FadeIn(std::move(source), t, Start::Play); }
platform::Routine AudioSourceExtension::UnMute(Source source, float t) { return FadeIn(std::move(source), t, Start::UnMute); }
platform::Routine AudioSourceExtension::Resume(Source source, float t) { return FadeIn(std::move(source), t, Start::Resume); }
platform::Routine AudioSourceExtension::Stop(Source source, float t, Core::CallBack<> onAudioEnd) {
  return FadeOut(std::move(source), t, End::Stop, std::move(onAudioEnd));
}
platform::Routine AudioSourceExtension::Mute(Source source, float t) { return FadeOut(std::move(source), t, End::Mute, {}); }
platform::Routine AudioSourceExtension::Pause(Source source, float t) { return FadeOut(std::move(source), t, End::Pause, {}); }

}  // namespace Sonivo
