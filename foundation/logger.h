// The log facade of the runtime. The launcher and the application root bind its four sinks to
// the engine log; with a sink absent, a call to it does nothing and formats nothing.
//
// A message is any value: a text, a number (locale-free), a bool ("True"/"False"), an exception
// (its type and what()), an optional text (absent gives ""), or anything fmt can format. It is
// turned into text only when the sink is set.
//
// Failure: the *Format calls raise Core::FormatError when the format does not fit the arguments
// (only when the sink is set); an exception thrown by a sink reaches the caller. Assert never
// throws by itself and never stops the caller.
//
// Thread-safety: every call may be made from any thread. The sinks are read and replaced under a
// lock and run without it, on the calling thread; a sink must accept calls from any thread.
#pragma once

#include <atomic>
#include <charconv>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/callback.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/locked_callback.h"

namespace Core {

namespace logger_detail {

template <typename T>
std::string ToLogText(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return v.value_or(std::string());
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? "True" : "False";
  } else if constexpr (std::is_same_v<T, char>) {
    return std::string(1, v);
  } else if constexpr (std::is_arithmetic_v<T>) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), v);
    return std::string(buf, r.ptr);
  } else if constexpr (std::is_base_of_v<std::exception, T>) {
    return ExceptionText(v);
  } else {
    return fmt::to_string(v);
  }
}

}  // namespace logger_detail

class Logger {
 public:
  using Sink = CallBack<const std::string&>;

  Logger() = delete;

  // True inside the engine's editor; switches on the duplicate checks of tables and texts.
  static std::atomic<bool> isEditor;

  static LockedCallBack<Sink> OnLog;
  static LockedCallBack<Sink> OnLogWarn;
  static LockedCallBack<Sink> OnLogError;
  static LockedCallBack<Sink> OnLogException;

  template <typename T>
  static void Log(const T& message) {
    Emit(OnLog, message);
  }
  template <typename T>
  static void LogWarning(const T& message) {
    Emit(OnLogWarn, message);
  }
  template <typename T>
  static void LogError(const T& message) {
    Emit(OnLogError, message);
  }

  // format with "{0}", "{1}", ... replaced by the arguments.
  template <typename... T>
  static void LogFormat(std::string_view format, const T&... args) {
    EmitFormat(OnLog, format, args...);
  }
  template <typename... T>
  static void LogWarningFormat(std::string_view format, const T&... args) {
    EmitFormat(OnLogWarn, format, args...);
  }
  template <typename... T>
  static void LogErrorFormat(std::string_view format, const T&... args) {
    EmitFormat(OnLogError, format, args...);
  }
  // The argument-array forms.
  static void LogFormat(std::string_view format, const std::vector<std::string>& args);
  static void LogWarningFormat(std::string_view format, const std::vector<std::string>& args);
  static void LogErrorFormat(std::string_view format, const std::vector<std::string>& args);

  static void LogException(std::string_view e);

  // When cond is false: LogError("Assert failed !").
  static void Assert(bool cond);
  // When cond is false: LogError("Assert failed:" + message).
  static void Assert(bool cond, std::string_view message);

 private:
  template <typename T>
  static void Emit(const LockedCallBack<Sink>& slot, const T& message) {
    Sink sink = slot.Get();
    if (sink.IsEmpty()) return;
    sink(logger_detail::ToLogText(message));
  }

  template <typename... T>
  static void EmitFormat(const LockedCallBack<Sink>& slot, std::string_view format, const T&... args) {
    Sink sink = slot.Get();
    if (sink.IsEmpty()) return;
    sink(Format(format, args...));
  }

  static void EmitArray(const LockedCallBack<Sink>& slot, std::string_view format,
                        const std::vector<std::string>& args);
};

}  // namespace Core
