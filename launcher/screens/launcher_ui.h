// The launcher's loading screen: two progress bars that only move forward, a percent text, a
// tip text from "Config/LauncherTipConfig" in the player's language, and the channel's splash
// images from "Config/SplashConfig" (launcher_tables.h reads both).
//
// Built by the UI toolkit from the package "duqu_qidong" (item URL below, registered by the
// start-up); children: bars "n36" and "n38", percent "n39", splash loader "bg", tip "m_n9",
// hidden button "bugBtn", group "n22" (hidden until ShowLoading), transition "t2" (played when
// the bars reach exactly 100), and "n51" (shown for channel "2731"). A child the package lacks
// stays null and the operations that use it skip it.
//
// Ownership: the UI root owns the shown screen; the screen holds `uiPackage` and removes it from
// the toolkit on disposal. Child pointers are valid while the screen is not disposed. Tween and
// splash hooks hold the screen weakly: a disposed screen calls nothing back but a pending splash
// completion is dropped with it.
// Thread-safety: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/callback.h"
#include "platform/ui/ui_object.h"

namespace platform {
class GButton;
class GGroup;
class GLoader;
class GProgressBar;
class GTextField;
class Transition;
class UIPackage;
}

class LauncherUI : public platform::GComponent {
 public:
  static constexpr const char* URL = "ui://clgeo7znhawg6";

  // Shows the screen with the tip of `languageId`; only the first call acts.
  void ShowLoading(const std::string& launcherTipConfig, int languageId);
  // OnProgressValue(percent, 0.5), then the tip text = txt when given.
  void OnProgress(float percent, const std::optional<std::string>& txt);
  // Moves both bars to `value` over `time` s, only when value > currentValue.
  void OnProgressValue(float value, float time);
  // Percent text = the tween's value truncated to an integer + "%".
  void OnProgressBarTweener(platform::GTweener& tweener);
  // Records the tip-rotation state once (loopIndex 6, UTC ticks).
  void ShowLoopTips();
  // Shows "n51" for channel "2731".
  void SetOpIdOver();
  // Shows the channel's splash images one after another, then calls back (at once when the
  // table has none for the channel).
  void ShowSplash(Core::CallBack<> OnCompleted);
  void InternalShowSplash(std::vector<std::string> urls, int i, Core::CallBack<> OnCompleted);

  void Dispose() override;

  std::shared_ptr<platform::UIPackage> uiPackage;
  platform::GProgressBar* progressBar = nullptr;
  platform::GProgressBar* progressBar2 = nullptr;
  platform::GTextField* percentText = nullptr;
  platform::GLoader* bg = nullptr;
  platform::GTextField* progressTxt = nullptr;
  platform::GButton* bugBtn = nullptr;
  float currentValue = 1;
  platform::GGroup* uiRoot = nullptr;
  platform::Transition* transition = nullptr;
  std::vector<std::string> DefaultTips;
  bool isShowLoopTips = false;
  int loopIndex = 0;
  std::int64_t loopTime = 0;

 protected:
  void ConstructFromResource() override;

 private:
  std::weak_ptr<LauncherUI> Self();
  bool loadingShown_ = false;
};
