/*
 * Puts a two-button alert on screen and hands the number of the pressed button to a callback. An
 * alert id goes through ShowById, which waits for LoadAlertLanguages, splits the chosen text and
 * calls the string form of ShowAlert; that finds or loads the UI package and passes it to
 * ShowAlertUI, which creates the object, adds it to the UI root and lets Show bind the clicks.
 * Both loads answer through callbacks, so arguments needed later are copied into lambdas. Alerts
 * from the package share its use count and the static languages, and Dispose releases both with
 * the last user.
 */
#include "launcher/screens/launcher_alert.h"

#include <exception>
#include <memory>

#include "foundation/logger.h"
#include "launcher/screens/launcher_tables.h"
#include "launcher/utils/launcher_utils.h"
#include "platform/assets/asset_bundle.h"
#include "platform/base/log.h"
#include "platform/ui/ui_package.h"
#include "platform/ui/ui_root.h"
#include "platform/ui/ui_widgets.h"

using platform::GButton;
using platform::GComponent;
using platform::GTextField;
using platform::UIPackage;

namespace {

constexpr const char* kPackageName = "Laucher_tips";
constexpr const char* kPackagePath = "UIViews/Laucher_tips";
constexpr const char* kFont = "DroidSansFallback";

GButton* ButtonOf(GComponent* parent, const char* name) {
  if (!parent) return nullptr;
  platform::GObject* o = parent->GetChild(name);
  return o ? o->asButton() : nullptr;
}

void SetFont(GTextField* t) {
  if (!t) return;
  t->font = kFont;
  t->bold = true;
}

}  // namespace

// Also called by hand from MakeBuiltIn, so both layouts must use these child names. A missing
// panel leaves all five pointers null, and a missing button leaves its text pointer null too; Show
// tests each one before use.
void LauncherAlert::ConstructFromResource() {
  GComponent::ConstructFromResource();
  platform::GObject* panelObj = GetChild("n5");
  GComponent* panel = panelObj ? panelObj->asCom() : nullptr;
  sureBtn = ButtonOf(panel, "n4");
  cancleBtn = ButtonOf(panel, "n3");
  platform::GObject* msg = panel ? panel->GetChild("n2") : nullptr;
  content = msg ? msg->asTextField() : nullptr;
  surBtnText = sureBtn ? sureBtn->titleField() : nullptr;
  cancleText = cancleBtn ? cancleBtn->titleField() : nullptr;
  SetFont(content);
  SetFont(surBtnText);
  SetFont(cancleText);
}

// The child names repeat the lookups in ConstructFromResource, which has to run last: it fills the
// member pointers from the children present at that moment.
std::shared_ptr<LauncherAlert> LauncherAlert::MakeBuiltIn() {
  auto alert = std::make_shared<LauncherAlert>();
  alert->name = "Main";
  auto panel = std::make_shared<GComponent>();
  panel->name = "n5";
  alert->AddChild(panel);
  auto msg = std::make_shared<GTextField>();
  msg->name = "n2";
  panel->AddChild(msg);
  // n4 ends up as sureBtn and n3 as cancleBtn, answering 1 and 2. Each gets a "title" child
  // because the button texts are reached through titleField().
  for (const char* n : {"n4", "n3"}) {
    auto b = std::make_shared<GButton>();
    b->name = n;
    auto title = std::make_shared<GTextField>();
    title->name = "title";
    b->AddChild(title);
    panel->AddChild(b);
  }
  alert->ConstructFromResource();
  return alert;
}

// ChooseAlertTexts returns eight entries even for an empty table, so a failed load is cached like
// a good one and is not tried again until languages is cleared. With cached texts callBack runs
// before this call returns.
void LauncherAlert::LoadAlertLanguages(Core::CallBack<> callBack) {
  if (!languages.empty()) {
    callBack();
    return;
  }
  // On the heap so that every copy of onText, including the one inside the callback object, sets
  // the same flag. A bool captured by value would leave the catch block looking at its own
  // unchanged copy.
  auto delivered = std::make_shared<bool>(false);
  auto onText = [callBack, delivered](LauncherUtils::TextAssetPtr asset) {
    *delivered = true;
    std::string text;
    if (!platform::IsNull(asset)) {
      text = asset->text();
    } else {
      platform::EngineLog::Warning("LauncherAlert: Config/HotFixTipConfig missing, built-in texts used");
    }
    // Must precede callBack, because the lambda from ShowById indexes languages straight away.
    languages = LauncherTables::ChooseAlertTexts(text, languageId);
    callBack();
  };
  try {
    LauncherUtils::LoadTextAsset("Config/HotFixTipConfig",
                                 Core::CallBack<LauncherUtils::TextAssetPtr>::Lambda(onText));
  } catch (const std::exception& e) {
    // A table bundle that cannot be opened must not keep the alert from showing: the caller
    // waits for a press. An exception from the caller's own callback passes on.
    if (*delivered) throw;
    platform::EngineLog::Error(std::string("LauncherAlert: Config/HotFixTipConfig: ") + e.what());
    // A null asset means empty text, which yields the built-in texts. This call is outside the
    // try, so an exception from callBack passes on.
    onText(nullptr);
  }
}

// A null sizeStr leaves any "{0}" in the message as it is, while an empty string removes it. The
// pointer is read only here: the string is copied with a flag, since the lambda may run after the
// caller's string is gone.
void LauncherAlert::ShowById(AlertID id, const std::string* sizeStr, Core::CallBack<int> callBack) {
  const std::string size = sizeStr ? *sizeStr : std::string();
  const bool hasSize = sizeStr != nullptr;
  LoadAlertLanguages(Core::CallBack<>::Lambda([id, size, hasSize, callBack] {
    const int index = static_cast<int>(id);
    // Binds to the stored string without a copy; SplitAlertText then makes separate strings, so t
    // does not depend on languages staying filled.
    const std::string& text = index >= 0 && index < static_cast<int>(languages.size())
                                  ? languages[static_cast<std::size_t>(index)]
                                  : LauncherTables::BuiltInAlertText(index);
    LauncherTables::AlertTexts t = LauncherTables::SplitAlertText(text, index);
    if (hasSize) t.message = LauncherTables::ReplacePlaceholder(t.message, size);
    ShowAlert(t.title, t.message, t.button1, t.button2, callBack);
  }));
}

void LauncherAlert::ShowAlert(AlertID id, Core::CallBack<int> callBack) { ShowById(id, nullptr, callBack); }

// With ConsentAnswer 1 or 2 the callback runs before this call returns, and neither the table nor
// the package is loaded.
void LauncherAlert::ShowSizeAlert(const std::string& sizeStr, Core::CallBack<int> callBack) {
  if (ConsentAnswer == 1 || ConsentAnswer == 2) {
    Core::Logger::Log("LauncherAlert: the download of " + sizeStr + " answered " + std::to_string(ConsentAnswer) +
                      " by the settings");
    if (!callBack.IsEmpty()) callBack(ConsentAnswer);
    return;
  }
  ShowById(AlertID::TIPS_3, &sizeStr, callBack);
}

void LauncherAlert::ShowSizeUneoughAlert(const std::string& sizeStr, Core::CallBack<int> callBack) {
  ShowById(AlertID::TIPS_6, &sizeStr, callBack);
}

// While the package is registered the alert appears before this call returns; otherwise it appears
// when LoadUIPackage answers.
void LauncherAlert::ShowAlert(const std::string& title, const std::string& msg, const std::string& btn1Txt,
                              const std::string& btn2Txt, Core::CallBack<int> callBack) {
  if (auto pkg = UIPackage::GetByName(kPackageName)) {
    ShowAlertUI(pkg, title, msg, btn1Txt, btn2Txt, callBack);
    return;
  }
  auto delivered = std::make_shared<bool>(false);
  // [=] copies the strings although the parameters are references, so they outlive the caller's
  // own if the answer comes later.
  auto onPackage = [=](LauncherUtils::UIPackagePtr pkg, LauncherUtils::BundlePtr bundle) {
    *delivered = true;
    if (!pkg) {
      platform::EngineLog::Error(std::string("LauncherAlert: UI package ") + kPackagePath +
                                 " missing, built-in layout used");
      // A bundle without a package would never be unloaded by Dispose, which reaches bundles only
      // through the alert's package.
      if (bundle) bundle->Unload(true);
    }
    ShowAlertUI(pkg, title, msg, btn1Txt, btn2Txt, callBack);
  };
  try {
    LauncherUtils::LoadUIPackage(
        kPackagePath, Core::CallBack<LauncherUtils::UIPackagePtr, LauncherUtils::BundlePtr>::Lambda(onPackage));
  } catch (const std::exception& e) {
    // If onPackage had already started, the exception came from showing the alert, and running it
    // again could put up a second one.
    if (*delivered) throw;
    platform::EngineLog::Error(std::string("LauncherAlert: ") + kPackagePath + ": " + e.what());
    onPackage(nullptr, nullptr);
  }
}

void LauncherAlert::ShowAlertUI(std::shared_ptr<UIPackage> package, const std::string& title,
                                const std::string& msg, const std::string& btn1Txt,
                                const std::string& btn2Txt, Core::CallBack<int> callBack) {
  std::shared_ptr<LauncherAlert> alert;
  if (package) {
    package->count += 1;
    // Has to be registered before CreateObject so that "Main" is built as this class. An object of
    // another type makes the cast null and leads to the built-in layout.
    platform::UIObjectFactory::SetPackageItemExtension<LauncherAlert>(URL);
    alert = std::dynamic_pointer_cast<LauncherAlert>(package->CreateObject("Main"));
    if (!alert) platform::EngineLog::Error("LauncherAlert: the package has no alert item, built-in layout used");
  }
  if (!alert) alert = MakeBuiltIn();
  // Set even for the built-in layout, so that closing it gives the use count back.
  alert->package = package;
  // The local pointer ends with this function; from here on the root keeps the alert alive.
  platform::GRoot::inst().AddChild(alert);
  alert->MakeFullScreen();
  alert->Show(title, msg, btn1Txt, btn2Txt, callBack);
}

void LauncherAlert::Show(const std::string& titleStr, const std::string& msg, const std::string& btn1Txt,
                         const std::string& btn2Txt, Core::CallBack<int> callBack) {
  (void)titleStr;  // the layout has no title field
  if (content) content->text = msg;
  if (surBtnText) surBtnText->text = btn1Txt;
  if (cancleText) cancleText->text = btn2Txt;
  // The handlers sit in buttons that belong to the alert, so a strong pointer here would form a
  // cycle and keep it alive.
  std::weak_ptr<LauncherAlert> self = std::static_pointer_cast<LauncherAlert>(shared_from_this());
  if (sureBtn) {
    sureBtn->onClick.Set([self, callBack] {
      // Disposing first means the callback finds this alert closed, and an alert it opens starts
      // from the released state. The callback still runs if the alert is already gone.
      if (auto a = self.lock()) a->Dispose();
      if (!callBack.IsEmpty()) callBack(1);
    });
  }
  if (cancleBtn) {
    cancleBtn->onClick.Set([self, callBack] {
      if (auto a = self.lock()) a->Dispose();
      if (!callBack.IsEmpty()) callBack(2);
    });
  }
}

// Gives back one use of the package. With two alerts open and count at 2, the first to close
// leaves 1 and returns; the second reaches 0 and unloads everything.
void LauncherAlert::Dispose() {
  if (isDisposed()) return;
  // The children go before the package assets they may display are unloaded.
  GComponent::Dispose();
  if (!package) return;
  // Moving empties the member, so the use is given back once, and the local pointer keeps the
  // package valid for the id() call below.
  std::shared_ptr<UIPackage> pkg = std::move(package);
  pkg->count -= 1;
  if (pkg->count > 0) return;
  if (const auto& bundle = pkg->assetBundle()) bundle->Unload(true);
  platform::UIObjectFactory::RemovePackageItemExtension(URL);
  UIPackage::RemovePackage(pkg->id());
  languages.clear();
}
