// The hand-over to the game code once the update is done (or at once without hot update): the
// launcher's part after OnUpdateCompleted. LauncherLoader owns the values and the loading screen
// and calls these; they hold no state of their own.
//
//   OnUpdateCompleted(host, ui, ...)  logs "OnUpdateCompleted", reports the funnel event
//       "ON_RUN_FINISH" (depth 2), moves the bar to 80 % over 20 s, and starts CheckInstallVCRedist
//       on `host`;
//   CheckInstallVCRedist  waits a frame at a time while InstallVCRedist::ExitCode() != 0, logs the
//       warning "InstallVCRedist OK", creates the scene object "Main", loads the metadata images,
//       then the game assemblies, adds the type "Main" to the object and runs `onMainLoaded`;
//   OnMainLoaded  logs "OnMainLoaded", moves the bar to 85 % with the third default tip, reports
//       step 139 and sends the object "SetInitParamFromLauncher" with the 21 values.
//
// Failure: when the game code cannot be loaded (assembly_loader.h) the object "Main" stays empty
// and `onMainLoaded` never runs. A null `ui` skips the loading-screen steps.
// Thread-safety: main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/callback.h"
#include "launcher/handover/launcher_init_params.h"
#include "launcher/handover/server_values.h"
#include "platform/engine/component.h"
#include "platform/engine/routine.h"

class LauncherUI;

// The scene settings and start-up facts of LauncherLoader that go into the array.
struct HandOverSettings {
  bool IsDropSend = false;
  bool IsDropRecv = false;
  bool IsUseGMRechange = false;
  bool IsCloseGuide = true;
  bool IsUseIMSDK = false;
  bool IsTuoGuanLogin = false;
  std::optional<std::string> GuideInfo;
  std::vector<std::string> webAddress;  // the three version-service base addresses
  bool IsSaveGuideRequest = false;
  bool isEditor = false;
  bool EditorIsNotGetMergerServer = false;
  bool isFontInit = false;
};


// The 21 values in the order the game reads them.
LauncherInitParams MakeLauncherInitParams(const HandOverSettings& settings,
                                          const ServerHandOverValues& server);

// Locale code -> the engine's system-language number; exact and case-sensitive, anything else
// (null included) is 10 (English).
int GetLanguage(const std::optional<std::string>& languageType);

class HandOver {
 public:
  HandOver() = delete;

  static void OnUpdateCompleted(platform::Component& host, LauncherUI* ui,
                                Core::CallBack<platform::SceneObject*> onMainLoaded);
  static platform::Routine CheckInstallVCRedist(Core::CallBack<platform::SceneObject*> onMainLoaded);
  static void OnMainLoaded(platform::SceneObject* mainObj, LauncherUI* ui,
                           const LauncherInitParams& params);
};
