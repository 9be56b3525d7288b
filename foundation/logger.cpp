/*
 * Holds the sink slots and the calls that need no template. Each copies its sink out of the slot
 * first and returns if it is empty, so text is built only for a sink that will receive it.
 */
#include "foundation/logger.h"

namespace Core {

std::atomic<bool> Logger::isEditor{false};
constinit LockedCallBack<Logger::Sink> Logger::OnLog;
constinit LockedCallBack<Logger::Sink> Logger::OnLogWarn;
constinit LockedCallBack<Logger::Sink> Logger::OnLogError;
constinit LockedCallBack<Logger::Sink> Logger::OnLogException;

void Logger::EmitArray(const LockedCallBack<Sink>& slot, std::string_view format,
                       const std::vector<std::string>& args) {
  Sink sink = slot.Get();
  if (sink.IsEmpty()) return;
  sink(FormatArray(format, args));
}

void Logger::LogFormat(std::string_view format, const std::vector<std::string>& args) {
  EmitArray(OnLog, format, args);
}
void Logger::LogWarningFormat(std::string_view format, const std::vector<std::string>& args) {
  EmitArray(OnLogWarn, format, args);
}
void Logger::LogErrorFormat(std::string_view format, const std::vector<std::string>& args) {
  EmitArray(OnLogError, format, args);
}

// The text is passed on as it is, not as a format, so braces in an exception's message cannot
// raise FormatError.
void Logger::LogException(std::string_view e) {
  Sink sink = OnLogException.Get();
  if (sink.IsEmpty()) return;
  sink(std::string(e));
}

void Logger::Assert(bool cond) {
  if (!cond) LogError("Assert failed !");
}

// Tests the slot itself rather than calling LogError, which would need the joined text before
// knowing whether a sink is set.
void Logger::Assert(bool cond, std::string_view message) {
  if (cond) return;
  Sink sink = OnLogError.Get();
  if (sink.IsEmpty()) return;
  std::string text = "Assert failed:";
  text += message;
  sink(text);
}

}  // namespace Core
