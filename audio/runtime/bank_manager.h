// BankManager: one load entry per bank name, deciding for every load and unload request whether
// the bank is really loaded or unloaded, counted up or down, or refused with a record; and the
// switch of voice language by reloading the voice banks.
//
// A load by name while the bank is Loading joins that load: its callback is queued and runs when
// the bank arrives (after the first one), and the join counts as a load (LoadCount + 1 when the
// bank counts loads). An unload while Loading is not kept (the bank stays loading).
//
// Ownership: the table shares the loaded banks; callbacks are held until the load reports.
// Thread-safety: main thread only. Failure: refusals are records, never exceptions.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/model/sound_bank.h"
#include "audio/runtime/sv_asset_loader.h"

namespace Sonivo {

struct BankLoadData {
  std::shared_ptr<SoundBank> Bank;
  BankLoadStatus LoadStatus = BankLoadStatus::NotLoaded;
  bool UseCounter = false;
  int LoadCount = 0;
  // Callbacks of loads that joined a load in flight, run in order when it reports.
  std::vector<Core::CallBack<>> waiting;
};

class BankManager {
 public:
  using Trigger = Tools::AudioTriggerSource;
  BankManager() = delete;

  static inline std::vector<std::string> LoadedBankList;

  static void LoadBank(const std::string& bankName, Core::CallBack<> onLoadFinished, platform::SceneObject* source,
                       Trigger trigger);
  static void UnloadBank(const std::string& bankName, platform::SceneObject* source, Trigger trigger);
  static void LoadBank(const std::shared_ptr<SoundBank>& bank, platform::SceneObject* source);
  static void UnloadBank(const std::shared_ptr<SoundBank>& bank, platform::SceneObject* source);
  static void UnloadBanks(const std::string& nameFilter);
  static void RefreshAllBanks();
  static void RefreshVoiceBanks(const std::string& packageKey);
  static std::shared_ptr<SoundBank> GetSoundBank(const std::string& bankName);
  // The entry of a name, or null (tests and diagnostics).
  static const BankLoadData* Entry(const std::string& bankName);
  static void Reset();

 private:
  static void Bookkeep(BankLoadData& data, const std::shared_ptr<SoundBank>& bank);
  static void DoUnload(BankLoadData& data);
  static inline std::map<std::string, BankLoadData> _banks;
};

}  // namespace Sonivo
