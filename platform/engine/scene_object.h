// Scene objects: named nodes of the scene hierarchy that carry a transform and components.
//
// Creation: SceneObject::Create (a live object in the active scene) or CreateTemplate (an
// object outside every scene: never updated, never found by name, only copied by Instantiate).
// Destruction: Engine::Destroy (at the end of the frame, idempotent) or Engine::DestroyImmediate;
// destroying an object destroys its children and components.
//
// Ownership: the engine owns every object; a parent lists its children in order but does not own
// them. Raw pointers answered here are valid for the current call only; keep a
// Handle<SceneObject> beyond it.
//
// Thread-safety: main-thread only.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/engine_object.h"
#include "platform/engine/recycled_storage.h"
#include "platform/engine/transform.h"

namespace platform {

class SceneObject : public EngineObject {
 public:
  // A new, active, root object in the active scene.
  static SceneObject* Create(std::string name);
  // A new template object (see above).
  static SceneObject* CreateTemplate(std::string name);
  // Deep copy of `original` (objects and components, through each component's clone hook) as a
  // live object named original.name() + "(Clone)", under `parent` (null: a root in the active
  // scene). The copy's components get Awake/OnEnable when it is active. Null for a null or
  // destroyed original.
  static SceneObject* Instantiate(const SceneObject* original, SceneObject* parent = nullptr);

  ~SceneObject() override;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  int layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }
  bool isTemplate() const { return template_; }
  // The scene the object belongs to ("DontDestroyOnLoad" for objects kept across scenes; the
  // root's scene for children).
  std::string scene() const;

  bool activeSelf() const { return activeSelf_; }
  // Active itself and every ancestor active, and not a template, and not destroyed.
  bool activeInHierarchy() const;
  // Deactivating ends the routines of every component below and calls OnDisable where due;
  // activating runs Awake/OnEnable where due.
  void SetActive(bool active);

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  // --- hierarchy ---
  SceneObject* parent() const { return parent_; }
  SceneObject* root();
  std::vector<SceneObject*> children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  SceneObject* GetChild(int index) const;  // null when out of range
  // Moves the object under `parent` (null: to the root), appended as the last child. With
  // worldPositionStays the world placement is kept. Parenting under itself or a descendant is
  // refused with an engine error.
  void SetParent(SceneObject* parent, bool worldPositionStays = true);
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);  // clamped
  // A descendant by name or '/'-separated path of names ("a/b"), inactive ones included.
  SceneObject* FindChild(std::string_view path) const;
  bool IsChildOf(const SceneObject* ancestor) const;  // true for itself too

  // --- components ---
  // Null (with an engine error) when the object is destroyed or being destroyed.
  template <class T, class... Args> T* AddComponent(Args&&... args);
  template <class T> T* GetComponent() const;
  template <class T> T* GetOrAddComponent();
  template <class T> std::vector<T*> GetComponents() const;
  // Self first, then the children depth-first in order; objects that are not active in the
  // hierarchy are skipped unless includeInactive.
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  template <class T> T* GetComponentInParent() const;
  // Components not yet destroyed, in order of addition.
  std::vector<Component*> components() const;

  // Runs the named operation on every component of this object that has it. With
  // requireReceiver, none having it logs the engine error "SendMessage <method> has no receiver!".
  // Answers whether any component ran it (a wrong argument type is logged and counts as not run).
  bool SendMessage(const std::string& method, const std::any& arg = {},
                   bool requireReceiver = true);

 private:
  friend struct EngineAccess;
  friend class Component;
  SceneObject(std::string name, bool isTemplate);
  // Takes ownership of `c` and runs its lifecycle as due; null (with an engine error) on a
  // destroyed object.
  Component* Attach(std::shared_ptr<Component>&& c,
                    std::shared_ptr<Component> (*cloner)(const Component&));
  template <class T> void CollectInChildren(std::vector<T*>& out, bool includeInactive,
                                            bool firstOnly) const;
  // Lets go of a destroyed component's slot (see components_).
  void ReleaseSlot(const Component& c);

  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool template_ = false;
  bool kept_ = false;          // DontDestroyOnLoad (roots)
  std::string scene_;          // the scene of a root
  SceneObject* parent_ = nullptr;
  std::vector<SceneObject*> children_;
  // Owning, in order of addition. A destroyed component's slot is emptied (null), not erased, so
  // that an object carrying many components (every sound playing on it) does not move its whole
  // list at each destruction; the list is compacted once half of it is empty.
  std::vector<std::shared_ptr<Component>> components_;
  std::size_t emptySlots_ = 0;  // null entries of components_
  Transform transform_{this};
};

// --- templates ---

namespace detail {
template <class T>
std::shared_ptr<Component> CloneAs(const Component& c) {
  if constexpr (std::is_copy_constructible_v<T>) {
    return std::make_shared<T>(static_cast<const T&>(c));
  } else if constexpr (std::is_default_constructible_v<T>) {
    return std::make_shared<T>();
  } else {
    return nullptr;
  }
}
}  // namespace detail

template <class T, class... Args>
T* SceneObject::AddComponent(Args&&... args) {
  static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
  auto c = std::allocate_shared<T>(detail::RecycledStorage<T>(), std::forward<Args>(args)...);
  return static_cast<T*>(Attach(std::move(c), &detail::CloneAs<T>));
}

template <class T>
T* SceneObject::GetComponent() const {
  for (const auto& c : components_)
    if (c && !c->IsDestroyed())
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
  return nullptr;
}

template <class T>
T* SceneObject::GetOrAddComponent() {
  if (T* t = GetComponent<T>()) return t;
  return AddComponent<T>();
}

template <class T>
std::vector<T*> SceneObject::GetComponents() const {
  std::vector<T*> out;
  for (const auto& c : components_)
    if (c && !c->IsDestroyed())
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  return out;
}

template <class T>
void SceneObject::CollectInChildren(std::vector<T*>& out, bool includeInactive,
                                    bool firstOnly) const {
  if (!includeInactive && !activeInHierarchy()) return;
  for (const auto& c : components_) {
    if (!c || c->IsDestroyed()) continue;
    if (auto* t = dynamic_cast<T*>(c.get())) {
      out.push_back(t);
      if (firstOnly) return;
    }
  }
  for (SceneObject* child : children_) {
    child->CollectInChildren(out, includeInactive, firstOnly);
    if (firstOnly && !out.empty()) return;
  }
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  std::vector<T*> out;
  CollectInChildren(out, includeInactive, true);
  return out.empty() ? nullptr : out.front();
}

template <class T>
std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  CollectInChildren(out, includeInactive, false);
  return out;
}

template <class T>
T* SceneObject::GetComponentInParent() const {
  for (const SceneObject* o = this; o; o = o->parent_)
    if (T* t = o->GetComponent<T>()) return t;
  return nullptr;
}

template <class T>
T* Component::GetComponent() const {
  return owner_ ? owner_->GetComponent<T>() : nullptr;
}

template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return owner_ ? owner_->GetComponentInChildren<T>(includeInactive) : nullptr;
}

}  // namespace platform
