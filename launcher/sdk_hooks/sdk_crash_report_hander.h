// The crash reporter's set-up for the launcher and the device data added to each crash report.
//
// Thread-safety: Init on the main thread; LogCallbackExtrasHandler may run on any thread (it
// reads only thread-safe engine facts). Failure: nothing here fails.
#pragma once

#include <map>
#include <string>

class SDKCrashReportHander {
 public:
  SDKCrashReportHander() = delete;

  // Deployment setting: the crash reporter's application id (10 lower-case hex digits).
  static inline std::string AppId;

  // Debug off, default configuration, automatic reports from error up, no automatic quit, no
  // log callback, start with AppId, exception handler on, the extras callback; then the key
  // step ON_SDK_CRASHREPORT_HANDLER_OK.
  static void Init();

  // "ScreenSolution", "deviceModel", "deviceName", "deviceType", "deviceUId", "gDId", "gDName",
  // "gDVdr", "gDVer", "gDVdrID", "graphicsMemorySize", "systemMemorySize", "EngineVersion".
  static std::map<std::string, std::string> LogCallbackExtrasHandler();
};
