// ParameterMapping: one entry of an event's Mappings, turning a parameter's value on an object
// into the volume, pan, pitch or a filter cut-off of a playing instance.
//
// The mapping is authored data shared by every instance of its event, so it keeps one binding per
// instance that initialised it (instance, object, setter): a change of the parameter on an object
// drives every instance bound on that object, and one instance ending unbinds only itself.
//
// Ownership: shared with its event (std::shared_ptr); bindings hold handles (weak) to the
// instance and the object, so an ended instance is never reached. Thread-safety: main thread only.
// Failure: a parameter that is not loaded makes Init and Dispose do nothing; a zero-width range
// maps to the minimum target instead of dividing by zero.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "audio/model/references.h"
#include "platform/engine/engine_object.h"
#include "platform/engine/scene_object.h"

namespace Sonivo {

class AssetFields;
class AudioEventInstance;
class AudioParameter;

class ParameterMapping : public std::enable_shared_from_this<ParameterMapping> {
 public:
  enum class TargetType : int { Volume = 0, Pan = 1, Pitch = 2, LowPassFilterCutoff = 3, HighPassFilterCutoff = 4 };

  Sonivo::AudioParameterReference AudioParameterReference{std::string()};
  TargetType Target = TargetType::Volume;
  float CurveExponent = 1;
  float MinTargetValue = 0;
  float MaxTargetValue = 1;
  float MinParameterValue = 0;
  float MaxParameterValue = 100;

  static float ConvertParameterToTarget(float parameterValue, float minParameterValue, float maxParameterValue,
                                        float minTargetValue, float maxTargetValue, float curveExponent);

  // Binds `instance` playing on `obj` and applies the parameter's current value at once.
  void Init(AudioEventInstance* instance, platform::SceneObject* obj);
  // Unbinds `instance` (and unregisters one occurrence from `obj`'s parameter instance).
  void Dispose(AudioEventInstance* instance, platform::SceneObject* obj);
  // Drives every instance bound on `obj`.
  void ApplyParameterChange(float value, platform::SceneObject* obj);

  std::size_t BindingCount() const { return bindings_.size(); }
  void Read(AssetFields& fields);

 private:
  struct Binding {
    platform::Handle<AudioEventInstance> instance;
    platform::Handle<platform::SceneObject> object;
  };
  void Drive(AudioEventInstance& instance, float value) const;

  std::weak_ptr<AudioParameter> _parameter;
  std::vector<Binding> bindings_;
};

}  // namespace Sonivo
