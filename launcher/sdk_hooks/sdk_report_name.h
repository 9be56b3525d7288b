// The two enumerations whose value names travel as texts: the client-log steps the launcher
// reports (SDKReportName, 100-139) and the funnel events of the SDK's statistics module
// (SdkBIEventName, 0-7). The member names are the wire texts, misspellings included; never
// rename them. The *Text functions answer those texts; an unknown value answers "".
//
// Thread-safety: pure functions and constants.
#pragma once

#include <string>
#include <string_view>

enum class SDKReportName : int {
  ON_ENGINE_AWAKE = 100,
  ON_APP_SETTING_OK = 101,
  ON_CLEAN_CACHE_OK = 102,
  ON_SDK_INIT_MANAGER_OK = 103,
  ON_SDK_CRASHREPORT_HANDLER_OK = 104,
  ON_LOAD_FIRET_UI_OK = 105,
  ON_CREATE_UI_OK = 106,
  ON_BEGIN_START = 107,
  ON_PERMISSION_REQUEST_BEGIN = 108,
  ON_PERMISSION_REQUEST_OK = 109,
  ON_BUNDLE_SYSTEM_OK = 110,
  ON_SDK_INIT_CALL_OK = 111,
  ON_SDK_INIT_SUCCESS_CALL = 112,
  ON_SHOW_LOADING = 113,
  ON_RUN_UPDATE = 114,
  ON_UPDATE_HTTP_ERROR = 115,
  ON_UPDATE_HTTP_INFO_ERROR = 116,
  ON_ALERT_FOUND_NEWVERSION = 117,
  ON_PLAYER_SELECT_UPDATE_NEWVERSION = 118,
  ON_PLAYER_SELECT_NOUPDATE_NEWVERSION = 119,
  ON_PLAYER_SELECT_RETRY_1 = 120,
  ON_PLAYER_SELECT_CANCEl_1 = 121,
  ON_UPDATE_HTTP_1_SUCCESS = 122,
  ON_NO_DEVICE_READ_ACCESS = 123,
  ON_LOAD_CDN_SETTING_FILE = 124,
  ON_LOAD_CDN_SETTING_FILE_ERROR = 125,
  ON_LOAD_CDN_SETTING_FILE_SUCCESS = 126,
  ON_PLAYER_SELECT_RETRY_2 = 127,
  ON_PLAYER_SELECT_CANCEl_2 = 128,
  ON_SHOW_DISK_SPACE_NOT_ENOUGH_TIP = 129,
  ON_SHOW_DOWNLOAD_TIP = 130,
  ON_PLAYER_SELECT_DOWNLOAD = 131,
  ON_AUTO_SELECT_DOWNLOAD = 132,
  ON_PLAYER_SELECT_CANCEl_3 = 133,
  ON_SHOW_RETRY_TIP = 134,
  ON_PLAYER_SELECT_DOWNLOAD_2 = 135,
  ON_PLAYER_SELECT_CANCEl_4 = 136,
  ON_UPDATE_DOWNLOAD_ = 137,
  ON_UPDATE_FINISH = 138,
  ON_LOAD_DLL_FINISH = 139,
};

enum class SdkBIEventName : int {
  GameInitSuccess = 0,
  ON_RUN_UPDATE = 1,
  ON_UPDATE_HTTP_1_SUCCESS = 2,
  ON_LOAD_CDN_SETTING_FILE = 3,
  ON_LOAD_CDN_SETTING_FILE_SUCCESS = 4,
  ON_UPDATE_DOWNLOAD_ = 5,
  ON_UPDATE_FINISH = 6,
  ON_RUN_FINISH = 7,
};

std::string_view SDKReportNameText(SDKReportName name);
std::string_view SdkBIEventNameText(SdkBIEventName name);

// Whether the launcher sends the step as a key step of the client log.
bool SDKReportIsKeyStep(SDKReportName name);

// ReportSDK::GetInstance().SubmitAsync(text of `name` + suffix, key step, "PageView"); the suffix
// carries the percent of ON_UPDATE_DOWNLOAD_.
void SubmitSDKReport(SDKReportName name, std::string_view suffix = {});
