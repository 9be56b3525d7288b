/*
 * Keeps the scale, safe area, update listeners, root, stage handle and disposed objects in
 * function-local statics, built on first use. GRoot::inst() is the way in: it creates the root on
 * demand, sizes it from the screen and the scale factor, and makes sure the stage component
 * exists. Each engine frame that component frees objects disposed earlier, advances the tweens and
 * then calls the update handlers. ResetUIToolkit empties the root and puts the settings back to
 * their defaults.
 */
#include "platform/ui/ui_root.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "platform/app/app.h"
#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/base/log.h"
#include "platform/engine/scene_object.h"
#include "platform/base/time.h"
#include "platform/ui/ui_package.h"

namespace platform {

namespace {

struct ScaleState {
  int designWidth = 0;
  int designHeight = 0;
  ScreenMatchMode mode = ScreenMatchMode::MatchWidthOrHeight;
};
ScaleState& Scale() {
  static ScaleState s;
  return s;
}

struct SafeAreaState {
  bool set = false;
  UIRect area;
};
SafeAreaState& Safe() {
  static SafeAreaState s;
  return s;
}

EventListener& UpdateListeners() {
  // Never destroyed: UI objects still alive at exit (the root's children) unsubscribe in their
  // destructors, which may run after this function's statics would have been torn down.
  static EventListener* l = new EventListener;
  return *l;
}

std::shared_ptr<GRoot>& RootPtr() {
  static std::shared_ptr<GRoot> root;
  return root;
}

// The stage's frame step: tweens on scaled time, then the stage-update handlers.
class StageDriver final : public Component {
 public:
  std::string TypeName() const override { return "Stage"; }

 protected:
  void Update() override {
    // Freeing comes first, so an object disposed by a tween hook or a handler further down stays
    // alive until the next frame's update.
    internal::ReleaseDisposed();
    GTween::Update(Time::deltaTime());
    try {
      // The try covers only the handlers, because GTween::Update already catches what each tween's
      // hooks throw.
      UpdateListeners().Call();
    } catch (const std::exception& e) {
      Stage::ReportException(e.what());
    } catch (...) {
      Stage::ReportException("unknown exception in a stage update handler");
    }
  }
};

Handle<StageDriver>& StageHandle() {
  static Handle<StageDriver> h;
  return h;
}

std::vector<std::shared_ptr<GObject>>& Disposed() {
  static std::vector<std::shared_ptr<GObject>> d;
  return d;
}

}  // namespace

namespace internal {
// Shared ownership in the list keeps the object alive even after its last other owner lets go.
void KeepUntilNextUpdate(std::shared_ptr<GObject> obj) { Disposed().push_back(std::move(obj)); }
void ReleaseDisposed() {
  // Releasing may dispose more (destructors do not), so swap first.
  auto taken = std::move(Disposed());
  Disposed().clear();
}
}  // namespace internal

std::function<void(const std::string&)> Stage::onException;

GRoot& GRoot::inst() {
  auto& root = RootPtr();
  if (!root) {
    root = std::shared_ptr<GRoot>(new GRoot());
    root->name = "GRoot";
  }
  // Measured again on every call, so a changed screen or design size takes effect the next time
  // the root is fetched.
  root->UpdateSize();
  Stage::EnsureRunning();
  return *root;
}

void GRoot::ResetForTests() {
  // Empties an existing root but neither creates nor replaces one, so references from inst() stay
  // valid.
  if (auto& root = RootPtr()) {
    root->RemoveChildren(true);
    root->batching = false;
  }
}

void GRoot::ShowWindowOnTop(GObject* child) {
  if (!child) return;
  if (GetChildIndex(child) >= 0) {
    // The last child index is the top; the child is already counted, hence the minus one.
    SetChildIndex(child, numChildren() - 1);
  } else if (auto sp = child->weak_from_this().lock()) {
    AddChild(sp);
  }
}

void GRoot::UpdateSize() {
  // The factor is 1 when no usable design size is set, so this never divides by zero. With a
  // 1000x500 design on a 2000x1500 screen the factors are 2 and 3; the default mode takes 2 and
  // the root becomes 1000x750.
  const float f = UIContentScaler::scaleFactor();
  SetSize(static_cast<float>(App::screenWidth()) / f, static_cast<float>(App::screenHeight()) / f);
}

void UIContentScaler::SetContentScaleFactor(int designWidth, int designHeight, ScreenMatchMode mode) {
  Scale() = ScaleState{designWidth, designHeight, mode};
}

float UIContentScaler::scaleFactor() {
  const ScaleState& s = Scale();
  if (s.designWidth <= 0 || s.designHeight <= 0) return 1;
  const float sw = static_cast<float>(App::screenWidth());
  const float sh = static_cast<float>(App::screenHeight());
  if (sw <= 0 || sh <= 0) return 1;
  // Landscape designs are matched against the longer side of the screen.
  const float dw = static_cast<float>(s.designWidth), dh = static_cast<float>(s.designHeight);
  const float fx = sw / dw, fy = sh / dh;
  switch (s.mode) {
    case ScreenMatchMode::MatchWidth: return fx;
    case ScreenMatchMode::MatchHeight: return fy;
    // The smaller factor leaves the root at least as large as the design in both directions, so
    // the whole design fits.
    case ScreenMatchMode::MatchWidthOrHeight: return std::min(fx, fy);
  }
  return 1;
}

int UIContentScaler::designWidth() { return Scale().designWidth; }
int UIContentScaler::designHeight() { return Scale().designHeight; }
void UIContentScaler::Reset() { Scale() = ScaleState{}; }

void UIConfig::Reset() {
  // These values repeat the initializers in the struct and must change together with them.
  defaultFont.clear();
  linkColor = UIColor{58, 103, 204, 255};
  autoUnloadBundles = true;
}

UIRect Stage::safeArea() {
  // The flag, not the rectangle, decides: an all-zero area that was set explicitly is returned as
  // it is. Neither result is divided by the content scale.
  if (Safe().set) return Safe().area;
  return UIRect{0, 0, static_cast<float>(App::screenWidth()), static_cast<float>(App::screenHeight())};
}

void Stage::SetSafeArea(UIRect area) { Safe() = SafeAreaState{true, area}; }
void Stage::ClearSafeArea() { Safe() = SafeAreaState{}; }
EventListener& Stage::onUpdate() { return UpdateListeners(); }

void Stage::EnsureRunning() {
  // The handle stops being alive when the stage is destroyed, so repeated calls are cheap and a
  // lost stage is rebuilt.
  if (StageHandle().Alive()) return;
  SceneObject* obj = SceneObject::Create("Stage Camera");
  Engine::DontDestroyOnLoad(obj);
  StageHandle() = Handle<StageDriver>(obj->AddComponent<StageDriver>());
}

void Stage::ReportException(const std::string& text) {
  if (onException) {
    onException(text);
  } else {
    EngineLog::Exception(text);
  }
}

void ResetUIToolkit() {
  // Root children are disposed first and the kept objects freed right after, so both happen before
  // the packages and item extensions are dropped.
  GRoot::ResetForTests();
  internal::ReleaseDisposed();
  UIPackage::RemoveAllPackages();
  UIObjectFactory::Clear();
  GTween::Clear();
  UpdateListeners().Clear();
  Stage::onException = nullptr;
  Stage::ClearSafeArea();
  UIContentScaler::Reset();
  UIConfig::Reset();
}

}  // namespace platform
