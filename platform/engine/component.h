// Engine components: behaviour attached to a scene object, driven by the engine's lifecycle.
//
// Lifecycle (all on the main thread, each at most as described):
//   Awake      once, when the component is added to an active object, or when its object first
//              becomes active in the hierarchy;
//   OnEnable   after Awake, and whenever the component becomes active and enabled again;
//   Start      once, in the first frame that begins after its creation (just before its first
//              Update), once it is active and enabled;
//   FixedUpdate, Update, LateUpdate   each frame while active and enabled and started;
//   OnGUIPass  each frame after LateUpdate while active and enabled and started: the GUI pass,
//              in which the component may draw with platform::GUI (platform/gui.h);
//   OnDisable  whenever it stops being active and enabled (also before destruction);
//   OnDestroy  once, at destruction, when Awake ran.
// An exception thrown by a callback is logged as an engine Exception and the engine goes on.
//
// Ownership: the engine owns components (through their scene object); everything else holds a
// Handle<T>. Raw pointers answered here are valid for the current call only.
//
// Named operations: a component registers the operations that SendMessage and Invoke may reach
// by name (typically in its constructor), e.g.
//   RegisterMessage("CallBack", &MyComponent::CallBack);                // void(std::string)
//   RegisterMessage("SetInitParamFromLauncher", &MyComponent::SetInit); // void(std::vector<std::any>)
// Copies made by Instantiate keep the table.
//
// Thread-safety: main-thread only.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/engine_object.h"
#include "platform/engine/routine.h"

namespace platform {

class SceneObject;
class Transform;

enum class MessageResult { Delivered, NoReceiver, BadArgument };

class Component : public EngineObject {
 public:
  ~Component() override;

  // The owning object; valid only while the component is not destroyed (check IsDestroyed or
  // hold a Handle before calling it from code that may outlive the component).
  SceneObject& gameObject() const { return *owner_; }
  Transform& transform() const;
  const std::string& name() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const;
  bool started() const { return started_; }
  bool awoken() const { return awoken_; }

  template <class T> T* GetComponent() const;
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;

  // The component's type name, for logs.
  virtual std::string TypeName() const;

  // --- routines ---
  // Starts `routine` on this component; runs it until its first wait. On an inactive object
  // the routine is not started: an engine error is logged and 0 is answered.
  RoutineId StartCoroutine(Routine routine);
  void StopCoroutine(RoutineId id);
  void StopAllCoroutines();

  // --- delayed calls by name, on scaled time ---
  // An unknown name logs an engine error and schedules nothing.
  void Invoke(const std::string& method, float seconds);
  // Calls `method` after `seconds`, then every `repeatRate` seconds (must be > 0, else an
  // engine error and nothing scheduled).
  void InvokeRepeating(const std::string& method, float seconds, float repeatRate);
  void CancelInvoke(const std::string& method);
  void CancelInvoke();
  bool IsInvoking(const std::string& method) const;
  bool IsInvoking() const;

  // --- named operations ---
  bool HasMessage(const std::string& method) const { return messages_.count(method) != 0; }
  // Runs the named operation with `arg` (empty for none). A missing operation answers
  // NoReceiver; an argument of the wrong type answers BadArgument with an engine error line.
  MessageResult Dispatch(const std::string& method, const std::any& arg);
  // SendMessage to this component's object (every component of it that has the operation).
  bool SendMessage(const std::string& method, const std::any& arg = {},
                   bool requireReceiver = true) const;

  // The copy made for Instantiate. The default copy-constructs the concrete type when it is
  // copy-constructible and default-constructs it otherwise; override for deep copies.
  virtual std::shared_ptr<Component> CloneComponent() const;

 protected:
  // Inline, as EngineObject's: a component type's constructor (in any library) makes its base
  // without a call into this one.
  Component() : EngineObject(Kind::kComponent) {}
  // Copies the enabled flag and the named operations; engine state starts fresh.
  Component(const Component& other);

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void FixedUpdate() {}
  virtual void OnGUIPass() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  template <class T>
  void RegisterMessage(const std::string& method, void (T::*fn)());
  template <class T, class A>
  void RegisterMessage(const std::string& method, void (T::*fn)(A));

 private:
  friend struct EngineAccess;
  friend class SceneObject;
  using Op = std::function<MessageResult(Component&, const std::any&)>;

  SceneObject* owner_ = nullptr;  // set when attached; the object outlives its components
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran without a matching OnDisable
  std::shared_ptr<Component> (*cloner_)(const Component&) = nullptr;
  std::map<std::string, Op> messages_;
  // Its places in owner_'s list and in the engine's list of components, kept by the engine
  // (each list renumbers its survivors when it compacts), so a destruction finds its entries
  // without a search.
  std::size_t ownerSlot_ = 0;
  std::size_t engineSlot_ = 0;
};

// --- templates ---

template <class T>
void Component::RegisterMessage(const std::string& method, void (T::*fn)()) {
  messages_[method] = [fn](Component& self, const std::any&) {
    (static_cast<T&>(self).*fn)();
    return MessageResult::Delivered;
  };
}

template <class T, class A>
void Component::RegisterMessage(const std::string& method, void (T::*fn)(A)) {
  using Arg = std::remove_cvref_t<A>;
  messages_[method] = [fn](Component& self, const std::any& arg) {
    if constexpr (std::is_same_v<Arg, std::any>) {
      (static_cast<T&>(self).*fn)(arg);
      return MessageResult::Delivered;
    } else {
      if (const Arg* v = std::any_cast<Arg>(&arg)) {
        (static_cast<T&>(self).*fn)(*v);
        return MessageResult::Delivered;
      }
      if constexpr (std::is_same_v<Arg, std::string>) {
        if (const char* const* s = std::any_cast<const char*>(&arg)) {
          (static_cast<T&>(self).*fn)(std::string(*s ? *s : ""));
          return MessageResult::Delivered;
        }
      }
      return MessageResult::BadArgument;
    }
  };
}

}  // namespace platform

// SceneObject and the component templates that need it.
#include "platform/engine/scene_object.h"
