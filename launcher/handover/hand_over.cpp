/*
 * Carries the start-up from a finished update to a running game object. OnUpdateCompleted starts a
 * routine on the host; the routine waits for the runtime installer, then chains two loads, the
 * second begun from the first one's callback. The caller's callback travels through these stages
 * by value and runs last with the finished object. The caller is then expected to build the
 * parameter list and pass it to OnMainLoaded, which sends it to that object.
 */
#include "launcher/handover/hand_over.h"

#include <map>

#include "foundation/logger.h"
#include "launcher/handover/assembly_loader.h"
#include "launcher/handover/install_vc_redist.h"
#include "launcher/screens/launcher_ui.h"
#include "launcher/sdk_hooks/sdk_bi_event.h"
#include "launcher/sdk_hooks/sdk_report_name.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"

// The order is the contract: the receiver gets no names, so an inserted or swapped entry shifts
// the meaning of those after it. The sixth entry is a constant. The guide-request entry is true
// only in the editor, whatever the setting says.
LauncherInitParams MakeLauncherInitParams(const HandOverSettings& s, const ServerHandOverValues& v) {
  return LauncherInitParams{
      s.IsDropSend,
      s.IsDropRecv,
      s.IsUseGMRechange,
      s.IsCloseGuide,
      s.IsUseIMSDK,
      true,
      s.IsTuoGuanLogin,
      s.GuideInfo,
      s.webAddress,
      v.WhiteIPList,
      s.IsSaveGuideRequest && s.isEditor,
      v.MaintainNoticeUrl,
      v.WebSocketAddress,
      v.IsCompatibleVersion,
      v.AppStoreURL,
      v.UdpSocketAddress,
      s.EditorIsNotGetMergerServer,
      s.isFontInit,
      v.GM_ServerStateMaintenance,
      v.GM_ServerStateAll,
      std::optional<std::string>(v.GM_ServerStateIdList),
  };
}

int GetLanguage(const std::optional<std::string>& languageType) {
  // Built once, on the first call. "fr-fr" gives 14, while "FR-FR" is not found and falls back to
  // 10.
  static const std::map<std::string, int> table = {
      {"zh-zh", 41}, {"zh-cn", 40}, {"ar-ar", 1},  {"fr-fr", 14}, {"tr-tr", 37}, {"pt-pt", 28},
      {"es-es", 34}, {"it-it", 21}, {"jp-jp", 22}, {"de-de", 15}, {"id-id", 20}, {"pl-pl", 27},
      {"th-th", 36}, {"kr-kr", 23}, {"ru-ru", 30}, {"en-us", 10}, {"in-in", 10},
  };
  if (!languageType) return 10;
  auto it = table.find(*languageType);
  return it == table.end() ? 10 : it->second;
}

void HandOver::OnUpdateCompleted(platform::Component& host, LauncherUI* ui,
                                 Core::CallBack<platform::SceneObject*> onMainLoaded) {
  Core::Logger::Log("OnUpdateCompleted");
  SDKBIEvent::Report("ON_RUN_FINISH", 2, "");
  if (ui != nullptr) ui->OnProgressValue(80, 20);
  host.StartCoroutine(CheckInstallVCRedist(std::move(onMainLoaded)));
}

// The callback is taken by value so that the routine's own frame keeps it alive across the waits.
platform::Routine HandOver::CheckInstallVCRedist(Core::CallBack<platform::SceneObject*> onMainLoaded) {
  while (InstallVCRedist::ExitCode() != 0) co_await platform::NextFrame{};
  Core::Logger::LogWarning("InstallVCRedist OK");
  // A handle instead of a pointer, because the object may be destroyed before the loads call back.
  platform::Handle<platform::SceneObject> mainObj(platform::SceneObject::Create("Main"));
  AssemblyLoader::LoadAOTAssemblyDll(Core::CallBack<>::Lambda([mainObj, onMainLoaded] {
    AssemblyLoader::LoadGameAssemblyDll(
        Core::CallBack<platform::HotType>::Lambda([mainObj, onMainLoaded](platform::HotType type) {
          platform::SceneObject* obj = mainObj.Get();
          if (obj == nullptr) {
            Core::Logger::LogError("LoadGameAssemblyDll: the object Main is gone");
            return;
          }
          // On a null result the chain ends here with a log entry, and the caller's callback is
          // not run.
          if (type.AddTo(obj) == nullptr) {
            Core::Logger::LogError("LoadGameAssemblyDll: Main could not be added");
            return;
          }
          if (!onMainLoaded.IsEmpty()) onMainLoaded(obj);
        }));
  }));
}

void HandOver::OnMainLoaded(platform::SceneObject* mainObj, LauncherUI* ui,
                            const LauncherInitParams& params) {
  Core::Logger::Log("OnMainLoaded");
  // Index 2 needs at least three tips; with two or fewer the bar moves without a text.
  if (ui != nullptr)
    ui->OnProgress(85, ui->DefaultTips.size() > 2 ? std::optional<std::string>(ui->DefaultTips[2])
                                                  : std::nullopt);
  SubmitSDKReport(SDKReportName::ON_LOAD_DLL_FINISH);
  if (mainObj != nullptr) mainObj->SendMessage("SetInitParamFromLauncher", params);
}
