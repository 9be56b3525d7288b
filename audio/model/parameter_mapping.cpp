/*
 * Turns a parameter's value into a setting of playing instances. Init binds an instance, registers
 * the mapping with the parameter and applies the current value; ApplyParameterChange then passes
 * later values to the instances bound on the changed object, and Dispose undoes the binding. Both
 * paths go through Drive, so first and later values are converted alike.
 */
#include "audio/model/parameter_mapping.h"

#include <algorithm>
#include <cmath>

#include "audio/model/asset_fields.h"
#include "audio/model/audio_event_instance.h"
#include "audio/model/audio_parameter.h"
#include "audio/runtime/sv_asset_loader.h"

namespace Sonivo {

// Clamps the value to the parameter range, bends its 0 to 1 position by the exponent and scales
// that to the target range. With range 0 to 100, targets 200 to 5000 and exponent 2, the value 50
// gives 0.25 and so 1400. A minimum target above the maximum gives a falling curve.
float ParameterMapping::ConvertParameterToTarget(float parameterValue, float minParameterValue,
                                                 float maxParameterValue, float minTargetValue, float maxTargetValue,
                                                 float curveExponent) {
  const float width = maxParameterValue - minParameterValue;
  // Written as a negation so that a NaN width is caught along with zero and reversed ranges.
  if (!(width > 0) || std::isnan(parameterValue)) return minTargetValue;
  const float p = std::clamp(parameterValue, minParameterValue, maxParameterValue);
  float t = std::pow((p - minParameterValue) / width, curveExponent);
  // A negative exponent makes pow infinite at the range's start; the clamp turns that into 1. NaN
  // needs its own test, as clamp would let it through.
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  return minTargetValue + (maxTargetValue - minTargetValue) * t;
}

void ParameterMapping::Drive(AudioEventInstance& instance, float value) const {
  const float v = ConvertParameterToTarget(value, MinParameterValue, MaxParameterValue, MinTargetValue,
                                           MaxTargetValue, CurveExponent);
  switch (Target) {
    case TargetType::Volume: instance.SetVolume(v); break;
    case TargetType::Pan: instance.SetPan(v); break;
    case TargetType::Pitch: instance.SetPitch(v); break;
    case TargetType::LowPassFilterCutoff: instance.SetLowPassCutoff(v); break;
    case TargetType::HighPassFilterCutoff: instance.SetHighPassCutoff(v); break;
  }
}

// Pair each call with one Dispose, since each registers one occurrence with the parameter. The
// mapping must be owned by a shared_ptr for shared_from_this to work.
void ParameterMapping::Init(AudioEventInstance* instance, platform::SceneObject* obj) {
  if (!instance || !obj || !AudioParameterReference.Name) return;
  auto parameter = SvAssetLoader::GetAudioParameter(*AudioParameterReference.Name);
  if (!parameter) return;
  _parameter = parameter;
  bindings_.push_back(Binding{platform::Handle<AudioEventInstance>(instance), platform::Handle<platform::SceneObject>(obj)});
  parameter->RegisterMapping(shared_from_this(), obj);
  Drive(*instance, parameter->GetValue(obj));
}

void ParameterMapping::Dispose(AudioEventInstance* instance, platform::SceneObject* obj) {
  // Bindings go even when the parameter has been unloaded; only the unregistering below needs it
  // alive. Dead handles are swept out too.
  std::erase_if(bindings_, [instance](const Binding& b) { return !b.instance.Alive() || b.instance.Get() == instance; });
  if (auto parameter = _parameter.lock(); parameter && obj) parameter->UnRegisterMapping(shared_from_this(), obj);
}

void ParameterMapping::ApplyParameterChange(float value, platform::SceneObject* obj) {
  const auto bindings = bindings_;  // a setter may end an instance
  for (const Binding& b : bindings) {
    AudioEventInstance* instance = b.instance.Get();
    if (instance && b.object.Get() == obj) Drive(*instance, value);
  }
}

void ParameterMapping::Read(AssetFields& f) {
  std::optional<std::string> parameter;
  f.Read("AudioParameterReference", parameter);
  // A missing field becomes the empty text, so Name holds a value after reading.
  AudioParameterReference.Name = parameter.value_or(std::string());
  // The names follow TargetType's values 0 to 4; keep both in the same order.
  f.ReadEnum("Target", Target, {"Volume", "Pan", "Pitch", "LowPassFilterCutoff", "HighPassFilterCutoff"});
  f.Read("CurveExponent", CurveExponent, 0);
  f.Read("MinTargetValue", MinTargetValue);
  f.Read("MaxTargetValue", MaxTargetValue);
  f.Read("MinParameterValue", MinParameterValue);
  f.Read("MaxParameterValue", MaxParameterValue);
}

}  // namespace Sonivo
