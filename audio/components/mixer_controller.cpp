/*
 * Lowers one sub-mixer while the component is enabled and restores it afterwards. OnEnable and
 * OnDisable both go through Apply, which writes to the mixer directly but leaves the volume ramp
 * to GlobalAudioEmitter.
 */
#include "audio/components/mixer_controller.h"

#include "audio/runtime/audio_manager.h"
#include "audio/runtime/global_audio_emitter.h"

namespace Sonivo {

void MixerController::Awake() {
  if (subMixerName.empty()) return;
  cutoffName_ = subMixerName + "Cutoff";
  resonanceName_ = subMixerName + "Resonance";
  volumeName_ = subMixerName + "Volume";
}

void MixerController::OnEnable() { Apply(true); }
void MixerController::OnDisable() { Apply(false); }

void MixerController::Apply(bool duck) {
  if (subMixerName.empty()) return;
  // Builds the parameter names here if Awake ran before subMixerName was set.
  if (cutoffName_.empty()) Awake();
  const auto& mixer = AudioManager::AudioMixer;
  if (mixer) {
    mixer->SetFloat(cutoffName_, duck ? cutoffFreq : 22000.0f);
    if (auto snapshot = mixer->FindSnapshot(resonanceName_)) snapshot->TransitionTo(resonance);
  }
  if (!GlobalAudioEmitter::Instance.Alive()) return;
  // fadevol is subtracted in decibels: with a base of 0 and a fadevol of 10, enable ramps 0 to -10
  // and disable -10 to 0.
  const float base = AudioManager::LinearToDecibel(AudioManager::MusicVolume());
  if (duck) {
    GlobalAudioEmitter::SetAudioMixerVolume(volumeName_, base, base - fadevol, fadetime);
  } else {
    GlobalAudioEmitter::SetAudioMixerVolume(volumeName_, base - fadevol, base, fadetime);
  }
}

}  // namespace Sonivo
