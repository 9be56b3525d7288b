/*
 * Drives the loading screen: progress bars with a percent text, a tip line and a sequence of
 * splash images. ConstructFromResource finds the children and resets them, and ShowLoading then
 * reveals the group and hides the splash loader. Progress reports pass through OnProgressValue,
 * which keeps the highest target in currentValue and starts the bar tweens; their hooks write the
 * percent text and play the closing transition. ShowSplash reads its table through a callback and
 * InternalShowSplash then calls itself once per image from tween completions. Hooks that can
 * outlive the screen hold it through Self.
 */
#include "launcher/screens/launcher_ui.h"

#include <cmath>
#include <exception>
#include <memory>
#include <limits>

#include "foundation/date_time.h"
#include "launcher/screens/launcher_tables.h"
#include "launcher/utils/launcher_utils.h"
#include "platform/base/log.h"
#include "platform/ui/ui_controller.h"
#include "platform/ui/ui_package.h"
#include "platform/ui/ui_widgets.h"
#include "sdk/sdk_tools.h"

using platform::GTweener;

namespace {

// Seconds. One image takes 1.2 fading in, 0.5 held and 1.2 fading out, 2.9 in all, so two images
// delay the completion by 5.8.
constexpr float kSplashFade = 1.2f;
constexpr float kSplashHold = 0.5f;

template <class T>
T* ChildAs(platform::GComponent& parent, const char* name) {
  platform::GObject* o = parent.GetChild(name);
  // A child of another type gives null just like a missing one, so callers need a single test.
  return o ? dynamic_cast<T*>(o) : nullptr;
}

// 99.9 gives "99%". As a float, 2147483647 rounds up to 2147483648, the first value an int cannot
// hold, so >= is needed; converting such a value would be undefined behaviour.
std::string PercentText(float value) {
  // Truncation toward zero of a finite value that fits an int; anything else shows 0.
  if (!std::isfinite(value) || value >= 2147483647.0f || value <= -2147483648.0f) return "0%";
  return std::to_string(static_cast<int>(value)) + "%";
}

}  // namespace

// Needs the screen to be owned by a shared_ptr already, otherwise shared_from_this throws.
std::weak_ptr<LauncherUI> LauncherUI::Self() {
  return std::static_pointer_cast<LauncherUI>(shared_from_this());
}

void LauncherUI::ConstructFromResource() {
  GComponent::ConstructFromResource();
  progressBar = ChildAs<platform::GProgressBar>(*this, "n36");
  progressBar2 = ChildAs<platform::GProgressBar>(*this, "n38");
  percentText = ChildAs<platform::GTextField>(*this, "n39");
  bg = ChildAs<platform::GLoader>(*this, "bg");
  progressTxt = ChildAs<platform::GTextField>(*this, "m_n9");
  bugBtn = ChildAs<platform::GButton>(*this, "bugBtn");
  uiRoot = ChildAs<platform::GGroup>(*this, "n22");
  if (bugBtn) bugBtn->SetVisible(false);
  if (progressBar) progressBar->SetValue(1);
  if (progressBar2) progressBar2->SetValue(1);
  if (percentText) percentText->text.clear();
  if (progressTxt) progressTxt->text.clear();
  // Matches the value just given to the bars; reports of 1 or less are ignored from here on.
  currentValue = 1;
  if (uiRoot) uiRoot->SetVisible(false);
  transition = GetTransition("t2");
  SetOpIdOver();
}

void LauncherUI::ShowLoading(const std::string& launcherTipConfig, int languageId) {
  if (loadingShown_ || (uiRoot && uiRoot->visible())) return;
  loadingShown_ = true;
  DefaultTips = LauncherTables::ChooseTips(launcherTipConfig, languageId);
  // Index 1 is always present, as ChooseTips returns at least six cells.
  if (progressTxt) progressTxt->text = DefaultTips[1];
  if (uiRoot) uiRoot->SetVisible(true);
  if (bg) bg->SetVisible(false);
  if (progressBar) progressBar->TweenValue(1, 0.5f);
  if (progressBar2) progressBar2->TweenValue(1, 0.5f);
}

// The text changes even when the value is refused: 30 with a new tip after 50 leaves the bars
// alone but shows the tip.
void LauncherUI::OnProgress(float percent, const std::optional<std::string>& txt) {
  OnProgressValue(percent, 0.5f);
  if (txt && progressTxt) progressTxt->text = *txt;
}

void LauncherUI::OnProgressValue(float value, float time) {
  // Written as a negation so that NaN is refused as well. After 40 is accepted, both 30 and a
  // repeated 40 do nothing.
  if (!(value > currentValue)) return;
  auto self = Self();
  if (progressBar) {
    progressBar->TweenValue(value, time)->OnUpdate([self](GTweener& t) {
      if (auto ui = self.lock()) ui->OnProgressBarTweener(t);
    });
  }
  if (progressBar2) {
    progressBar2->TweenValue(value, time)->OnComplete([self, value](GTweener&) {
      auto ui = self.lock();
      // Exactly 100 is required; 99.9 or 101 does not play the transition, and after 101 a report
      // of 100 is refused above.
      if (ui && value == 100 && ui->transition) ui->transition->Play();
    });
  }
  // Stores the target, not the value on display, so a report arriving during a tween is compared
  // with where the bars are heading.
  currentValue = value;
}

void LauncherUI::OnProgressBarTweener(GTweener& tweener) {
  if (percentText) percentText->text = PercentText(tweener.value());
}

void LauncherUI::ShowLoopTips() {
  if (isShowLoopTips) return;
  loopIndex = 6;
  loopTime = Core::DateTime::UtcNow().Ticks();
  isShowLoopTips = true;
}

void LauncherUI::SetOpIdOver() {
  if (SDKModule::SDKTools::GetOpId() != "2731") return;
  if (platform::GObject* n51 = GetChild("n51")) n51->SetVisible(true);
}

void LauncherUI::ShowSplash(Core::CallBack<> OnCompleted) {
  // Splash pieces may be empty, and an empty channel id would match one of those; "0" stands in
  // for it in the lookup.
  std::string opId = SDKModule::SDKTools::GetOpId();
  // push_back rather than assigning a literal: GCC 12 reports a false -Wrestrict for the latter.
  if (opId.empty()) opId.push_back('0');
  auto self = Self();
  // Shared by all copies of onTable, so the catch block can tell a failed load from an exception
  // raised after delivery.
  auto delivered = std::make_shared<bool>(false);
  auto onTable = [self, opId, OnCompleted, delivered](LauncherUtils::TextAssetPtr asset) {
    *delivered = true;
    auto ui = self.lock();
    std::optional<std::vector<std::string>> urls;
    if (!platform::IsNull(asset)) urls = LauncherTables::FindSplashImages(asset->text(), opId);
    // With nothing to show the caller continues at once, even if the screen has gone in the
    // meantime.
    if (!ui || !urls || !ui->bg || ui->isDisposed()) {
      if (!OnCompleted.IsEmpty()) OnCompleted();
      return;
    }
    // Transparent before visible, so the loader does not flash at its former opacity before the
    // first fade.
    ui->bg->SetAlpha(0);
    ui->bg->SetVisible(true);
    ui->InternalShowSplash(std::move(*urls), 0, OnCompleted);
  };
  try {
    LauncherUtils::LoadTextAsset("Config/SplashConfig", Core::CallBack<LauncherUtils::TextAssetPtr>::Lambda(onTable));
  } catch (const std::exception& e) {
    // An unreadable table means no splash, not a start-up that never goes on.
    if (*delivered) throw;
    platform::EngineLog::Error(std::string("LauncherUI: Config/SplashConfig: ") + e.what());
    onTable(nullptr);
  }
}

// Shows image i and continues with i + 1 when its fade-out ends; running past the last index is
// the normal end and fires OnCompleted. An empty list completes immediately.
void LauncherUI::InternalShowSplash(std::vector<std::string> urls, int i, Core::CallBack<> OnCompleted) {
  if (i < 0 || static_cast<std::size_t>(i) >= urls.size() || !bg || isDisposed()) {
    if (!OnCompleted.IsEmpty()) OnCompleted();
    return;
  }
  bg->url = urls[static_cast<std::size_t>(i)];
  auto self = Self();
  // The url above has to be read before this move empties urls. Both nested hooks then share one
  // list instead of each copying it.
  auto shared = std::make_shared<std::vector<std::string>>(std::move(urls));
  bg->TweenFade(1, kSplashFade)->SetEase(platform::EaseType::Linear).OnComplete([self, shared, i, OnCompleted](GTweener&) {
    auto ui = self.lock();
    // Once the fades have begun, a screen that has gone ends the chain here without calling
    // OnCompleted.
    if (!ui || !ui->bg) return;
    ui->bg->TweenFade(0, kSplashFade)
        ->SetDelay(kSplashHold)
        .SetEase(platform::EaseType::Linear)
        .OnComplete([self, shared, i, OnCompleted](GTweener&) {
          if (auto again = self.lock()) again->InternalShowSplash(*shared, i + 1, OnCompleted);
        });
  });
}

void LauncherUI::Dispose() {
  if (isDisposed()) return;
  // The lookup by id skips a package that has already been removed from the toolkit.
  if (uiPackage && platform::UIPackage::GetById(uiPackage->id())) platform::UIPackage::RemovePackage(uiPackage->id());
  uiPackage.reset();
  GComponent::Dispose();
}
