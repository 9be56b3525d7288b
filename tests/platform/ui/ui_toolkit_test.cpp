// The UI toolkit stand-in: building packages, bad descriptions, clicks, groups, tweens, fades.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_bundle_stream.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/assets/assets_resources.h"
#include "platform/engine/engine.h"
#include "platform/base/log.h"
#include "platform/base/time.h"
#include "platform/ui/ui_controller.h"
#include "platform/ui/ui_package.h"
#include "platform/ui/ui_root.h"
#include "platform/ui/ui_widgets.h"

using namespace platform;

namespace {

// Main has five direct children, a number the tests count on. The progress bar is a member of the
// hidden group n22 but still a child of Main. The panel child is built from the item pan9 through
// its src, which gives the nested path panel.msg. Loop names itself as its child and so can never
// be finished.
const char* kPackage = R"({"id": "abcd1234", "name": "Demo", "items": [
  {"id": "main1", "name": "Main", "width": 1280, "height": 720,
   "controllers": [{"name": "c1", "pages": 2, "selected": 0}],
   "transitions": [{"name": "t2", "duration": 0.5}],
   "children": [
     {"name": "n22", "type": "group", "visible": false},
     {"name": "bar", "type": "progress", "value": 10, "max": 100, "group": "n22"},
     {"name": "ok", "type": "button", "title": "OK"},
     {"name": "panel", "src": "pan9", "x": 5},
     {"name": "img", "type": "loader", "url": "ui://x"}]},
  {"id": "pan9", "name": "Panel", "children": [{"name": "msg", "type": "text", "text": "hi"}]},
  {"id": "loop1", "name": "Loop", "children": [{"name": "me", "src": "loop1"}]}]})";

// Records what the toolkit does with a registered subclass: whether the construct hook ran, how
// many children existed by then, and how often it was really disposed.
class Custom : public GComponent {
 public:
  void ConstructFromResource() override {
    // The base hook runs first, so the count below is taken from a component that is set up as far
    // as the base class takes it.
    GComponent::ConstructFromResource();
    constructed = true;
    childrenAtConstruct = numChildren();
  }
  void Dispose() override {
    // Dispose may be called again on an object already disposed. The guard keeps the counter at
    // one for each object and must come before the base call, which changes what isDisposed()
    // answers.
    if (isDisposed()) return;
    ++disposeCount;
    GComponent::Dispose();
  }
  bool constructed = false;
  int childrenAtConstruct = 0;
  int disposeCount = 0;
};

class UIToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    // Packages are registered globally and most tests add the same id, abcd1234. A package left
    // from an earlier test would be handed back in place of a new one.
    ResetUIToolkit();
    App::SetScreen(1280, 720, 160);
  }
  void TearDown() override {
    ResetUIToolkit();
    Engine::Reset();
  }
};

TEST_F(UIToolkitTest, BuildsRegisteredSubclassWithChildrenBeforeTheConstructHook) {
  auto pkg = UIPackage::AddPackageFromDescription(kPackage, "UIViews/Demo", nullptr);
  ASSERT_TRUE(pkg);
  EXPECT_EQ(UIPackage::GetByName("Demo"), pkg);
  EXPECT_EQ(UIPackage::GetById("abcd1234"), pkg);
  EXPECT_EQ(pkg->GetItemURL("Main"), "ui://abcd1234main1");
  UIObjectFactory::SetPackageItemExtension<Custom>("ui://abcd1234main1");

  auto obj = pkg->CreateObject("Main");
  auto* c = dynamic_cast<Custom*>(obj.get());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->constructed);
  // All five children are there when the hook runs, so a subclass can look up its children in
  // ConstructFromResource.
  EXPECT_EQ(c->childrenAtConstruct, 5);
  EXPECT_EQ(c->GetChild("ok")->asButton()->title(), "OK");
  // Each dot steps one level down: panel is a child of Main, and msg comes from the item Panel
  // that panel was built from.
  EXPECT_EQ(c->GetChildByPath("panel.msg")->asTextField()->text, "hi");
  EXPECT_EQ(c->GetChild("panel")->x(), 5);
  EXPECT_EQ(c->GetChild("img")->asLoader()->url, "ui://x");
  EXPECT_EQ(c->GetController("c1")->selectedIndex(), 0);
  ASSERT_NE(c->GetTransition("t2"), nullptr);
  // The search by name alone goes below the direct children and finds the same object as the full
  // path.
  EXPECT_EQ(c->FindDescendant("msg"), c->GetChildByPath("panel.msg"));

  // Without the extension the item is a plain component.
  UIObjectFactory::RemovePackageItemExtension("ui://abcd1234main1");
  EXPECT_EQ(dynamic_cast<Custom*>(UIPackage::CreateObject("Demo", "Main").get()), nullptr);
  // Adding the same id again answers the package already added.
  EXPECT_EQ(UIPackage::AddPackageFromDescription(kPackage, "", nullptr), pkg);
  UIPackage::RemovePackage("Demo");
  EXPECT_FALSE(UIPackage::GetById("abcd1234"));
  // The shared pointer keeps the package object alive after its removal; added() is how a holder
  // learns that it is no longer registered.
  EXPECT_FALSE(pkg->added());
}

TEST_F(UIToolkitTest, BadDescriptionsAddNothingAndNeverThrow) {
  // In order: empty text, no JSON, an array at the root, no name, items that are not a list, and
  // an item without an id. The last two have a valid id and name, so they show that the package is
  // not registered before its items have been checked.
  const std::vector<std::string> bad = {
      "", "not json", "[]", R"({"id": "x"})", R"({"id": "abcd1234", "name": "D", "items": 3})",
      R"({"id": "abcd1234", "name": "D", "items": [{"name": "noid"}]})"};
  for (const auto& d : bad) {
    EXPECT_FALSE(UIPackage::AddPackageFromDescription(d, "p", nullptr)) << d;
  }
  EXPECT_TRUE(UIPackage::GetPackages().empty());
  auto pkg = UIPackage::AddPackageFromDescription(kPackage, "p", nullptr);
  ASSERT_TRUE(pkg);
  EXPECT_FALSE(pkg->CreateObject("Loop"));      // an item that contains itself
  EXPECT_FALSE(pkg->CreateObject("Missing"));
  EXPECT_FALSE(UIPackage::CreateObject("Nope", "Main"));
  // A URL with the scheme but no ids names no item and gives null.
  EXPECT_FALSE(UIPackage::CreateObjectFromURL("ui://"));
  EXPECT_FALSE(UIPackage::AddPackage(std::string("UIViews/NoSuch")));
}

// A controller's page counts come from the description: one past int's range is refused with a
// line naming the field; in range, a fraction is cut off.
TEST_F(UIToolkitTest, ControllerNumbersPastIntAreRefused) {
  // The numbers are spliced in as text, so a row can hold a value that no C++ integer type could
  // carry into the description.
  const auto withController = [](const std::string& pages, const std::string& selected) {
    return R"({"id": "ctl00001", "name": "Ctl", "items": [{"id": "m", "name": "Main", "controllers": [)"
           R"({"name": "c1", "pages": )" + pages + R"(, "selected": )" + selected + "}]}]}";
  };
  // The last row is the tight one: 2147483648 is one more than the largest 32-bit int. The second
  // row goes past the lower end and names the other field.
  for (const auto& [pages, selected, field] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"2222222222222222222222222222222222", "0", "pages"},
           {"3", "-1e300", "selected"},
           {"2147483648", "0", "pages"}}) {
    auto pkg = UIPackage::AddPackageFromDescription(withController(pages, selected), "p", nullptr);
    // Adding the package succeeds, because the controller's numbers are only judged when the
    // object is built.
    ASSERT_TRUE(pkg);
    LogCapture log;
    EXPECT_FALSE(pkg->CreateObject("Main")) << pages << " " << selected;
    EXPECT_TRUE(log.Contains(LogType::Error, "UIPackage: Ctl/Main: \"" + field + "\" is out of range")) << field;
    // The rows share the id ctl00001. Without this removal the next add would answer the old
    // package, with the old numbers.
    UIPackage::RemoveAllPackages();
  }
  // 3.9 is cut to 3 pages, so the valid indices are 0 to 2. 2147483647 still fits an int and
  // passes the range check, but it names no page.
  auto pkg = UIPackage::AddPackageFromDescription(withController("3.9", "2147483647"), "p", nullptr);
  ASSERT_TRUE(pkg);
  auto main = std::dynamic_pointer_cast<GComponent>(pkg->CreateObject("Main"));
  ASSERT_TRUE(main);
  Controller* c = main->GetController("c1");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->pageCount(), 3);
  EXPECT_EQ(c->selectedIndex(), 0);  // out of its pages: the first
}

// Small descriptions that would make very many objects, or nest past the JSON limit: refused with
// one line, never a crash or a build of millions.
TEST_F(UIToolkitTest, BreadthAndDepthOfADescriptionAreBounded) {
  // Items i0 to i11 each hold four children made from the next item, and i12 holds none. A build
  // of i0 would have 4 objects one level down, 16 on the next, and 4^12 = 16777216 on the last,
  // all from a short text.
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 13; ++i) {
    nlohmann::json children = nlohmann::json::array();
    if (i < 12)
      for (int k = 0; k < 4; ++k) children.push_back({{"src", "i" + std::to_string(i + 1)}});
    // Only i0 is called Main; the others are N1 to N12, so a test can start a build at a chosen
    // depth.
    items.push_back({{"id", "i" + std::to_string(i)}, {"name", i == 0 ? "Main" : "N" + std::to_string(i)},
                     {"children", children}});
  }
  const std::string fan = nlohmann::json{{"id", "fan00001"}, {"name", "Fan"}, {"items", items}}.dump();
  auto pkg = UIPackage::AddPackageFromDescription(fan, "p", nullptr);
  ASSERT_TRUE(pkg);
  LogCapture log;
  EXPECT_FALSE(pkg->CreateObject("Main"));  // 4^12 objects unbounded
  EXPECT_TRUE(log.Contains(LogType::Error, "UIPackage: Fan/Main: more than 10000 objects in one build"));
  // N9 has three levels below it: 1 + 4 + 16 + 64 = 85 objects. It also shows that the count
  // starts afresh for each build, since the refused one before it had used up the limit.
  EXPECT_TRUE(pkg->CreateObject("N9"));      // 4^3 + ... is fine

  // The deep value sits in a plain number field, x, and the text is refused when it is added,
  // before any object is built.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string nested =
      R"({"id": "deep0001", "name": "Deep", "items": [{"id": "a", "name": "Main", "x": )" + deep + "}]}";
  EXPECT_FALSE(UIPackage::AddPackageFromDescription(nested, "p", nullptr));
}

TEST_F(UIToolkitTest, AddsPackageFromBundleAndKeepsTheBundle) {
  AssetBundleWriter w;
  // This entry comes before the description, so a package that simply took the first text in the
  // bundle would read "x" and fail.
  w.AddText("other", "x");
  w.AddText("Demo_fui", kPackage);
  auto bundle = AssetBundle::LoadFromStream(std::make_unique<MemoryReadStream>(w.Build()));
  ASSERT_TRUE(bundle);
  bundle->SetName("uiviews/demo");
  auto pkg = UIPackage::AddPackage(bundle);
  ASSERT_TRUE(pkg);
  EXPECT_EQ(pkg->assetBundle(), bundle);
  EXPECT_EQ(pkg->name(), "Demo");
  // Adding a package leaves its bundle loaded. The caller stays in charge of unloading it, as the
  // next line does.
  EXPECT_FALSE(bundle->unloaded());
  bundle->Unload(true);
  AssetBundleWriter empty;
  empty.AddText("x", "y");
  auto nodesc = AssetBundle::LoadFromStream(std::make_unique<MemoryReadStream>(empty.Build()));
  // A bundle without a description gives no package, and it is still the caller's to unload.
  EXPECT_FALSE(UIPackage::AddPackage(nodesc));
  nodesc->Unload(true);
}

TEST_F(UIToolkitTest, ClicksReachOnlyObjectsOnStageAndSurviveDisposalInTheHandler) {
  auto pkg = UIPackage::AddPackageFromDescription(kPackage, "p", nullptr);
  auto main = pkg->CreateObject("Main");
  // The handler disposes the view that holds this button. The extra shared pointer keeps the
  // button alive for the checks that follow the click.
  std::shared_ptr<GObject> ok = main->asCom()->GetChild("ok")->shared_from_this();
  int clicks = 0;
  ok->onClick.Add([&] {
    ++clicks;
    main->Dispose();  // the handler closes the whole view
  });
  // FireClick answers whether the click was delivered. Off the stage the handler must not run, or
  // main would already be disposed before it is shown.
  EXPECT_FALSE(ok->FireClick());  // not on the root yet
  GRoot::inst().AddChild(main);
  main->MakeFullScreen();
  EXPECT_EQ(main->width(), 1280);
  EXPECT_TRUE(ok->FireClick());
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(main->isDisposed());
  // Disposing a child also takes it off its parent, so the root is empty again.
  EXPECT_EQ(GRoot::inst().numChildren(), 0);
  EXPECT_FALSE(ok->FireClick());

  // A throwing handler is reported, not propagated.
  auto other = pkg->CreateObject("Main");
  GRoot::inst().AddChild(other);
  std::string reported;
  Stage::onException = [&](const std::string& t) { reported = t; };
  other->asCom()->GetChild("ok")->onClick.Add([] { throw std::runtime_error("boom"); });
  // The click counts as delivered although its handler threw; the exception's text goes to
  // Stage::onException.
  EXPECT_TRUE(other->asCom()->GetChild("ok")->FireClick());
  EXPECT_EQ(reported, "boom");
}

TEST_F(UIToolkitTest, GroupsHideTheirMembers) {
  auto main = UIPackage::AddPackageFromDescription(kPackage, "p", nullptr)->CreateObject("Main");
  GRoot::inst().AddChild(main);
  GObject* bar = main->asCom()->GetChild("bar");
  // The bar itself is not hidden. Its group is, and since the group is a sibling and not a parent,
  // onStage() has to look at the group as well as at the parents.
  EXPECT_FALSE(bar->onStage());
  main->asCom()->GetChild("n22")->SetVisible(true);
  EXPECT_TRUE(bar->onStage());
}

TEST_F(UIToolkitTest, TweensAdvanceOnScaledFrameTime) {
  auto main = UIPackage::AddPackageFromDescription(kPackage, "p", nullptr)->CreateObject("Main");
  GRoot::inst().AddChild(main);
  GProgressBar* bar = main->asCom()->GetChild("bar")->asProgress();
  std::vector<float> seen;
  int completes = 0;
  // The tween starts from the bar's current value, 10, and runs to 60 in one second.
  bar->TweenValue(60, 1.0f)->OnUpdate([&](GTweener& t) { seen.push_back(t.value()); })
      .OnComplete([&](GTweener&) { ++completes; });
  Engine::StepFrames(2, 0.25f);
  // Two frames of 0.25 s are half of the duration: 10 + 50 x 0.5 = 35.
  EXPECT_FLOAT_EQ(bar->value(), 10 + 50 * 0.5f);
  // At scale 0 frames still pass but tween time stands still, so three more frames leave the value
  // at 35.
  Time::SetTimeScale(0);
  Engine::StepFrames(3, 0.25f);
  EXPECT_FLOAT_EQ(bar->value(), 35);
  Time::SetTimeScale(1);
  // Half a second is left and 0.75 s are stepped. The value stops at 60 instead of running past
  // it, and the completion runs once.
  Engine::StepFrames(3, 0.25f);
  EXPECT_FLOAT_EQ(bar->value(), 60);
  EXPECT_EQ(completes, 1);
  ASSERT_FALSE(seen.empty());
  // The last update reports the exact end value, so a listener that only follows updates ends up
  // right.
  EXPECT_FLOAT_EQ(seen.back(), 60);

  // A new value tween replaces the running one; the replaced one never completes.
  int firstDone = 0;
  bar->TweenValue(100, 1.0f)->OnComplete([&](GTweener&) { ++firstDone; });
  Engine::StepFrames(1, 0.25f);
  bar->TweenValue(20, 0.5f);
  // One second is enough for the new tween of 0.5 s. The old one had 0.75 s left, and if it still
  // ran it would pull the value back towards 100.
  Engine::StepFrames(4, 0.25f);
  EXPECT_EQ(firstDone, 0);
  EXPECT_FLOAT_EQ(bar->value(), 20);
  EXPECT_EQ(bar->percent(), 20);
}

TEST_F(UIToolkitTest, FadeWithDelayAndLinearEase) {
  auto obj = std::make_shared<GLoader>();
  GRoot::inst().AddChild(obj);
  obj->SetAlpha(0);
  bool done = false;
  obj->TweenFade(1, 1.0f)->SetDelay(0.5f).SetEase(EaseType::Linear).OnComplete([&](GTweener&) { done = true; });
  // These two frames use up exactly the delay of 0.5 s, during which the alpha must not move.
  Engine::StepFrames(2, 0.25f);
  EXPECT_FLOAT_EQ(obj->alpha(), 0);
  Engine::StepFrames(2, 0.25f);
  // One second in all, less the delay, is half of the fade. With the linear ease that is an alpha
  // of 0.5.
  EXPECT_FLOAT_EQ(obj->alpha(), 0.5f);
  EXPECT_FALSE(done);
  Engine::StepFrames(2, 0.25f);
  // The fade ends after delay plus duration, 1.5 s, and not after the duration alone.
  EXPECT_FLOAT_EQ(obj->alpha(), 1);
  EXPECT_TRUE(done);
  // Disposing an object kills its tweens.
  obj->TweenFade(0, 1.0f);
  EXPECT_TRUE(GTween::IsTweening(obj.get()));
  obj->Dispose();
  EXPECT_FALSE(GTween::IsTweening(obj.get()));
}

TEST_F(UIToolkitTest, ControllersTransitionsRootOrderScaleAndSafeArea) {
  // A controller with two pages, so only 0 and 1 can be selected. Setting 1 is a change; 5 is out
  // of range and leaves the selection as it is; 1 again is no change. That makes one event for
  // three calls.
  Controller c("c1", 2, 0);
  int changes = 0;
  c.onChanged.Add([&] { ++changes; });
  c.SetSelectedIndex(1);
  c.SetSelectedIndex(5);
  c.SetSelectedIndex(1);
  EXPECT_EQ(c.selectedIndex(), 1);
  EXPECT_EQ(changes, 1);

  auto com = std::make_shared<GComponent>();
  Transition* t = com->AddTransition("t2", 0.5f);
  bool ended = false;
  t->Play([&] { ended = true; });
  EXPECT_TRUE(t->playing());
  // 0.75 s passes the transition's 0.5 s, so its end callback has run by now.
  Engine::StepFrames(3, 0.25f);
  EXPECT_TRUE(ended);
  EXPECT_EQ(t->playCount(), 1);
  com.reset();  // a transition gone while idle is harmless
  Engine::StepFrames(1, 0.25f);

  GRoot& root = GRoot::inst();
  auto a = std::make_shared<GComponent>(), b = std::make_shared<GComponent>();
  root.AddChild(a);
  root.AddChild(b);
  // Child order is drawing order with the last on top. a was added first at index 0 and moves to
  // index 1, above b.
  root.ShowWindowOnTop(a.get());
  EXPECT_EQ(root.GetChildIndex(a.get()), 1);

  App::SetScreen(2560, 1440, 320);
  // The factor is screen size over design size, 2560 / 1280 = 2, and the root is sized in design
  // units: 2560 / 2 = 1280.
  UIContentScaler::SetContentScaleFactor(1280, 720);
  EXPECT_FLOAT_EQ(UIContentScaler::scaleFactor(), 2);
  EXPECT_FLOAT_EQ(GRoot::inst().width(), 1280);
  // The safe area is in screen pixels and is not divided by the scale factor. Until it is set it
  // covers the whole screen.
  EXPECT_EQ(Stage::safeArea(), (UIRect{0, 0, 2560, 1440}));
  Stage::SetSafeArea(UIRect{80, 0, 2400, 1440});
  EXPECT_EQ(Stage::safeArea().x, 80);
}

TEST_F(UIToolkitTest, StageComesBackAfterAnEngineReset) {
  auto bar = std::make_shared<GProgressBar>();
  bar->TweenValue(100, 0.5f);
  // The reset comes while a tween is running and takes the toolkit's scene objects with it. A
  // later tween has to bring back whatever advances it, otherwise the value would stay at 0 below.
  Engine::Reset();
  GTween::Clear();
  bar->SetValue(0);
  bar->TweenValue(100, 0.5f);
  Engine::StepFrames(3, 0.25f);
  EXPECT_FLOAT_EQ(bar->value(), 100);
  // The camera is found again without the test having created it.
  EXPECT_NE(Engine::Find("Stage Camera"), nullptr);
}

}  // namespace
