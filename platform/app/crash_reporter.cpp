/*
 * Keeps an in-memory journal of configuration calls. The configuration methods turn their
 * arguments into text and append it under a single mutex, and the readers hand back copies of the
 * lists, so a result does not change as later calls arrive. Log lines go to a list of their own
 * and do not show among the calls. The extras callback is stored beside the records and runs only
 * when CollectExtras asks for it.
 */
#include "platform/app/crash_reporter.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

struct State {
  std::mutex mu;
  // guarded by mu
  std::vector<std::string> calls;
  std::vector<std::string> logLines;
  int closes = 0;
  CrashReporter::ExtrasCallback extras;
};

State& S() {
  static State* s = new State();  // never destroyed: may be used while statics go away
  return *s;
}

// Takes the mutex itself, and that mutex is not recursive, so a method already holding it must
// append to calls directly, as Close does.
void Record(std::string text) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().calls.push_back(std::move(text));
}

std::string Flag(bool b) { return b ? "true" : "false"; }

}  // namespace

void CrashReporter::SetDebugMode(bool on) { Record("SetDebugMode:" + Flag(on)); }

void CrashReporter::ConfigDefault(std::string_view channel, std::string_view version,
                                  std::string_view user, long delayMs) {
  Record("ConfigDefault:" + std::string(channel) + "|" + std::string(version) + "|" + std::string(user) +
         "|" + std::to_string(delayMs));
}

void CrashReporter::ConfigAutoReportLogLevel(CrashLogSeverity level) {
  Record("ConfigAutoReportLogLevel:" + std::to_string(static_cast<int>(level)));
}

void CrashReporter::ConfigAutoQuitApplication(bool autoQuit) {
  Record("ConfigAutoQuitApplication:" + Flag(autoQuit));
}

void CrashReporter::RegisterLogCallback(bool on) { Record("RegisterLogCallback:" + Flag(on)); }

void CrashReporter::InitWithAppId(std::string_view appId) { Record("InitWithAppId:" + std::string(appId)); }

void CrashReporter::EnableExceptionHandler() { Record("EnableExceptionHandler"); }

void CrashReporter::SetLogCallbackExtrasHandler(ExtrasCallback callback) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().extras = std::move(callback);
  S().calls.emplace_back("SetLogCallbackExtrasHandler");
}

// The severity is written as its number: Error with tag "net" and message "lost" gives
// "4|net|lost".
void CrashReporter::Log(CrashLogSeverity level, std::string_view tag, std::string_view message) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().logLines.push_back(std::to_string(static_cast<int>(level)) + "|" + std::string(tag) + "|" +
                         std::string(message));
}

void CrashReporter::Close() {
  std::lock_guard<std::mutex> lock(S().mu);
  ++S().closes;
  S().calls.emplace_back("Close");
}

std::vector<std::string> CrashReporter::Calls() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().calls;
}

std::vector<std::string> CrashReporter::LogLines() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().logLines;
}

int CrashReporter::closeCount() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().closes;
}

// The callback is copied under the lock and run after its release, so it may itself call Log or
// another method here without deadlocking.
CrashReporter::Extras CrashReporter::CollectExtras() {
  ExtrasCallback cb;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    cb = S().extras;
  }
  return cb ? cb() : Extras{};
}

void CrashReporter::Reset() {
  std::lock_guard<std::mutex> lock(S().mu);
  S().calls.clear();
  S().logLines.clear();
  S().closes = 0;
  S().extras = nullptr;
}

}  // namespace platform
