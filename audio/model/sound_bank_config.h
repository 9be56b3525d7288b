// One record of the bank catalogue "Audio/SoundBankConfig": bank, key, asset url, event or
// controller. Plain value.
#pragma once

#include <string>

namespace Sonivo {

struct SoundBankConfig {
  std::string SoundBankName;
  bool IsEvt = false;
  std::string EvtName;
  std::string Path;

  SoundBankConfig() = default;
  SoundBankConfig(std::string sbname, std::string evtname, std::string path, bool isevt)
      : SoundBankName(std::move(sbname)), IsEvt(isevt), EvtName(std::move(evtname)), Path(std::move(path)) {}
};

}  // namespace Sonivo
