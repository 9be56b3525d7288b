// The crash-reporting SDK, as far as the launcher configures it: a recorder of its configuration
// calls, in order, with their arguments, and of Close. The headless engine sends no report; a
// test reads what was asked with Calls() and asks for the extra data with CollectExtras().
//
// Each call appends one record whose text names the call ("SetDebug:false", "Start:<appId>",
// ...). The extras callback is kept (it replaces an earlier one) and CollectExtras runs it.
//
// Thread-safety: every operation may be called from any thread (one mutex guards the records);
// the extras callback runs on the caller's thread, outside the lock.
// Ownership: the reporter owns a copy of the extras callback. Nothing here fails.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class CrashLogSeverity : int { Verbose = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Exception = 5 };

class CrashReporter {
 public:
  using Extras = std::map<std::string, std::string>;
  using ExtrasCallback = std::function<Extras()>;

  CrashReporter() = delete;

  static void SetDebugMode(bool on);
  // The default configuration: channel, version and user left to the reporter, no delay.
  static void ConfigDefault(std::string_view channel, std::string_view version,
                            std::string_view user, long delayMs);
  static void ConfigAutoReportLogLevel(CrashLogSeverity level);
  static void ConfigAutoQuitApplication(bool autoQuit);
  static void RegisterLogCallback(bool on);
  static void InitWithAppId(std::string_view appId);
  static void EnableExceptionHandler();
  static void SetLogCallbackExtrasHandler(ExtrasCallback callback);
  // A line of the reporter's own log.
  static void Log(CrashLogSeverity level, std::string_view tag, std::string_view message);
  static void Close();

  // Records, oldest first: "SetDebugMode:false", "ConfigDefault:<channel>|<version>|<user>|<ms>",
  // "ConfigAutoReportLogLevel:<n>", "ConfigAutoQuitApplication:false", "RegisterLogCallback:false",
  // "InitWithAppId:<id>", "EnableExceptionHandler", "SetLogCallbackExtrasHandler", "Close".
  static std::vector<std::string> Calls();
  // Lines written with Log: "<n>|<tag>|<message>".
  static std::vector<std::string> LogLines();
  static int closeCount();
  // Runs the installed extras callback; empty when none.
  static Extras CollectExtras();
  // Forgets the records and the callback.
  static void Reset();
};

}  // namespace platform
