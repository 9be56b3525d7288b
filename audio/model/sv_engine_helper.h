// SvEngineHelper: the one log record the whole middleware writes, and small engine utilities.
//
// DebugToProfiler writes "Audio{severity}: {type}_{action}\tName: {name}\tTrigger: {trigger}\t
// GameObject: {object}\tMessage: {message}" to the engine log (Notification as a normal line,
// Warning as a warning, Error as an error); an absent or destroyed object prints as
// "Global Audio Emitter". A record below DebugLogLevel, of severity None, or written while the
// engine log is disabled is dropped before anything is formatted.
//
// Thread-safety: main thread only (DebugLogLevel is a plain process-wide value). Ownership:
// GetOrCreateAsset answers a new asset the caller shares. Failure: nothing here fails.
#pragma once

#include <memory>
#include <string_view>

#include "audio/model/audio_enums.h"
#include "platform/base/log.h"
#include "platform/engine/scene_object.h"

namespace Sonivo {
struct MidiMessage;
}

namespace Sonivo::Tools {

class SvEngineHelper {
 public:
  SvEngineHelper() = delete;

  static inline Severity DebugLogLevel = Severity::Error;

  // The level test is inline so that a filtered-out record costs a compare, not a call.
  static void DebugToProfiler(Severity severity, AudioObjectType objectType, AudioAction action,
                              AudioTriggerSource triggerFrom, std::string_view eventName,
                              const platform::SceneObject* gameObject, std::string_view message) {
    if (severity == Severity::None || static_cast<int>(severity) < static_cast<int>(DebugLogLevel)) return;
    Write(severity, objectType, action, triggerFrom, eventName, gameObject, message);
  }

  template <class T>
  static T* GetOrAddComponent(platform::SceneObject* obj) {
    return obj ? obj->GetOrAddComponent<T>() : nullptr;
  }

  // A new empty asset, after the warning "<ShortName> config not found, creating an empty one
  // instead" (T::kShortName); the path is not used.
  template <class T>
  static std::shared_ptr<T> GetOrCreateAsset(std::string_view path) {
    (void)path;
    platform::EngineLog::Warning(std::string(T::kShortName) + " config not found, creating an empty one instead");
    return std::make_shared<T>();
  }

  static void OutputToMidiConsole(const MidiMessage&) {}

 private:
  static void Write(Severity severity, AudioObjectType objectType, AudioAction action, AudioTriggerSource triggerFrom,
                    std::string_view eventName, const platform::SceneObject* gameObject, std::string_view message);
};

}  // namespace Sonivo::Tools
