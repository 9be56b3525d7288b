/*
 * Reacts to contacts and activation by posting events, loading banks or setting switches. Each
 * contact handler goes through two inherited steps: CompareAudioTag decides whether the other
 * object counts, then GetEmitter picks the object that receives the sound or the switch. Bank
 * loading is the part that waits for answers: Activate opens a numbered round and hands one shared
 * callback to the loads it starts, and Done counts their reports until the round's target is
 * reached.
 */
#include "audio/components/scene_sounds.h"

#include <cmath>

#include "audio/runtime/bank_manager.h"
#include "platform/engine/scene_object.h"

namespace Sonivo::Components {

namespace {
template <class R>
bool AnyNamed(const std::vector<R>& refs) {
  for (const auto& r : refs)
    if (r.IsValid()) return true;
  return false;
}
float Length(const platform::Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
}  // namespace

bool ColliderSound::IsValid() const {
  if (AnyNamed(EnterEvents)) return true;
  for (const auto& e : ExitEvents)
    if (e.IsValid() || CollisionForceParameter.IsValid()) return true;
  return false;
}

void ColliderSound::OnTriggerEnter(platform::SceneObject* other) {
  if (CompareAudioTag(other)) PostEvents(EnterEvents, Trigger::ColliderSound, GetEmitter(other));
}

void ColliderSound::OnTriggerExit(platform::SceneObject* other) {
  if (CompareAudioTag(other)) PostEvents(ExitEvents, Trigger::ColliderSound, GetEmitter(other));
}

void ColliderSound::OnCollisionEnter(const platform::Collision& collision) {
  if (!CompareAudioTag(collision.gameObject)) return;
  platform::SceneObject* at = GetEmitter(collision.gameObject);
  // The parameter is set before the events are posted and on the same object, so a sound started
  // by this hit can already use the force. With relative velocity (3, 4, 0) and ValueScale 2 the
  // length is 5 and the value set is 10.
  CollisionForceParameter.SetValue(Length(collision.relativeVelocity) * ValueScale, at, Trigger::ColliderSound);
  PostEvents(EnterEvents, Trigger::ColliderSound, at);
}

void ColliderSound::OnCollisionExit(const platform::Collision& collision) {
  if (CompareAudioTag(collision.gameObject))
    PostEvents(ExitEvents, Trigger::ColliderSound, GetEmitter(collision.gameObject));
}

// A caller that registers after the load has finished is answered at once; otherwise the callback
// waits for Done. There is one slot, so a second registration before that replaces the first.
void LoadBank::SetLoadFinished(Core::CallBack<> callback) {
  if (isLoadFinish) {
    callback();
    return;
  }
  onLoadFinished = std::move(callback);
}

void LoadBank::OnValidate() {
  if (AsyncMode) SyncBanks.clear();
}

void LoadBank::Done(std::uint64_t round) {
  if (round != round_) return;
  // With three banks the target is 3: the first two reports return here and the third completes
  // the round.
  if (++count_ < target_) return;
  isLoadFinish = true;
  // The slot is emptied before the call, so a registration is answered once, and the callback may
  // itself call SetLoadFinished, which answers immediately because isLoadFinish is already true.
  Core::CallBack<> callback = std::move(onLoadFinished);
  onLoadFinished = Core::CallBack<>();
  callback();
}

void LoadBank::Activate(platform::SceneObject* source) {
  // The round, count and target are set before the first load is issued, so a report that arrives
  // while the loop is still running is counted correctly.
  const std::uint64_t round = ++round_;
  count_ = 0;
  target_ = static_cast<int>(AsyncMode ? AsyncBanks.size() : SyncBanks.size());
  const platform::Handle<LoadBank> self(this);
  auto done = Core::CallBack<>::Lambda(self, [this, round] { Done(round); });
  if (AsyncMode) {
    for (const auto& ref : AsyncBanks) ref.Load(source, Trigger::LoadBank, done);
  } else {
    for (const auto& bank : SyncBanks)
      if (bank && bank->IsValid()) BankManager::LoadBank(bank->name(), done, &gameObject(), Trigger::Code);
  }
}

void LoadBank::Deactivate(platform::SceneObject* source) {
  if (AsyncMode) {
    for (const auto& ref : AsyncBanks)
      if (ref.UnloadOnDisable) ref.Unload(source, Trigger::LoadBank);
  } else {
    for (const auto& bank : SyncBanks)
      if (bank && bank->IsValid()) BankManager::UnloadBank(bank, &gameObject());
  }
  isLoadFinish = false;
}

bool LoadBank::IsValid() const {
  if (AnyNamed(AsyncBanks)) return true;
  for (const auto& b : SyncBanks)
    if (b && b->IsValid()) return true;
  return false;
}

void SetSwitch::Apply(const std::vector<SetSwitchReference>& switches, platform::SceneObject* source) {
  for (const auto& s : switches) {
    if (IsGlobal)
      s.SetValueGlobal(Trigger::SetSwitch);
    else
      s.SetValue(source, Trigger::SetSwitch);
  }
}

void SetSwitch::Activate(platform::SceneObject* source) { Apply(OnSwitches, source); }
void SetSwitch::Deactivate(platform::SceneObject* source) { Apply(OffSwitches, source); }

bool SetSwitch::IsValid() const { return AnyNamed(OnSwitches) || AnyNamed(OffSwitches); }

// Calls Activate directly rather than through ActivateOnce, so the base's alternation marks are
// neither checked nor changed here.
void SetSwitch::HandleEnableEvent() {
  if (SetOn == TriggerCondition::EnableDisable && !OnSwitches.empty()) Activate(&gameObject());
}

void SetSwitch::HandleDisableEvent() {
  if (SetOn == TriggerCondition::EnableDisable) Deactivate(&gameObject());
}

void SetSwitch::OnTriggerEnter(platform::SceneObject* other) {
  if (SetOn == TriggerCondition::TriggerEnterExit && !OnSwitches.empty() && CompareAudioTag(other))
    Activate(GetEmitter(other));
}

void SetSwitch::OnTriggerExit(platform::SceneObject* other) {
  if (SetOn == TriggerCondition::TriggerEnterExit && CompareAudioTag(other)) Deactivate(GetEmitter(other));
}

void SetSwitch::OnCollisionEnter(const platform::Collision& collision) {
  if (SetOn == TriggerCondition::CollisionEnterExit && !OnSwitches.empty() && CompareAudioTag(collision.gameObject))
    Activate(GetEmitter(collision.gameObject));
}

void SetSwitch::OnCollisionExit(const platform::Collision& collision) {
  if (SetOn == TriggerCondition::CollisionEnterExit && CompareAudioTag(collision.gameObject))
    Deactivate(GetEmitter(collision.gameObject));
}

}  // namespace Sonivo::Components
