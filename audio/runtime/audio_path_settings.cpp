/*
 * Keeps one shared settings object in a static slot: Instance gets or creates the asset when the
 * slot is empty, and SetInstance replaces it, where null makes the next Instance call fetch it
 * again.
 */
#include "audio/runtime/audio_path_settings.h"

#include "audio/model/sv_engine_helper.h"

namespace Sonivo {

namespace {
std::shared_ptr<AudioPathSettings>& Slot() {
  static auto* slot = new std::shared_ptr<AudioPathSettings>();  // never destroyed
  return *slot;
}
}  // namespace

std::shared_ptr<AudioPathSettings> AudioPathSettings::Instance() {
  auto& slot = Slot();
  if (!slot)
    slot = Tools::SvEngineHelper::GetOrCreateAsset<AudioPathSettings>(
        "Assets/Resources/Audio/Configs/AudioPathSettings.asset");
  return slot;
}

void AudioPathSettings::SetInstance(std::shared_ptr<AudioPathSettings> settings) { Slot() = std::move(settings); }

}  // namespace Sonivo
