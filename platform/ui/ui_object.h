// The UI toolkit's display objects: GObject (anything placed on the UI), GComponent (an object
// with named children, controllers and transitions). Widgets are in ui_widgets.h, packages and
// the item-extension registry in ui_package.h, the root and the stage in ui_root.h.
//
// Ownership: a component owns its children (shared_ptr); the root owns what is added to it. An
// object removed from its parent without being disposed stays alive only while someone holds
// it. Parents are reached through weak references, so a parent's end never leaves a dangling
// pointer. Dispose removes the object from its parent and disposes its children; it is final.
// A disposed object stays alive until the next stage update, so code that disposes an object
// (or whose override of Dispose runs after the base) may still touch it in the same call.
//
// Construction from a package: the toolkit creates the object (the registered subclass for its
// item's URL, else the built-in type of the item), builds its children from the item's
// description and then calls ConstructFromResource, the hook subclasses override to bind their
// children (they call the base first).
//
// Thread-safety: main thread only. Failure: lookups of unknown names answer null.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui_event.h"
#include "platform/ui/ui_tween.h"

namespace platform {

class GComponent;
class GButton;
class GTextField;
class GProgressBar;
class GLoader;
class GGroup;
class Controller;
class Transition;
class UIPackage;

class GObject;

namespace internal {
// Holds a disposed object until the next stage update (or ResetUIToolkit).
void KeepUntilNextUpdate(std::shared_ptr<GObject> obj);
void ReleaseDisposed();
}  // namespace internal

class GObject : public std::enable_shared_from_this<GObject> {
 public:
  GObject();
  virtual ~GObject();
  GObject(const GObject&) = delete;
  GObject& operator=(const GObject&) = delete;

  std::string name;

  // The toolkit's type word ("component", "button", "text", "progress", "loader", "group",
  // "image", "graph"), for views and logs.
  virtual const char* typeName() const { return "graph"; }

  float x() const { return x_; }
  float y() const { return y_; }
  float width() const { return width_; }
  float height() const { return height_; }
  void SetXY(float x, float y);
  void SetSize(float width, float height);
  // Sizes the object to the UI root and places it at its origin.
  void MakeFullScreen();

  bool visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  // Visible itself, in its group (when it has one) and in every parent.
  bool onStage() const;
  float alpha() const { return alpha_; }
  void SetAlpha(float a) { alpha_ = a; }
  // The group this object belongs to (by name among its siblings), or null.
  GGroup* group() const;
  void SetGroupName(std::string groupName) { groupName_ = std::move(groupName); }

  // Null when unparented or the parent is gone.
  GComponent* parent() const;
  void RemoveFromParent();

  // The URL of the package item it was built from ("ui://" + package id + item id), or empty.
  const std::string& resourceURL() const { return resourceURL_; }
  // The package it was built from (null for objects made in code, or once that package is gone).
  std::shared_ptr<UIPackage> packageItemOwner() const { return owner_.lock(); }

  // A click: the handlers added here run when the stage delivers one (FireClick).
  EventListener onClick;
  // Delivers a click as a press on the screen would: nothing when disposed or not on stage;
  // a handler's exception goes to Stage's exception sink. Answers whether it was delivered.
  bool FireClick();

  // Fades the alpha to `endAlpha` over `duration` s (QuadOut unless the caller sets an ease).
  std::shared_ptr<GTweener> TweenFade(float endAlpha, float duration);

  bool isDisposed() const { return disposed_; }
  // Final. Overrides do their part once (they check isDisposed first) and call the base.
  virtual void Dispose();

  GComponent* asCom();
  GButton* asButton();
  GTextField* asTextField();
  GProgressBar* asProgress();
  GLoader* asLoader();
  GGroup* asGroup();

 protected:
  friend class GComponent;
  friend class UIPackage;
  // Runs once the object and its children were built from the package description.
  virtual void ConstructFromResource() {}

 private:
  std::weak_ptr<GComponent> parent_;
  std::weak_ptr<UIPackage> owner_;
  std::string resourceURL_;
  std::string groupName_;
  float x_ = 0, y_ = 0, width_ = 100, height_ = 100;
  float alpha_ = 1;
  bool visible_ = true;
  bool disposed_ = false;
};

class GComponent : public GObject {
 public:
  GComponent();
  ~GComponent() override;
  const char* typeName() const override { return "component"; }

  // Children in display order (the last is drawn on top).
  const std::vector<std::shared_ptr<GObject>>& children() const { return children_; }
  int numChildren() const { return static_cast<int>(children_.size()); }
  // Takes `child` from its former parent; appends it (on top).
  GObject* AddChild(std::shared_ptr<GObject> child);
  GObject* AddChildAt(std::shared_ptr<GObject> child, int index);
  // Answers the removed child (still alive while the caller holds it), or null.
  std::shared_ptr<GObject> RemoveChild(GObject* child, bool dispose = false);
  void RemoveChildren(bool dispose = false);
  int GetChildIndex(const GObject* child) const;  // -1 when not a child
  // Moves a child to `index`, clamped to the valid range.
  void SetChildIndex(GObject* child, int index);
  // The first child of that name, or null.
  GObject* GetChild(const std::string& name) const;
  // Dotted path of child names ("n5.n4.title"), or null.
  GObject* GetChildByPath(const std::string& path) const;
  // Depth-first search of this component's descendants by name, or null.
  GObject* FindDescendant(const std::string& name) const;

  Controller* GetController(const std::string& name) const;
  const std::vector<std::unique_ptr<Controller>>& controllers() const { return controllers_; }
  Controller* AddController(const std::string& name, int pageCount, int selectedIndex = 0);
  Transition* GetTransition(const std::string& name) const;
  Transition* AddTransition(const std::string& name, float duration);

  void Dispose() override;

 private:
  std::vector<std::shared_ptr<GObject>> children_;
  std::vector<std::unique_ptr<Controller>> controllers_;
  std::vector<std::unique_ptr<Transition>> transitions_;
};

}  // namespace platform
