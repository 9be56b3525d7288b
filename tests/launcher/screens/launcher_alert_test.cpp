// The launcher alert: buttons and callbacks, package release, fallbacks when resources fail.
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/screens/launcher_alert.h"
#include "launcher/screens/launcher_tables.h"
#include "platform/ui/ui_widgets.h"
#include "screens_fixture.h"

using platform::GRoot;
using platform::UIPackage;

namespace {

// Builds one table row: the language, then eight tab-separated columns for the eight alerts. Each
// column has four parts split by "#": title, message with the placeholder {0}, first button and
// second button. For "en" the first column is "en1#en msg {0}#en ok#en no".
std::string HotFixLine(const std::string& lang, const std::string& tag) {
  std::string l = lang;
  for (int i = 1; i <= 8; ++i) l += "\t" + tag + std::to_string(i) + "#" + tag + " msg {0}#" + tag + " ok#" + tag + " no";
  return l;
}

// Two languages, 1 and 10, with different texts, so a test can see which row was picked. The rows
// end in a carriage return and a line feed.
const std::string kHotFix = HotFixLine("1", "en") + "\r\n" + HotFixLine("10", "cn") + "\r\n";

// Null when the root has no descendant of that name, so a caller that reads the text directly
// relies on an alert being open.
platform::GTextField* Text(const char* name) {
  platform::GObject* o = GRoot::inst().FindDescendant(name);
  return o ? o->asTextField() : nullptr;
}

// False when the button is missing as well as when the click is not accepted, so tests can assert
// on it.
bool Click(const char* name) {
  platform::GObject* o = GRoot::inst().FindDescendant(name);
  return o && o->FireClick();
}

using AlertTest = ScreensTest;

TEST_F(AlertTest, ButtonsDisposeThenCallBackWithTheirNumber) {
  MountBuiltIn({{"UIViews/Laucher_tips_fui", kAlertPackage}, {"Config/HotFixTipConfig", kHotFix}});
  // Set before the alert is shown, because the texts are chosen when the table is read.
  LauncherAlert::languageId = 10;
  std::vector<int> got;
  bool disposedFirst = false;
  LauncherAlert::ShowAlert(LauncherAlert::AlertID::TIPS_2, Core::CallBack<int>::Lambda([&](int b) {
                             got.push_back(b);
                             // Read inside the callback: no children left means the alert was gone
                             // before the caller's code ran, so that code can open another alert.
                             disposedFirst = GRoot::inst().numChildren() == 0;
                           }));
  ASSERT_EQ(GRoot::inst().numChildren(), 1);
  // The cast succeeds only if the package item was created as this class and not as a plain
  // component.
  auto* alert = dynamic_cast<LauncherAlert*>(GRoot::inst().children()[0].get());
  ASSERT_NE(alert, nullptr);
  // ShowAlert has no value to insert, so the placeholder stays; the size alert below replaces it
  // with "2.00GB".
  EXPECT_EQ(alert->content->text, "cn msg {0}");
  EXPECT_EQ(alert->surBtnText->text, "cn ok");
  EXPECT_EQ(alert->cancleText->text, "cn no");
  EXPECT_EQ(alert->content->font, "DroidSansFallback");
  EXPECT_TRUE(alert->cancleText->bold);
  EXPECT_EQ(alert->GetChildByPath("n5.n4.title"), alert->surBtnText);
  // n4 is the confirming button and reports 1; n3 is the cancelling one and reports 2.
  ASSERT_TRUE(Click("n4"));
  EXPECT_EQ(got, std::vector<int>{1});
  EXPECT_TRUE(disposedFirst);

  LauncherAlert::ShowSizeUneoughAlert("2.00GB", Core::CallBack<int>::Lambda([&](int b) { got.push_back(b); }));
  EXPECT_EQ(Text("n2")->text, "cn msg 2.00GB");
  ASSERT_TRUE(Click("n3"));
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  EXPECT_EQ(GRoot::inst().numChildren(), 0);
}

// Two open alerts share one package, counted by its `count`. Closing the first lowers it from 2 to
// 1 and must leave everything in place; closing the second releases the package, its bundle, the
// registered class and the texts.
TEST_F(AlertTest, LastAlertClosedReleasesPackageBundleAndTexts) {
  ServeBundles({{"uiviews/laucher_tips", {{"Laucher_tips_fui", kAlertPackage}}},
                {"config/hotfixtipconfig", {{"HotFixTipConfig", kHotFix}}}});
  LauncherAlert::languageId = 1;
  LauncherAlert::ShowSizeAlert("1.00MB", nullptr);
  LauncherAlert::ShowAlert(LauncherAlert::AlertID::TIPS_1, nullptr);
  EXPECT_EQ(loadCount["uiviews/laucher_tips"], 1);  // the second alert reuses the loaded package
  EXPECT_EQ(loadCount["config/hotfixtipconfig"], 1);
  auto pkg = UIPackage::GetByName("Laucher_tips");
  ASSERT_TRUE(pkg);
  EXPECT_EQ(pkg->count, 2);
  // The test keeps its own references to the bundle and the description, so their state can still
  // be asked after the release.
  auto bundle = loaded["uiviews/laucher_tips"];
  auto desc = bundle->LoadAsset<platform::TextAsset>("Laucher_tips_fui");
  // The table's own bundle went as soon as the texts were read.
  EXPECT_TRUE(loaded["config/hotfixtipconfig"]->unloaded());

  // A shared pointer, so the alert object stays valid while it is disposed and removed from the
  // root.
  auto first = GRoot::inst().children()[0];
  EXPECT_EQ(static_cast<LauncherAlert*>(first.get())->content->text, "en msg 1.00MB");
  first->Dispose();
  EXPECT_TRUE(UIPackage::GetByName("Laucher_tips"));
  EXPECT_FALSE(bundle->unloaded());
  EXPECT_EQ(LauncherAlert::languages.size(), 8u);
  EXPECT_TRUE(platform::UIObjectFactory::HasPackageItemExtension(LauncherAlert::URL));

  // The second alert has moved up to index 0 since the first was removed.
  GRoot::inst().children()[0]->Dispose();
  EXPECT_FALSE(UIPackage::GetByName("Laucher_tips"));
  EXPECT_TRUE(bundle->unloaded());
  EXPECT_TRUE(desc->destroyed());  // unloaded with its objects
  EXPECT_FALSE(platform::UIObjectFactory::HasPackageItemExtension(LauncherAlert::URL));
  EXPECT_TRUE(LauncherAlert::languages.empty());

  // The next alert reads the table again, in the language now set.
  LauncherAlert::languageId = 10;
  LauncherAlert::ShowAlert(LauncherAlert::AlertID::TIPS_8, nullptr);
  EXPECT_EQ(loadCount["config/hotfixtipconfig"], 2);
  // Both counters stand at 2, which shows that the earlier release was complete and nothing was
  // kept from it.
  EXPECT_EQ(loadCount["uiviews/laucher_tips"], 2);
  EXPECT_EQ(Text("n2")->text, "cn msg {0}");
}

TEST_F(AlertTest, MissingPackageAndTableStillGiveAnAlertWithBothButtons) {
  // Mounts an unrelated entry only, so the lookups of both the package and the table find nothing.
  MountBuiltIn({{"Other", "x"}});
  int pressed = 0;
  LauncherAlert::ShowAlert(LauncherAlert::AlertID::TIPS_7, Core::CallBack<int>::Lambda([&](int b) { pressed = b; }));
  ASSERT_EQ(GRoot::inst().numChildren(), 1);
  // The built-in texts are indexed from 0, so TIPS_7 is entry 6.
  const auto want = LauncherTables::SplitAlertText(LauncherTables::BuiltInAlertText(6), 6);
  EXPECT_EQ(Text("n2")->text, want.message);
  auto* alert = static_cast<LauncherAlert*>(GRoot::inst().children()[0].get());
  EXPECT_EQ(alert->surBtnText->text, want.button1);
  EXPECT_EQ(alert->cancleText->text, want.button2);
  // The alert made without a package uses the same button names and numbers as the packaged one,
  // so callers need not tell them apart.
  ASSERT_TRUE(Click("n3"));
  EXPECT_EQ(pressed, 2);
  EXPECT_EQ(GRoot::inst().numChildren(), 0);
}

TEST_F(AlertTest, BundlesThatFailToOpenStillGiveAnAlertButCallerErrorsPassOn) {
  LauncherResourceAccess::isUseAssetBundle = true;
  // Fails by throwing and not by returning null, the harder of the two ways in which a bundle can
  // be unavailable.
  LauncherResourceAccess::LoadBundleUnsafe = [](const std::string& url, bool) -> std::shared_ptr<platform::AssetBundle> {
    throw std::runtime_error("cannot open " + url);
  };
  int pressed = 0;
  LauncherAlert::ShowAlert(LauncherAlert::AlertID::TIPS_1, Core::CallBack<int>::Lambda([&](int b) { pressed = b; }));
  ASSERT_EQ(GRoot::inst().numChildren(), 1);
  // All eight texts come from the built-in ones, not just the one being shown.
  EXPECT_EQ(LauncherAlert::languages.size(), 8u);
  ASSERT_TRUE(Click("n4"));
  EXPECT_EQ(pressed, 1);

  // An exception thrown by the caller's own code is not swallowed (nor called back twice).
  LauncherResourceAccess::ResetToDefaults();
  // Emptied so that the call below has to load the texts again before it calls back.
  LauncherAlert::languages.clear();
  // The callback throws a different type from the loader's runtime_error above, so the check
  // cannot be met by a failed load.
  EXPECT_THROW(LauncherAlert::LoadAlertLanguages(Core::CallBack<>::Lambda([] { throw std::logic_error("mine"); })),
               std::logic_error);
}

}  // namespace
