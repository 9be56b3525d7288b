/*
 * Keeps the tree of display objects and decides how nodes enter, leave and end in it. A component
 * holds strong references to its children and each child a weak one back, so adding and removing
 * change both sides together. Clicks and visibility walk up that weak link towards the root, and
 * name lookups walk down. Disposal takes the children first, then the base step detaches the
 * object and keeps it until the next stage update.
 */
#include "platform/ui/ui_object.h"

#include <algorithm>
#include <exception>

#include "platform/ui/ui_controller.h"
#include "platform/ui/ui_package.h"
#include "platform/ui/ui_root.h"
#include "platform/ui/ui_widgets.h"

namespace platform {

GObject::GObject() = default;
GObject::~GObject() = default;

void GObject::SetXY(float x, float y) {
  x_ = x;
  y_ = y;
}

void GObject::SetSize(float width, float height) {
  width_ = width;
  height_ = height;
}

void GObject::MakeFullScreen() {
  GRoot& root = GRoot::inst();
  SetXY(0, 0);
  SetSize(root.width(), root.height());
}

GComponent* GObject::parent() const {
  auto p = parent_.lock();
  return p ? p.get() : nullptr;
}

// The name is resolved anew at each call, so a renamed or removed group stops counting at once. If
// the first sibling of that name is no group, the answer is null and onStage treats the object as
// ungrouped.
GGroup* GObject::group() const {
  if (groupName_.empty()) return nullptr;
  GComponent* p = parent();
  if (!p) return nullptr;
  GObject* g = p->GetChild(groupName_);
  return g ? g->asGroup() : nullptr;
}

bool GObject::onStage() const {
  if (!visible_ || disposed_) return false;
  if (const GGroup* g = group(); g && !g->visible()) return false;
  const GComponent* p = parent();
  // The recursion ends at an object without a parent, and just the root passes there: a visible
  // tree that was never added to the root is off stage.
  if (!p) return this == static_cast<const GObject*>(&GRoot::inst());
  return p->onStage();
}

void GObject::RemoveFromParent() {
  if (GComponent* p = parent()) p->RemoveChild(this);
}

bool GObject::FireClick() {
  if (disposed_ || !onStage()) return false;
  // The handlers may dispose this object; keep it alive for the call.
  auto keep = shared_from_this();
  try {
    onClick.Call();
  } catch (const std::exception& e) {
    Stage::ReportException(e.what());
  } catch (...) {
    Stage::ReportException("unknown exception in a click handler");
  }
  return true;
}

// The fade starts from the alpha at the time of the call. The callback's weak reference lets the
// object end during a fade, and the target set here is what Dispose kills by.
std::shared_ptr<GTweener> GObject::TweenFade(float endAlpha, float duration) {
  std::weak_ptr<GObject> self = weak_from_this();
  auto t = GTween::To(alpha_, endAlpha, duration);
  t->SetTarget(this).OnApply([self](GTweener& tw) {
    if (auto o = self.lock()) o->SetAlpha(tw.value());
  });
  return t;
}

void GObject::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  GTween::Kill(this, false);
  onClick.Clear();
  // The parent may hold the only reference, and an override goes on after this returns: the
  // object is released at the next stage update instead of here.
  if (auto keep = weak_from_this().lock()) internal::KeepUntilNextUpdate(std::move(keep));
  RemoveFromParent();
}

GComponent* GObject::asCom() { return dynamic_cast<GComponent*>(this); }
GButton* GObject::asButton() { return dynamic_cast<GButton*>(this); }
GTextField* GObject::asTextField() { return dynamic_cast<GTextField*>(this); }
GProgressBar* GObject::asProgress() { return dynamic_cast<GProgressBar*>(this); }
GLoader* GObject::asLoader() { return dynamic_cast<GLoader*>(this); }
GGroup* GObject::asGroup() { return dynamic_cast<GGroup*>(this); }

// Defined here, where Controller and Transition are complete types: the header only declares them,
// and destroying the unique_ptr vectors needs the full types.
GComponent::GComponent() = default;
GComponent::~GComponent() = default;

GObject* GComponent::AddChild(std::shared_ptr<GObject> child) {
  return AddChildAt(std::move(child), numChildren());
}

GObject* GComponent::AddChildAt(std::shared_ptr<GObject> child, int index) {
  if (!child || child.get() == this || child->isDisposed()) return nullptr;
  if (child->parent() == this) {
    SetChildIndex(child.get(), index);
    return child.get();
  }
  child->RemoveFromParent();
  index = std::clamp(index, 0, numChildren());
  // shared_from_this needs a shared_ptr to hold this component already, so children cannot be
  // added in a constructor.
  child->parent_ = std::static_pointer_cast<GComponent>(shared_from_this());
  GObject* raw = child.get();
  children_.insert(children_.begin() + index, std::move(child));
  return raw;
}

std::shared_ptr<GObject> GComponent::RemoveChild(GObject* child, bool dispose) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  // Copied before the erase, which may drop the last reference. The parent link is cleared before
  // Dispose, so the RemoveFromParent in there finds nothing to do.
  std::shared_ptr<GObject> removed = *it;
  children_.erase(it);
  removed->parent_.reset();
  if (dispose) removed->Dispose();
  return removed;
}

void GComponent::RemoveChildren(bool dispose) {
  // Taken out first, so a Dispose override that changes this component's children does not disturb
  // the loop.
  auto taken = std::move(children_);
  children_.clear();
  for (auto& c : taken) {
    c->parent_.reset();
    if (dispose) c->Dispose();
  }
}

int GComponent::GetChildIndex(const GObject* child) const {
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return static_cast<int>(i);
  return -1;
}

void GComponent::SetChildIndex(GObject* child, int index) {
  const int from = GetChildIndex(child);
  if (from < 0) return;
  auto keep = children_[from];
  children_.erase(children_.begin() + from);
  // Clamped after the erase, so `index` is the final position: in [A, B, C], moving A to 2 leaves
  // [B, C] and gives [B, C, A].
  index = std::clamp(index, 0, numChildren());
  children_.insert(children_.begin() + index, std::move(keep));
}

GObject* GComponent::GetChild(const std::string& childName) const {
  for (const auto& c : children_)
    if (c->name == childName) return c.get();
  return nullptr;
}

GObject* GComponent::GetChildByPath(const std::string& path) const {
  const GComponent* at = this;
  GObject* found = nullptr;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!at) return nullptr;
    found = at->GetChild(part);
    if (!found || dot == std::string::npos) return found;
    at = found->asCom();
    start = dot + 1;
  }
}

// Tests the direct children before entering any of them, so a "title" at index 3 is found ahead of
// one nested inside child 0.
GObject* GComponent::FindDescendant(const std::string& childName) const {
  for (const auto& c : children_)
    if (c->name == childName) return c.get();
  for (const auto& c : children_)
    if (GComponent* com = c->asCom())
      if (GObject* f = com->FindDescendant(childName)) return f;
  return nullptr;
}

Controller* GComponent::GetController(const std::string& controllerName) const {
  for (const auto& c : controllers_)
    if (c->name() == controllerName) return c.get();
  return nullptr;
}

Controller* GComponent::AddController(const std::string& controllerName, int pageCount, int selectedIndex) {
  // Held by unique_ptr, so the pointer answered stays valid when the vector grows. A repeated name
  // is not refused; GetController answers the first.
  controllers_.push_back(std::make_unique<Controller>(controllerName, pageCount, selectedIndex));
  return controllers_.back().get();
}

Transition* GComponent::GetTransition(const std::string& transitionName) const {
  for (const auto& t : transitions_)
    if (t->name() == transitionName) return t.get();
  return nullptr;
}

Transition* GComponent::AddTransition(const std::string& transitionName, float duration) {
  transitions_.push_back(std::make_unique<Transition>(transitionName, duration));
  return transitions_.back().get();
}

void GComponent::Dispose() {
  if (isDisposed()) return;
  for (auto& t : transitions_) t->Stop();
  auto taken = std::move(children_);
  children_.clear();
  for (auto& c : taken) {
    c->parent_.reset();
    c->Dispose();
  }
  GObject::Dispose();
}

}  // namespace platform
