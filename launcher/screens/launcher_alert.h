// The launcher's full-screen alert: a message and two buttons, with texts from the table
// "Config/HotFixTipConfig" in the player's language (launcher_tables.h reads it).
//
// Every alert is created from the UI package "Laucher_tips" (item "Main", built as this class
// through the item extension URL); open alerts share the package through its use count, and the
// last one to close unloads the package's bundle with its objects, removes the extension and
// the package, and forgets the cached texts, so the next alert reads the table again in the then
// current languageId. When the package or its item cannot be had, a plain alert with the same
// children is built in code: callers always get an alert with both buttons to wait on.
//
// The callback receives 1 for the first button (after the alert is disposed) and 2 for the
// second; the title is not shown.
//
// Ownership: the UI root owns a shown alert; the alert holds its package. Pointers to the
// children are valid while the alert is not disposed.
// Thread-safety: main thread only. Failure: see above; nothing here throws for bad tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/callback.h"
#include "platform/ui/ui_object.h"

namespace platform {
class GButton;
class GTextField;
class UIPackage;
}

class LauncherAlert : public platform::GComponent {
 public:
  static constexpr const char* URL = "ui://grf5fhbpdq731";

  enum class AlertID { TIPS_1 = 0, TIPS_2, TIPS_3, TIPS_4, TIPS_5, TIPS_6, TIPS_7, TIPS_8 };

  // Alert texts of the current language: empty until loaded and again after the last alert
  // closes.
  static inline std::vector<std::string> languages;
  // The language number, set by the start-up.
  static inline int languageId = 0;
  // The answer to the download-size alert (TIPS_3) for unattended runs: 1 (download) or 2
  // (quit) answers it at once without showing it; anything else (0, the default) asks the player.
  static inline int ConsentAnswer = 0;

  static void ShowAlert(AlertID id, Core::CallBack<int> callBack);
  // TIPS_3 with sizeStr as {0}, or ConsentAnswer at once when it is set.
  static void ShowSizeAlert(const std::string& sizeStr, Core::CallBack<int> callBack);
  // TIPS_6 with sizeStr as {0}.
  static void ShowSizeUneoughAlert(const std::string& sizeStr, Core::CallBack<int> callBack);
  // From the loaded package "Laucher_tips", or "UIViews/Laucher_tips" through LauncherUtils.
  static void ShowAlert(const std::string& title, const std::string& msg, const std::string& btn1Txt,
                        const std::string& btn2Txt, Core::CallBack<int> callBack);
  // Creates one alert from `package` (may be null: the built-in layout) and shows it.
  static void ShowAlertUI(std::shared_ptr<platform::UIPackage> package, const std::string& title,
                          const std::string& msg, const std::string& btn1Txt,
                          const std::string& btn2Txt, Core::CallBack<int> callBack);
  // Makes sure `languages` is loaded, then calls back.
  static void LoadAlertLanguages(Core::CallBack<> callBack);

  void Show(const std::string& titleStr, const std::string& msg, const std::string& btn1Txt,
            const std::string& btn2Txt, Core::CallBack<int> callBack);

  void Dispose() override;

  platform::GButton* sureBtn = nullptr;
  platform::GButton* cancleBtn = nullptr;
  platform::GTextField* content = nullptr;
  platform::GTextField* surBtnText = nullptr;
  platform::GTextField* cancleText = nullptr;
  std::shared_ptr<platform::UIPackage> package;

 protected:
  void ConstructFromResource() override;

 private:
  static void ShowById(AlertID id, const std::string* sizeStr, Core::CallBack<int> callBack);
  // The alert with the children the package would give it, made in code.
  static std::shared_ptr<LauncherAlert> MakeBuiltIn();
};
