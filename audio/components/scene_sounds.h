// The scene components that do not play from an emitter of their own choosing, or play through
// others: ColliderSound (contacts), LoadBank (banks while active), SetSwitch (switch values),
// MusicPlayer (one music event on enable).
//
// ColliderSound handles its own contacts (SetOn has no effect): a matching collider entering
// posts EnterEvents on GetEmitter(other), leaving posts ExitEvents; a collision first sets
// CollisionForceParameter to |relative velocity| x ValueScale there.
// LoadBank loads its banks on Activate and reports through SetLoadFinished when every one has
// reported; entries that are absent or invalid count but never report (so a LoadBank with such
// entries, or with none, never reports: kept, callers may rely on it). Deactivate unloads.
// SetSwitch applies OnSwitches on activation and OffSwitches on deactivation, globally or on the
// source object.
//
// Ownership: engine components; LoadBank shares its bank assets. Thread-safety: main thread only.
// Failure: none.
#pragma once

#include <memory>
#include <vector>

#include "audio/components/audio_emitter_3d.h"
#include "audio/model/sound_bank.h"

namespace Sonivo::Components {

class ColliderSound : public AudioEmitter3D {
 public:
  std::vector<PostEventReference> EnterEvents;
  std::vector<PostEventReference> ExitEvents;
  AudioParameterReference CollisionForceParameter{std::string()};
  float ValueScale = 1;

  bool IsValid() const override;
  const char* ClassName() const override { return "ColliderSound"; }
  void OnTriggerEnter(platform::SceneObject* other) override;
  void OnTriggerExit(platform::SceneObject* other) override;
  void OnCollisionEnter(const platform::Collision& collision) override;
  void OnCollisionExit(const platform::Collision& collision) override;
};

class LoadBank : public AudioEmitter3D {
 public:
  bool AsyncMode = true;
  std::vector<std::shared_ptr<SoundBank>> SyncBanks;
  std::vector<LoadBankReference> AsyncBanks;

  void SetLoadFinished(Core::CallBack<> callback);
  void OnValidate();
  bool isLoadFinished() const { return isLoadFinish; }
  void Activate(platform::SceneObject* source) override;
  void Deactivate(platform::SceneObject* source) override;
  bool IsValid() const override;
  const char* ClassName() const override { return "LoadBank"; }

 private:
  void Done(std::uint64_t round);
  Core::CallBack<> onLoadFinished;
  bool isLoadFinish = false;
  std::uint64_t round_ = 0;  // a load round; reports of an earlier round are ignored
  int count_ = 0;
  int target_ = 0;
};

class SetSwitch : public SvTriggerHandler {
 public:
  std::vector<SetSwitchReference> OnSwitches;
  std::vector<SetSwitchReference> OffSwitches;
  bool IsGlobal = false;

  void Activate(platform::SceneObject* source) override;
  void Deactivate(platform::SceneObject* source) override;
  bool IsValid() const override;
  const char* ClassName() const override { return "SetSwitch"; }
  void OnTriggerEnter(platform::SceneObject* other) override;
  void OnTriggerExit(platform::SceneObject* other) override;
  void OnCollisionEnter(const platform::Collision& collision) override;
  void OnCollisionExit(const platform::Collision& collision) override;

 protected:
  void HandleEnableEvent() override;
  void HandleDisableEvent() override;

 private:
  void Apply(const std::vector<SetSwitchReference>& switches, platform::SceneObject* source);
};

class MusicPlayer : public SvComponent {
 public:
  PostEventReference musicevent{std::string()};
  const char* ClassName() const override { return "MusicPlayer"; }

 protected:
  void HandleEnableEvent() override { musicevent.Post(nullptr, Trigger::Code); }
};

}  // namespace Sonivo::Components
