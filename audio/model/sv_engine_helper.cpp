/*
 * Formats one audio record as a single tab-separated line and sends it to the engine log;
 * DebugToProfiler has already filtered by level before Write runs.
 */
#include "audio/model/sv_engine_helper.h"

#include <string>

namespace Sonivo::Tools {

void SvEngineHelper::Write(Severity severity, AudioObjectType objectType, AudioAction action,
                           AudioTriggerSource triggerFrom, std::string_view eventName,
                           const platform::SceneObject* gameObject, std::string_view message) {
  const platform::LogType type = severity == Severity::Error     ? platform::LogType::Error
                                 : severity == Severity::Warning ? platform::LogType::Warning
                                                                 : platform::LogType::Log;
  if (!platform::EngineLog::IsLogTypeAllowed(type)) return;
  // A destroyed object can still be pointed at, so it is tested before its name is read.
  const bool present = gameObject != nullptr && !gameObject->IsDestroyed();
  std::string text;
  // Room for the fixed labels and enum names plus the two variable texts, so that appending seldom
  // has to reallocate.
  text.reserve(96 + eventName.size() + message.size());
  text.append("Audio").append(Name(severity)).append(": ").append(Name(objectType)).append("_");
  text.append(Name(action)).append("\tName: ").append(eventName).append("\tTrigger: ").append(Name(triggerFrom));
  text.append("\tGameObject: ").append(present ? gameObject->name() : std::string("Global Audio Emitter"));
  text.append("\tMessage: ").append(message);
  platform::EngineLog::Log(type, text);
}

}  // namespace Sonivo::Tools
