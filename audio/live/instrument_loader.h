// The registry of loaded instruments: LoadInstrument(name, channel) loads the MusicInstrument
// asset ShortPath(MusicInstrumentsPath) + "/" + name from the engine's built-in resources,
// registers it and sets it up for the channel on the instrument rack; a name already loaded
// answers the loaded instrument unchanged (its channel stays). UnloadInstrument disposes it and
// removes it.
//
// Failure: an empty name answers null; a missing (or malformed) asset writes the Error record
// "Instrument not found" (Instrument, Load, trigger Code) and answers null; unloading a name
// not loaded writes the Warning "Instrument already unloads or not found".
// Ownership: the registry owns the instruments. Thread-safety: main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "audio/live/music_instrument.h"

namespace Sonivo {

class InstrumentLoader {
 public:
  InstrumentLoader() = delete;
  static std::shared_ptr<MusicInstrument> LoadInstrument(const std::string& name, std::uint8_t channel);
  static void UnloadInstrument(const std::string& name);
  static std::shared_ptr<MusicInstrument> GetInstrument(const std::string& name);
  static void Reset();  // disposes every instrument (tests)

 private:
  static inline std::map<std::string, std::shared_ptr<MusicInstrument>> _musicInstruments;
};

}  // namespace Sonivo
