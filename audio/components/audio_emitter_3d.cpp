/*
 * Decides which scene object carries an emitter's sounds and keeps a follower object alive just as
 * long as it has voices. GetSoundSource makes the choice, caches it in _emitter and counts a voice
 * for each play on a follower. PostEvents3D corrects that count after a refused play, and AudioEnd
 * lowers it as voices finish.
 */
#include "audio/components/audio_emitter_3d.h"

#include "audio/model/audio_event_instance.h"
#include "audio/runtime/global_audio_emitter.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/transform.h"
#include "platform/media/audio_source.h"

namespace Sonivo::Components {

void AudioTransformFollower::Start() {
  // Invoke finds the method by this name, so it is registered first.
  RegisterMessage("CheckVoiceExistence", &AudioTransformFollower::CheckVoiceExistence);
  Invoke("CheckVoiceExistence", 0.5f);
}

void AudioTransformFollower::CheckVoiceExistence() {
  if (!gameObject().GetComponent<platform::AudioSource>()) platform::Engine::Destroy(&gameObject());
}

void AudioTransformFollower::LateUpdate() {
  // Once the emitter is destroyed the handle is empty and the follower stays at its last position,
  // where its sounds can finish.
  if (AudioEmitter3D* master = Master.Get()) {
    transform().SetPosition(master->transform().position());
    transform().SetRotation(master->transform().rotation());
  }
}

void AudioTransformFollower::AudioEnd(AudioEventInstance* instance) {
  // The test uses the count before the decrement: at 2 only the ended instance goes, at 1 the
  // whole object does.
  const int before = VoiceCount--;
  if (before <= 1)
    platform::Engine::Destroy(&gameObject());
  else if (instance)
    platform::Engine::Destroy(instance);
}

platform::SceneObject* AudioEmitter3D::GetSoundSource(bool isPlay) {
  platform::SceneObject* emitter = _emitter.Get();
  const bool follows = IsUpdatePosition && !StopOnDestroy && isPlay;
  if (!emitter) {
    if (IsUpdatePosition && (StopOnDestroy || !isPlay)) {
      emitter = &gameObject();
    } else if (follows) {
      emitter = platform::SceneObject::Create(gameObject().name() + " (AudioSource)");
      emitter->transform().SetPosition(transform().position());
      auto* follower = emitter->AddComponent<AudioTransformFollower>();
      follower->Master = platform::Handle<AudioEmitter3D>(this);
      follower->VoiceCount = 1;
    } else if (!IsUpdatePosition && StopOnDestroy) {
      emitter = &gameObject();
    } else {
      emitter = GlobalAudioEmitter::GlobalObject.Get();
    }
    // If the global object was null the handle stays empty, and the next call chooses again.
    _emitter = platform::Handle<platform::SceneObject>(emitter);
  } else if (follows) {
    if (auto* follower = emitter->GetComponent<AudioTransformFollower>()) ++follower->VoiceCount;
  }
  return emitter;
}

void AudioEmitter3D::PostEvents3D(const std::vector<PostEventReference>& events, Trigger trigger) {
  for (const auto& e : events) {
    const bool isPlay = e.Action == AudioEventAction::Play;
    platform::SceneObject* source = GetSoundSource(isPlay);
    auto* follower = isPlay && source ? source->GetComponent<AudioTransformFollower>() : nullptr;
    // GetSoundSource has already counted this play. Two instances before and three after confirm
    // the count; two and two give it back.
    const std::size_t before = follower ? source->GetComponents<AudioEventInstance>().size() : 0;
    e.Post(source, trigger);
    // A refused play is no voice: counting it would keep the follower alive for ever.
    if (follower && !follower->IsDestroyed() && source->GetComponents<AudioEventInstance>().size() <= before)
      --follower->VoiceCount;
  }
}

}  // namespace Sonivo::Components
