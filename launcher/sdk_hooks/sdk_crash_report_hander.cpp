/*
 * Sets up the platform's crash reporter and supplies the device facts added to its reports. Init
 * works in a fixed order, with the configuration before InitWithAppId and the exception handler
 * and extras callback after it. The reporter is then given LogCallbackExtrasHandler, which builds
 * its map afresh on each call.
 */
#include "launcher/sdk_hooks/sdk_crash_report_hander.h"

#include "launcher/sdk_hooks/sdk_report_name.h"
#include "platform/app/app.h"
#include "platform/app/crash_reporter.h"
#include "platform/app/device.h"

namespace {
constexpr const char* kLogTag = "CrashReport";
}

void SDKCrashReportHander::Init() {
  using platform::CrashReporter;
  CrashReporter::SetDebugMode(false);
  CrashReporter::ConfigDefault("", "", "", 0);
  CrashReporter::ConfigAutoReportLogLevel(platform::CrashLogSeverity::Error);
  CrashReporter::ConfigAutoQuitApplication(false);
  CrashReporter::RegisterLogCallback(false);
  // AppId must have been assigned before Init is called, because its value is read here.
  CrashReporter::InitWithAppId(AppId);
  CrashReporter::EnableExceptionHandler();
  CrashReporter::SetLogCallbackExtrasHandler(&LogCallbackExtrasHandler);
  // Reported last, so the step stands for a set-up that ran through to its end.
  SubmitSDKReport(SDKReportName::ON_SDK_CRASHREPORT_HANDLER_OK);
}

std::map<std::string, std::string> SDKCrashReportHander::LogCallbackExtrasHandler() {
  using platform::App;
  using platform::CrashReporter;
  CrashReporter::Log(platform::CrashLogSeverity::Verbose, kLogTag, "extra handler");
  const platform::DeviceInfo d = platform::Device::Get();
  std::map<std::string, std::string> extras;
  // Width first: a 1920 by 1080 screen gives "1920x1080". The numeric values below are turned into
  // text too, because the map holds only strings.
  extras["ScreenSolution"] = std::to_string(App::screenWidth()) + "x" + std::to_string(App::screenHeight());
  extras["deviceModel"] = App::deviceModel();
  extras["deviceName"] = d.deviceName;
  extras["deviceType"] = d.deviceType;
  extras["deviceUId"] = d.deviceUniqueIdentifier;
  extras["gDId"] = std::to_string(d.graphicsDeviceID);
  extras["gDName"] = d.graphicsDeviceName;
  extras["gDVdr"] = d.graphicsDeviceVendor;
  extras["gDVer"] = d.graphicsDeviceVersion;
  extras["gDVdrID"] = std::to_string(d.graphicsDeviceVendorID);
  extras["graphicsMemorySize"] = std::to_string(App::graphicsMemorySize());
  extras["systemMemorySize"] = std::to_string(App::systemMemorySize());
  extras["EngineVersion"] = d.engineVersion;
  CrashReporter::Log(platform::CrashLogSeverity::Info, kLogTag, "Package extra data");
  return extras;
}
