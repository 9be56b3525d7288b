// The bases of the audio components placed on scene objects.
//
// SvComponent: the first enable waits for the start step, so that every component of a scene is
// created before any of them posts. Creation: with AudioManager::DisableAudio on the component
// destroys itself; an empty one (IsValid false) writes the Warning record "Component is empty"
// (Component, Activate, Initialization, named by its class). The enable and disable handlers run
// only on real changes after the start.
//
// SvTriggerHandler: activation by SetOn (awake/destroy, enable/disable, trigger or collision
// enter/exit with tag matching, or manual); `actived`/`disactived` make awake/destroy and
// enable/disable activations alternate. The contact notices (OnTriggerEnter ... OnCollisionExit)
// are the physics step's calls.
//
// SvUIHandler: the base of the UI sound components; its listener hooks are empty, so the UI
// toolkit calls the components' handlers directly.
//
// AudioTag: the tags an object carries for the tag matching.
//
// Ownership: engine components. Thread-safety: main thread only. Failure: none; empty handles are
// skipped by the handles themselves.
#pragma once

#include <string>
#include <vector>

#include "audio/model/references.h"
#include "platform/engine/collision.h"
#include "platform/engine/component.h"

namespace Sonivo {

enum class AudioTags : int { None = 0, Camera = 1, Player = 2, Enemy = 4, Ground = 8, Water = 16, AllTags = -1 };
inline bool SharesTag(AudioTags a, AudioTags b) { return (static_cast<int>(a) & static_cast<int>(b)) != 0; }

namespace Components {

enum class TriggerCondition : int { AwakeDestroy = 0, EnableDisable = 1, TriggerEnterExit = 2, CollisionEnterExit = 3, ManuallyControl = 4 };
enum class PostFrom : int { Self = 0, Other = 1 };

class SvComponent : public platform::Component {
 public:
  virtual bool IsValid() const { return true; }
  // The class name the records print (without namespace).
  virtual const char* ClassName() const = 0;
  std::string TypeName() const override { return ClassName(); }

 protected:
  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  virtual void HandleEnableEvent() {}
  virtual void HandleDisableEvent() {}
  // The emptiness check of the creation step.
  void WarnIfEmpty();
  static void PostEvents(const std::vector<PostEventReference>& events, Trigger trigger, platform::SceneObject* soundSource);

 private:
  bool _started = false;
  bool _enabled = false;
};

class SvUIHandler : public SvComponent {
 public:
  virtual void AddListener() {}
  virtual void RemoveListener() {}

 protected:
  void HandleEnableEvent() override { AddListener(); }
  void HandleDisableEvent() override { RemoveListener(); }
};

class SvTriggerHandler : public SvComponent {
 public:
  TriggerCondition SetOn = TriggerCondition::EnableDisable;
  Components::PostFrom PostFrom = Components::PostFrom::Self;
  AudioTags MatchTags = AudioTags::None;

  virtual void Activate(platform::SceneObject* source) { (void)source; }
  virtual void Deactivate(platform::SceneObject* source) { (void)source; }

  // The physics step's contact notices.
  virtual void OnTriggerEnter(platform::SceneObject* other);
  virtual void OnTriggerExit(platform::SceneObject* other);
  virtual void OnCollisionEnter(const platform::Collision& collision);
  virtual void OnCollisionExit(const platform::Collision& collision);

 protected:
  void Awake() override;
  void OnDestroy() override;
  void HandleEnableEvent() override;
  void HandleDisableEvent() override;
  bool CompareAudioTag(const platform::SceneObject* other) const;
  platform::SceneObject* GetEmitter(platform::SceneObject* other);
  void ActivateOnce();
  void DeactivateOnce();

 private:
  bool actived = false;
  bool disactived = false;
};

class AudioTag : public SvComponent {
 public:
  AudioTags Tags = AudioTags::None;
  const char* ClassName() const override { return "AudioTag"; }
};

}  // namespace Components
}  // namespace Sonivo
