/*
 * Keeps one shared instrument per name in a static map, loading it at the first request and
 * handing out the same object afterwards. An instrument enters the map before its set-up and
 * leaves it before its disposal. Callers share ownership, so a pointer they keep stays valid after
 * unloading but refers to a disposed instrument.
 */
#include "audio/live/instrument_loader.h"

#include <mutex>

#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_path_settings.h"
#include "audio/runtime/global_audio_emitter.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/assets/assets_resources.h"

namespace Sonivo {

using Tools::AudioAction;
using Tools::AudioObjectType;
using Tools::AudioTriggerSource;
using Tools::Severity;
using Tools::SvEngineHelper;

std::shared_ptr<MusicInstrument> InstrumentLoader::LoadInstrument(const std::string& name, std::uint8_t channel) {
  if (name.empty()) return nullptr;
  if (const auto it = _musicInstruments.find(name); it != _musicInstruments.end()) return it->second;
  static std::once_flag once;
  // The type is registered once per process, ahead of the first load that asks for it by type.
  std::call_once(once, [] { platform::DataObjectTypes::Register<MusicInstrument>("MusicInstrument"); });
  const std::string path = SvAssetLoader::ShortPath(AudioPathSettings::Instance()->MusicInstrumentsPath()) + "/" + name;
  auto instrument = platform::Resources::Load<MusicInstrument>(path);
  if (!instrument) {
    SvEngineHelper::DebugToProfiler(Severity::Error, AudioObjectType::Instrument, AudioAction::Load,
                                    AudioTriggerSource::Code, name, nullptr, "Instrument not found");
    return nullptr;
  }
  // Reached for a found asset alone, so a failed name is not remembered and the next request tries
  // again.
  _musicInstruments[name] = instrument;
  instrument->Init(channel, GlobalAudioEmitter::InstrumentRack.Get());
  return instrument;
}

void InstrumentLoader::UnloadInstrument(const std::string& name) {
  const auto it = _musicInstruments.find(name);
  if (it == _musicInstruments.end()) {
    SvEngineHelper::DebugToProfiler(Severity::Warning, AudioObjectType::Instrument, AudioAction::Unload,
                                    AudioTriggerSource::Code, name, nullptr, "Instrument already unloads or not found");
    return;
  }
  // The copy holds the instrument through the erase, which ends the iterator and may drop the last
  // other reference.
  auto instrument = it->second;
  _musicInstruments.erase(it);
  instrument->Dispose();
}

// A plain lookup: an unknown name answers null without loading or writing a record.
std::shared_ptr<MusicInstrument> InstrumentLoader::GetInstrument(const std::string& name) {
  const auto it = _musicInstruments.find(name);
  return it == _musicInstruments.end() ? nullptr : it->second;
}

void InstrumentLoader::Reset() {
  // The map is emptied first, so a Dispose that reaches back into the registry cannot disturb this
  // loop.
  auto all = std::move(_musicInstruments);
  _musicInstruments.clear();
  for (auto& [name, instrument] : all) instrument->Dispose();
}

}  // namespace Sonivo
