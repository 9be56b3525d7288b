/*
 * Maps the launcher's step and event enumerations to the texts sent for them, and submits a step
 * to the client log. Both lookups index a constant table by the enumeration value, so rows and
 * values must keep the same order. SubmitSDKReport joins the text and an optional suffix and takes
 * the key-step flag from the same row.
 */
#include "launcher/sdk_hooks/sdk_report_name.h"

#include <array>

#include "sdk/report_sdk.h"

namespace {

// One row of the step table. With fewer than 40 rows the table would still compile and leave empty
// texts at its end, so a new step needs the row, the size and the enumeration value together.
struct StepInfo {
  std::string_view text;
  bool keyStep;
};

// Indexed by value - 100.
constexpr std::array<StepInfo, 40> kSteps = {{
    {"ON_ENGINE_AWAKE", true},
    {"ON_APP_SETTING_OK", true},
    {"ON_CLEAN_CACHE_OK", true},
    {"ON_SDK_INIT_MANAGER_OK", true},
    {"ON_SDK_CRASHREPORT_HANDLER_OK", true},
    {"ON_LOAD_FIRET_UI_OK", true},
    {"ON_CREATE_UI_OK", true},
    {"ON_BEGIN_START", true},
    {"ON_PERMISSION_REQUEST_BEGIN", true},
    {"ON_PERMISSION_REQUEST_OK", true},
    {"ON_BUNDLE_SYSTEM_OK", true},
    {"ON_SDK_INIT_CALL_OK", true},
    {"ON_SDK_INIT_SUCCESS_CALL", true},
    {"ON_SHOW_LOADING", true},
    {"ON_RUN_UPDATE", true},
    {"ON_UPDATE_HTTP_ERROR", false},
    {"ON_UPDATE_HTTP_INFO_ERROR", false},
    {"ON_ALERT_FOUND_NEWVERSION", false},
    {"ON_PLAYER_SELECT_UPDATE_NEWVERSION", false},
    {"ON_PLAYER_SELECT_NOUPDATE_NEWVERSION", false},
    {"ON_PLAYER_SELECT_RETRY_1", false},
    {"ON_PLAYER_SELECT_CANCEl_1", false},
    {"ON_UPDATE_HTTP_1_SUCCESS", true},
    {"ON_NO_DEVICE_READ_ACCESS", true},
    {"ON_LOAD_CDN_SETTING_FILE", true},
    {"ON_LOAD_CDN_SETTING_FILE_ERROR", false},
    {"ON_LOAD_CDN_SETTING_FILE_SUCCESS", true},
    {"ON_PLAYER_SELECT_RETRY_2", false},
    {"ON_PLAYER_SELECT_CANCEl_2", false},
    {"ON_SHOW_DISK_SPACE_NOT_ENOUGH_TIP", false},
    {"ON_SHOW_DOWNLOAD_TIP", false},
    {"ON_PLAYER_SELECT_DOWNLOAD", false},
    {"ON_AUTO_SELECT_DOWNLOAD", false},
    {"ON_PLAYER_SELECT_CANCEl_3", false},
    {"ON_SHOW_RETRY_TIP", false},
    {"ON_PLAYER_SELECT_DOWNLOAD_2", false},
    {"ON_PLAYER_SELECT_CANCEl_4", false},
    {"ON_UPDATE_DOWNLOAD_", false},
    {"ON_UPDATE_FINISH", false},
    {"ON_LOAD_DLL_FINISH", true},
}};

constexpr std::array<std::string_view, 8> kEvents = {
    "GameInitSuccess",          "ON_RUN_UPDATE",   "ON_UPDATE_HTTP_1_SUCCESS",
    "ON_LOAD_CDN_SETTING_FILE", "ON_LOAD_CDN_SETTING_FILE_SUCCESS",
    "ON_UPDATE_DOWNLOAD_",      "ON_UPDATE_FINISH", "ON_RUN_FINISH",
};

const StepInfo* Step(SDKReportName name) {
  // ON_RUN_UPDATE, 114, gives index 14. The values 99 and 140 give -1 and 40, both outside the
  // table, hence the null pointer.
  const int i = static_cast<int>(name) - 100;
  return (i >= 0 && i < static_cast<int>(kSteps.size())) ? &kSteps[static_cast<std::size_t>(i)] : nullptr;
}

}  // namespace

std::string_view SDKReportNameText(SDKReportName name) {
  const StepInfo* s = Step(name);
  return s ? s->text : std::string_view();
}

std::string_view SdkBIEventNameText(SdkBIEventName name) {
  // No offset here: the events start at 0, so ON_RUN_FINISH, 7, is the last of the eight rows.
  const int i = static_cast<int>(name);
  return (i >= 0 && i < static_cast<int>(kEvents.size())) ? kEvents[static_cast<std::size_t>(i)] : std::string_view();
}

bool SDKReportIsKeyStep(SDKReportName name) {
  const StepInfo* s = Step(name);
  return s && s->keyStep;
}

void SubmitSDKReport(SDKReportName name, std::string_view suffix) {
  // An unknown value gives an empty text and no key step, yet it is still submitted with its
  // suffix.
  std::string text(SDKReportNameText(name));
  text.append(suffix);
  ReportSDKV1::ReportSDK::GetInstance().SubmitAsync(text, SDKReportIsKeyStep(name), "PageView");
}
