// The engine log: what game code and the system write with Log(type, message), and what a file
// logger listens to through the log-message event.
//
// A message passes when the log is enabled and its type is at least as severe as filterLogType
// (severity, high to low: Exception = Error, Assert, Warning, Log). A passing message goes, in
// this order, to stderr (when switched on; the runner does), to every live LogCapture, and to the
// subscribed listeners, all on the thread that logged it.
//
// Thread-safety: everything here may be called from any thread. Listeners run without any lock
// held, so a listener may log, subscribe or unsubscribe; a message logged from inside a listener
// on the same thread still reaches stderr and the captures but not the listeners again (this
// keeps a logging listener from recursing without end). A listener that throws is dropped from
// that one delivery and the exception is swallowed: logging never fails its caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The engine's numbering.
enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

// "Error", "Assert", "Warning", "Log", "Exception".
const char* LogTypeName(LogType type);

class EngineLog {
 public:
  using Listener =
      std::function<void(const std::string& message, const std::string& stackTrace, LogType type)>;
  using Token = std::uint64_t;  // 0 is never handed out

  EngineLog() = delete;

  static void Log(LogType type, std::string_view message, std::string_view stackTrace = {});
  static void Info(std::string_view message) { Log(LogType::Log, message); }
  static void Warning(std::string_view message) { Log(LogType::Warning, message); }
  static void Error(std::string_view message) { Log(LogType::Error, message); }
  static void Exception(std::string_view message, std::string_view stackTrace = {}) {
    Log(LogType::Exception, message, stackTrace);
  }

  static bool logEnabled();
  static void SetLogEnabled(bool enabled);
  static LogType filterLogType();
  static void SetFilterLogType(LogType type);
  // True when a message of `type` would pass the switch and the filter.
  static bool IsLogTypeAllowed(LogType type);

  // Off by default; the client runner switches it on.
  static void SetStderrOutput(bool on);

  // The log-message event. Unsubscribe of an unknown or spent token does nothing.
  static Token Subscribe(Listener listener);
  static void Unsubscribe(Token token);

  // Enabled, filter Log, no stderr, no listeners (captures stay).
  static void Reset();
};

struct LogEntry {
  LogType type;
  std::string message;
  std::string stackTrace;
};

// Records every passing message while it lives. Thread-safe. Cheap to create in each test.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> Entries() const;
  void Clear();
  // Entries whose message contains `text` (of the given type, or of any type).
  bool Contains(std::string_view text) const;
  bool Contains(LogType type, std::string_view text) const;
  std::size_t Count(LogType type) const;
  std::size_t Count(LogType type, std::string_view text) const;
  // Messages only, in order, of the given type.
  std::vector<std::string> Messages(LogType type) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
