/*
 * Builds and edits the tree of scene objects: creation, deep copying, reparenting, activation,
 * lookup by path, component slots and message dispatch. A parent link and the parent's child list
 * describe one relation and are changed together. SetActive and SetParent sample the effective
 * activity before and after their change, and run the lifecycle only when it really flipped.
 * Components enter through Attach and leave through ReleaseSlot, which finds them by the slot
 * index stored in each component.
 */
#include "platform/engine/scene_object.h"

#include <algorithm>

#include "platform/engine/engine_internal.h"
#include "platform/base/log.h"

namespace platform {

SceneObject::SceneObject(std::string name, bool isTemplate)
    : EngineObject(Kind::kSceneObject), name_(std::move(name)), template_(isTemplate) {}

SceneObject::~SceneObject() = default;

SceneObject* SceneObject::Create(std::string name) {
  return EngineAccess::NewObject(std::move(name), false);
}

SceneObject* SceneObject::CreateTemplate(std::string name) {
  return EngineAccess::NewObject(std::move(name), true);
}

namespace {

// Copies an object before its children, so that each child finds its new parent ready. No
// lifecycle is started here: Instantiate activates the root copy once the whole tree stands.
SceneObject* CloneTree(const SceneObject& src, SceneObject* parent, std::string name) {
  SceneObject* copy = EngineAccess::NewObject(std::move(name), false);
  copy->SetTag(src.tag());
  copy->SetLayer(src.layer());
  // Written directly because SetActive could run Activate or Deactivate on a half-built copy.
  EngineAccess::ActiveSelf(*copy) = src.activeSelf();
  if (parent) {
    EngineAccess::Parent(*copy) = parent;
    EngineAccess::Children(*parent).push_back(copy);
  }
  // Local values are copied, so under a different parent the copy's world placement can differ
  // from the original's.
  copy->transform().CopyLocalFrom(src.transform());
  for (Component* c : src.components()) {
    std::shared_ptr<Component> clone;
    Guarded("CloneComponent", [&] { clone = c->CloneComponent(); });
    // A component without a clone costs only itself; the remaining components and the children are
    // still copied.
    if (!clone) {
      EngineLog::Warning("Instantiate: " + c->TypeName() + " on " + src.name() +
                         " cannot be copied and is left out");
      continue;
    }
    // A clone that has no cloner takes the source's, so that the copy can itself be copied later.
    if (!EngineAccess::Cloner(*clone)) EngineAccess::Cloner(*clone) = EngineAccess::Cloner(*c);
    EngineAccess::List(*copy, std::move(clone));
  }
  for (SceneObject* child : src.children()) CloneTree(*child, copy, child->name());
  return copy;
}

}  // namespace

SceneObject* SceneObject::Instantiate(const SceneObject* original, SceneObject* parent) {
  if (!original || original->IsDestroyed()) return nullptr;
  // A destroyed parent counts as none: the copy becomes a root instead of being refused.
  if (parent && parent->IsDestroyed()) parent = nullptr;
  SceneObject* copy = CloneTree(*original, parent, original->name() + "(Clone)");
  // Under an inactive parent the copy stays dormant, since its effective activity depends on the
  // ancestors too.
  if (copy->activeInHierarchy()) EngineAccess::Activate(*copy);
  return copy;
}

std::string SceneObject::scene() const {
  // Only the root's scene_ and kept_ count, so a child needs no update when its root moves to
  // another scene.
  const SceneObject* r = this;
  while (r->parent_) r = r->parent_;
  if (r->template_) return "";
  return r->kept_ ? "DontDestroyOnLoad" : r->scene_;
}

bool SceneObject::activeInHierarchy() const { return EngineAccess::ActiveInHierarchy(*this); }

// Under an inactive parent only the flag changes: was and now are both false, so neither lifecycle
// call runs.
void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active || IsDestroyed()) return;
  const bool was = activeInHierarchy();
  activeSelf_ = active;
  const bool now = activeInHierarchy();
  if (was && !now) EngineAccess::Deactivate(*this);
  if (!was && now) EngineAccess::Activate(*this);
}

SceneObject* SceneObject::root() {
  SceneObject* r = this;
  while (r->parent_) r = r->parent_;
  return r;
}

SceneObject* SceneObject::GetChild(int index) const {
  if (index < 0 || index >= static_cast<int>(children_.size())) return nullptr;
  return children_[static_cast<std::size_t>(index)];
}

bool SceneObject::IsChildOf(const SceneObject* ancestor) const {
  for (const SceneObject* o = this; o; o = o->parent_)
    if (o == ancestor) return true;
  return false;
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
  if (IsDestroyed() || parent == parent_) return;
  if (parent && parent->IsDestroyed()) return;
  // IsChildOf also answers true for the object itself, so one test stops both cases. A cycle would
  // make the walks up the parent links endless.
  if (parent && parent->IsChildOf(this)) {
    EngineLog::Error("SetParent: " + name_ + " cannot become a child of itself or of a descendant");
    return;
  }
  // All of these are derived through the parent chain, so they must be read before the link
  // changes.
  const bool was = activeInHierarchy();
  const Vector3 pos = transform_.position();
  const Quaternion rot = transform_.rotation();
  const Vector3 scale = transform_.lossyScale();
  const std::string oldScene = scene();

  if (parent_) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    // Being kept across scenes is a property of roots; a child follows its new root.
    kept_ = false;
  } else {
    // An object leaving a kept tree joins the active scene, and any other keeps the scene of its
    // former root. That scene is empty below a template root, hence the fallback on the next line.
    scene_ = oldScene == "DontDestroyOnLoad" ? State().activeScene : oldScene;
    if (scene_.empty()) scene_ = State().activeScene;
  }

  if (worldPositionStays) {
    transform_.SetPosition(pos);
    transform_.SetRotation(rot);
    // Divides the old world scale by the new parent's: world scale 6 under a parent of scale 2
    // gives local scale 3. On an axis where the parent's scale is 0 no quotient exists, and the
    // old world value becomes the local one.
    const Vector3 ps = parent_ ? parent_->transform_.lossyScale() : Vector3::one();
    transform_.SetLocalScale({ps.x != 0 ? scale.x / ps.x : scale.x, ps.y != 0 ? scale.y / ps.y : scale.y,
                              ps.z != 0 ? scale.z / ps.z : scale.z});
  }
  const bool now = activeInHierarchy();
  if (was && !now) EngineAccess::Deactivate(*this);
  if (!was && now) EngineAccess::Activate(*this);
}

int SceneObject::GetSiblingIndex() const {
  if (!parent_) {
    int i = 0;
    // Roots have no sibling list of their own, so the position among the engine's roots is used; a
    // root not found there answers 0.
    for (SceneObject* r : Engine::RootObjects()) {
      if (r == this) return i;
      ++i;
    }
    return 0;
  }
  auto& sib = parent_->children_;
  return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void SceneObject::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& sib = parent_->children_;
  // Removed first, so the index refers to the list without this object, and the clamp allows
  // insertion at the end: in [A, B, C], moving A to 2 gives [B, C, A].
  std::erase(sib, this);
  index = std::clamp(index, 0, static_cast<int>(sib.size()));
  sib.insert(sib.begin() + index, this);
}

// Takes one name per pass: "a/b" first looks for "a" with "b" left over, then for "b" with nothing
// left. The first live child of a matching name is followed without backtracking, so a "b" under a
// second "a" is not found. An empty path answers null.
SceneObject* SceneObject::FindChild(std::string_view path) const {
  const SceneObject* cur = this;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    const SceneObject* next = nullptr;
    for (SceneObject* c : cur->children_) {
      if (c->name_ == part && !c->IsDestroyed()) {
        next = c;
        break;
      }
    }
    if (!next) return nullptr;
    cur = next;
  }
  return cur == this ? nullptr : const_cast<SceneObject*>(cur);
}

std::vector<Component*> SceneObject::components() const {
  std::vector<Component*> out;
  out.reserve(components_.size());
  for (const auto& c : components_)
    if (c && !c->IsDestroyed()) out.push_back(c.get());
  return out;
}

void SceneObject::ReleaseSlot(const Component& c) {
  const std::size_t slot = c.ownerSlot_;
  // Ignores a component that its recorded slot does not hold, so a repeated release does not count
  // the slot twice.
  if (slot >= components_.size() || components_[slot].get() != &c) return;
  // This may drop the last reference, so c must not be used from here on.
  components_[slot].reset();
  // Compacts only when more than half the slots are empty: with four slots the second release
  // gives 4 > 4 and waits, the third gives 6 > 4 and compacts.
  if (++emptySlots_ * 2 > components_.size()) {
    std::erase_if(components_, [](const std::shared_ptr<Component>& p) { return !p; });
    // Compaction shifts the survivors, and the next ReleaseSlot needs each stored index to match
    // its position.
    for (std::size_t i = 0; i < components_.size(); ++i) components_[i]->ownerSlot_ = i;
    emptySlots_ = 0;
  }
}

namespace {

// Out of line and cold, so that the message's making does not weigh on every Attach.
[[gnu::cold, gnu::noinline]] void LogAddToDestroyed(const Component& c, const std::string& name) {
  EngineLog::Error("AddComponent " + c.TypeName() + ": the object " + name + " is destroyed");
}

}  // namespace

Component* SceneObject::Attach(std::shared_ptr<Component>&& c,
                               std::shared_ptr<Component> (*cloner)(const Component&)) {
  if (IsDestroyed() || EngineAccess::Destroying(*this)) [[unlikely]] {
    LogAddToDestroyed(*c, name_);
    return nullptr;
  }
  Component* raw = c.get();
  // Set before the component awakes, so that code run by its Awake can already copy the object.
  c->cloner_ = cloner;
  EngineAccess::List(*this, std::move(c));
  if (EngineAccess::ActiveInHierarchy(*this)) EngineAccess::AwakeAndEnable(*raw);
  // Awake or OnEnable may destroy the component at once; the caller then gets null.
  return raw->IsDestroyed() ? nullptr : raw;
}

bool SceneObject::SendMessage(const std::string& method, const std::any& arg,
                              bool requireReceiver) {
  // Kept apart because a component that has the method but does not deliver it still counts as a
  // receiver, which suppresses the error below. Components added during the dispatch are not in
  // the snapshot and get no call.
  bool found = false, delivered = false;
  // An operation may destroy components or add some.
  std::vector<std::weak_ptr<Component>> comps(components_.begin(), components_.end());
  for (auto& w : comps) {
    auto c = w.lock();  // an emptied slot gives an empty reference
    if (!c || c->IsDestroyed() || !c->HasMessage(method)) continue;
    found = true;
    if (c->Dispatch(method, arg) == MessageResult::Delivered) delivered = true;
  }
  if (!found && requireReceiver)
    EngineLog::Error("SendMessage " + method + " has no receiver!");
  return delivered;
}

}  // namespace platform
