/*
 * Keeps a status, a shared pointer to the bank and a load count per bank name, and calls
 * SvAssetLoader only when that entry allows it. A load by name sets the entry to Loading; the
 * loader's callback then finds the entry again, books the bank and runs the waiting callbacks. A
 * load by bank object ends as Loaded within the call. Both kinds of unload go through DoUnload,
 * which returns the entry to NotLoaded. The refresh methods send one unload and one load request
 * per name through these same paths.
 */
#include "audio/runtime/bank_manager.h"

#include <algorithm>

#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "platform/base/log.h"
#include "resources/manager/resource_manager.h"

namespace Sonivo {

namespace {

using Tools::AudioAction;
using Tools::AudioObjectType;
using Tools::Severity;
using Tools::SvEngineHelper;

void Rec(Severity s, AudioAction a, Tools::AudioTriggerSource t, const std::string& bank, platform::SceneObject* src,
         const std::string& message) {
  SvEngineHelper::DebugToProfiler(s, AudioObjectType::SoundBank, a, t, bank, src, message);
}

// rfind from position 0 can match only at the start, so "Voice_A" has the prefix "Voice_" and
// "My_Voice_A" does not.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Runs once per real load, for both overloads. LoadCount rises for uncounted banks too, but the
// unload paths read it only together with UseCounter.
void BankManager::Bookkeep(BankLoadData& data, const std::shared_ptr<SoundBank>& bank) {
  data.UseCounter = bank->UseLoadCounter;
  LoadedBankList.push_back(bank->name());
  data.Bank = bank;
  data.LoadCount += 1;
}

void BankManager::LoadBank(const std::string& bankName, Core::CallBack<> onLoadFinished,
                           platform::SceneObject* source, Trigger trigger) {
  // Creates a NotLoaded entry for a new name. The reference survives later insertions, since
  // std::map does not move its nodes.
  BankLoadData& data = _banks[bankName];
  switch (data.LoadStatus) {
    case BankLoadStatus::NotLoaded: break;
    case BankLoadStatus::Loading:
      Rec(Severity::Warning, AudioAction::Load, trigger, bankName, source, "Bank already loading");
      // Joined, not dropped: a component waiting for this callback would wait for ever.
      data.waiting.push_back(std::move(onLoadFinished));
      return;
    case BankLoadStatus::Loaded:
      if (data.UseCounter) {
        data.LoadCount += 1;
        Rec(Severity::Warning, AudioAction::Load, trigger, bankName, source,
            "Load counter: " + std::to_string(data.LoadCount));
      } else {
        Rec(Severity::Warning, AudioAction::Load, trigger, bankName, source, "Bank already loaded");
      }
      // The bank is already there, so the callback runs inside the caller's own call.
      if (!onLoadFinished.IsEmpty()) onLoadFinished();
      return;
    case BankLoadStatus::Unloading: return;
    // NotFound sticks: later loads are refused here without asking the loader again, until Reset
    // clears the table.
    case BankLoadStatus::NotFound:
      Rec(Severity::Error, AudioAction::Load, trigger, bankName, source, "Bank not found");
      return;
  }
  // Set before the loader is called, so that a callback run within that call does not have its
  // status overwritten afterwards.
  data.LoadStatus = BankLoadStatus::Loading;
  // A handle rather than the raw pointer, because the source object may be destroyed before the
  // load reports.
  platform::Handle<platform::SceneObject> where(source);
  SvAssetLoader::LoadBank(
      bankName, SvAssetLoader::BankCallback::Lambda([bankName, onLoadFinished, where, trigger](
                                                        std::shared_ptr<SoundBank> bank, BankLoadStatus status) {
        // Looked up by name, not captured by reference: Reset may have cleared the table
        // meanwhile, and then this makes a new entry.
        BankLoadData& entry = _banks[bankName];
        entry.LoadStatus = status;
        std::vector<Core::CallBack<>> joined;
        // Moved out of the entry first, so a callback that requests another load cannot change the
        // vector being walked.
        joined.swap(entry.waiting);
        if (status == BankLoadStatus::NotFound) {
          Rec(Severity::Error, AudioAction::Load, trigger, bankName, where.Get(), "Bank not found");
          return;
        }
        if (status != BankLoadStatus::Loaded || !bank) return;
        Bookkeep(entry, bank);
        // Bookkeep has counted the first request. With two joined loads the count goes from 0 to 1
        // to 3, and three unloads are needed to match it.
        if (entry.UseCounter) entry.LoadCount += static_cast<int>(joined.size());
        Rec(Severity::Notification, AudioAction::Load, trigger, bankName, where.Get(), "");
        // Status, bank and count are settled by now, so a callback may itself load or unload this
        // bank.
        if (!onLoadFinished.IsEmpty()) onLoadFinished();
        for (const auto& cb : joined)
          if (!cb.IsEmpty()) cb();
      }));
}

// Without a valid bank it changes nothing. That is the case for an unload during Loading, when the
// bank has not arrived yet.
void BankManager::DoUnload(BankLoadData& data) {
  if (!data.Bank || !data.Bank->IsValid()) return;
  data.LoadCount = 0;
  // Holds during the loader's call, so a request for this name made within it is turned away.
  data.LoadStatus = BankLoadStatus::Unloading;
  if (auto it = std::find(LoadedBankList.begin(), LoadedBankList.end(), data.Bank->name()); it != LoadedBankList.end())
    LoadedBankList.erase(it);
  const auto bank = data.Bank;
  SvAssetLoader::UnloadBank(bank);
  data.Bank.reset();
  data.LoadStatus = BankLoadStatus::NotLoaded;
}

void BankManager::UnloadBank(const std::string& bankName, platform::SceneObject* source, Trigger trigger) {
  BankLoadData& data = _banks[bankName];
  switch (data.LoadStatus) {
    case BankLoadStatus::NotLoaded:
      Rec(Severity::Warning, AudioAction::Unload, trigger, bankName, source, "Bank already unloaded");
      return;
    case BankLoadStatus::Loading:
    case BankLoadStatus::Loaded:
      // Only the last counted load really unloads: 3 drops to 2, then to 1, and the next request
      // goes on to DoUnload. An uncounted bank goes there on the first request.
      if (data.UseCounter && data.LoadCount > 1) {
        data.LoadCount -= 1;
        Rec(Severity::Warning, AudioAction::Unload, trigger, bankName, source,
            "Remaining counter: " + std::to_string(data.LoadCount));
        return;
      }
      DoUnload(data);
      Rec(Severity::Notification, AudioAction::Unload, trigger, bankName, source, "");
      return;
    case BankLoadStatus::Unloading:
      Rec(Severity::Warning, AudioAction::Unload, trigger, bankName, source, "Bank already unloading");
      return;
    case BankLoadStatus::NotFound:
      Rec(Severity::Error, AudioAction::Unload, trigger, bankName, source, "Bank not found");
      return;
  }
}

// Acts only on Loaded and NotLoaded entries; in the other states the request has no effect and
// leaves no record.
void BankManager::LoadBank(const std::shared_ptr<SoundBank>& bank, platform::SceneObject* source) {
  if (!bank) return;
  const Trigger t = Trigger::LoadBank;
  BankLoadData& data = _banks[bank->name()];
  if (data.LoadStatus == BankLoadStatus::Loaded) {
    if (data.UseCounter) {
      data.LoadCount += 1;
      Rec(Severity::Warning, AudioAction::Load, t, bank->name(), source, "Load counter: " + std::to_string(data.LoadCount));
    } else {
      Rec(Severity::Warning, AudioAction::Load, t, bank->name(), source, "Bank already loaded");
    }
  } else if (data.LoadStatus == BankLoadStatus::NotLoaded) {
    data.LoadStatus = BankLoadStatus::Loading;
    SvAssetLoader::DoLoadBank(bank);
    Bookkeep(data, bank);
    data.LoadStatus = BankLoadStatus::Loaded;
    Rec(Severity::Notification, AudioAction::Load, t, bank->name(), source, "");
  }
}

void BankManager::UnloadBank(const std::shared_ptr<SoundBank>& bank, platform::SceneObject* source) {
  if (!bank) return;
  const Trigger t = Trigger::LoadBank;
  BankLoadData& data = _banks[bank->name()];
  if (data.LoadStatus == BankLoadStatus::Loaded) {
    if (data.UseCounter && data.LoadCount > 1) {
      data.LoadCount -= 1;
      Rec(Severity::Warning, AudioAction::Unload, t, bank->name(), source,
          "Remaining counter: " + std::to_string(data.LoadCount));
      return;
    }
    DoUnload(data);
    Rec(Severity::Notification, AudioAction::Unload, t, bank->name(), source, "");
  } else if (data.LoadStatus == BankLoadStatus::NotLoaded) {
    Rec(Severity::Warning, AudioAction::Unload, t, bank->name(), source, "Bank already unloaded");
  }
}

// The filter matches anywhere in the name and minds case: "Voice" selects both "Voice_A" and
// "Old_Voice".
void BankManager::UnloadBanks(const std::string& nameFilter) {
  std::vector<std::string> names;
  for (const auto& [name, data] : _banks) names.push_back(name);
  for (const auto& name : names)
    if (name.find(nameFilter) != std::string::npos) UnloadBank(name, nullptr, Trigger::Code);
}

void BankManager::RefreshAllBanks() {
  // Names are copied first, so the loop does not walk the table while the requests work on it.
  std::vector<std::string> names;
  for (const auto& [name, data] : _banks) names.push_back(name);
  for (const auto& name : names) {
    UnloadBank(name, nullptr, Trigger::Code);
    LoadBank(name, {}, nullptr, Trigger::Code);
  }
}

void BankManager::RefreshVoiceBanks(const std::string& packageKey) {
  if (packageKey == AudioManager::VoiceLanguage()) return;
  // Built before SetVoiceLanguage, so it names the language being left.
  const std::string url = "Audio/" + AudioManager::VoiceLanguage();
  if (Core::ResourceManager::IsUseAssetBundle) {
    if (auto holder = Core::ResourceManager::GetBundleUnsafe(url)) {
      holder->RefCount = 0;
      platform::EngineLog::Warning("holder :" + url + "=0");
    }
  }
  AudioManager::SetVoiceLanguage(packageKey);
  std::vector<std::string> names;
  for (const auto& [name, data] : _banks)
    if (StartsWith(name, "Voice_") || StartsWith(name, "Commander")) names.push_back(name);
  for (const auto& name : names) {
    UnloadBank(name, nullptr, Trigger::Code);
    LoadBank(name, {}, nullptr, Trigger::Code);
  }
}

// Uses find so that a query creates no entry. A known name whose bank is not loaded also answers
// null.
std::shared_ptr<SoundBank> BankManager::GetSoundBank(const std::string& bankName) {
  auto it = _banks.find(bankName);
  return it == _banks.end() ? nullptr : it->second.Bank;
}

const BankLoadData* BankManager::Entry(const std::string& bankName) {
  auto it = _banks.find(bankName);
  return it == _banks.end() ? nullptr : &it->second;
}

// Forgets the entries without asking the loader to unload anything.
void BankManager::Reset() {
  _banks.clear();
  LoadedBankList.clear();
}

}  // namespace Sonivo
