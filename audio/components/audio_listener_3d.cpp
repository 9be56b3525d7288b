/*
 * Registers a listener with ListenerManager while it is enabled and works out its position on
 * request. Start looks the camera up once; Position then reads its field of view at each call and
 * stores the resulting shift, which DisFromCam reports.
 */
#include "audio/components/audio_listener_3d.h"

#include "audio/model/parameter_mapping.h"
#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/emitter_manager.h"
#include "platform/assets/camera.h"
#include "platform/engine/scene_object.h"

namespace Sonivo::Components {

using Tools::AudioAction;
using Tools::AudioObjectType;
using Tools::AudioTriggerSource;
using Tools::Severity;

void AudioListener3D::Start() {
  SvComponent::Start();
  _camera = platform::Handle<platform::Camera>(gameObject().GetComponent<platform::Camera>());
}

void AudioListener3D::HandleEnableEvent() {
  Tools::SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::Listener, AudioAction::Activate,
                                         AudioTriggerSource::AudioListener3D, "Add 3D Listener", &gameObject(), "");
  ListenerManager::AssignAudioListener(this);
}

void AudioListener3D::HandleDisableEvent() {
  Tools::SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::Listener, AudioAction::Deactivate,
                                         AudioTriggerSource::AudioListener3D, "Remove 3D Listener", &gameObject(), "");
  ListenerManager::RemoveAudioListener(this);
}

platform::Vector3 AudioListener3D::Position() const {
  platform::Vector3 offset = PositionOffset;
  const platform::Camera* camera = _camera.Get();
  if (MoveZAxisByCameraFOV && camera) {
    distancefromcam =
        ParameterMapping::ConvertParameterToTarget(camera->fieldOfView, MinFOV, MaxFOV, MinOffset, MaxOffset, 1);
    // The shift is added before the rotation, so it follows the object's own forward axis: a shift
    // of 4 turns an offset of (0, 1, 0) into (0, 1, 4), which is then rotated.
    offset.z += distancefromcam;
  }
  return transform().position() + transform().rotation() * offset;
}

float AudioListener3D::DisFromCam() const {
  // This is the value from the last Position call, so it is 0 until Position has run with a
  // camera.
  return MoveZAxisByCameraFOV && _camera.Get() ? distancefromcam : 0.0f;
}

}  // namespace Sonivo::Components
