// SoundClip: the leaf of a sound-effect tree. It owns one engine clip and, when asked to play,
// makes one instance component on the scene object (a RandomLoopClipsInstance under a looping
// random container, else a SoundClipInstance), which passes the voice limiter and sounds.
//
// Play order: probability roll, live object and sound on, clip present with data, this leaf's
// voice limits, the instance kind, the fade (the leaf's FadeInTime when above 0). A refusal
// before the instance runs the end callback once at once and makes no instance (so the counts
// the parents took are released); a limiter refusal makes the instance, which calls back once
// and is stopped at once. A leaf without a clip (or whose clip has no data) is refused with the
// line "AudioClip of SoundClip <name> is missing!" instead of making an instance that never ends.
//
// Ownership: shared authored asset; its live instances are listed by handle, in the order they
// started. Each instance remembers its place in the list, so a removal empties that place
// (closed up, order kept, once the empty places are half the list) instead of searching. Thread-safety: main
// thread only. Failure: records and engine log lines; nothing throws.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/containers/sound_container.h"
#include "audio/model/event_instance_kinds.h"

namespace Sonivo {

class SoundClip : public SoundContainer {
 public:
  SoundClip() : SoundContainer(LeafKind{}) {}
  std::shared_ptr<platform::AudioClip> Clip;
  bool Loop = false;
  bool SeekRandomPosition = false;

  std::string Play(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback) override;
  // Play without making its answer: whether it sounded (a parent answers its own name).
  // `chooser`: the node whose play logic chose this leaf, alive for the call (null: none).
  bool PlayLeaf(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback,
                SoundContainer* chooser = nullptr);
  std::string PlayNested(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback) override {
    return Play(soundSource, fadeInTime, std::move(endCallback));
  }
  void Stop(platform::SceneObject* soundSource, float fadeOutTime) override;
  void StopAll(float fadeOutTime) override;
  void Mute(platform::SceneObject* soundSource, float fadeOutTime) override;
  void UnMute(platform::SceneObject* soundSource, float fadeInTime) override;
  void Pause(platform::SceneObject* soundSource, float fadeOutTime) override;
  void Resume(platform::SceneObject* soundSource, float fadeInTime) override;
  void Init() override;
  void Dispose() override;
  void CleanUp() override;
  bool IsValid() const override { return Clip != nullptr; }

  // This leaf's own weak reference (empty for a leaf no shared_ptr owns), made once: every
  // instance holds one.
  const std::weak_ptr<SoundClip>& WeakSelf();

  void AddInstance(SoundClipInstance* instance);
  void RemoveInstance(SoundClipInstance* instance, const std::string& soundClipName);
  // The live instances (destroyed ones are skipped).
  std::vector<SoundClipInstance*> PlayingInstances() const;

  // Voice counting of this leaf (the instance kinds release through the end callback).
  using SoundContainer::CurrentVoicesGameObject;
  const char* ClassName() const override { return "SoundClip"; }

 protected:
  void ReadAudioFields(AssetFields& fields) override;

 private:
  template <class F>
  void ForEach(platform::SceneObject* emitter, F&& fn);
  // Closes up the emptied places, keeping the order, and tells each instance its new place.
  void CloseUpPlaces();
  // Empties the list (Init, Dispose); the instances it held are no longer listed here.
  void ForgetInstances();
  std::vector<platform::Handle<SoundClipInstance>> _playingInstances;  // an empty reference: a removed place
  std::size_t _removedPlaces = 0;
  std::weak_ptr<SoundClip> _self;
};

inline SoundClip* SoundContainer::AsLeaf() { return isLeaf_ ? static_cast<SoundClip*>(this) : nullptr; }

}  // namespace Sonivo
