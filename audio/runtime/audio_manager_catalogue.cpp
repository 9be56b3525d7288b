// AudioManager: the bank catalogue "Audio/SoundBankConfig" (bank,key,url,kind per line).
#include <string_view>

#include "audio/model/sound_bank_config.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/assets/assets_resources.h"
#include "platform/base/log.h"
#include "resources/manager/resource_manager.h"

namespace {

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not expanded again. The searched text must not be empty, since an empty one matches
  // everywhere and the loop would not end.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

void AudioManager::InitSoundBankConfig() {
  Sonivo::RegisterAudioAssetTypes();
  if (!Core::ResourceManager::IsUseAssetBundle) {
    auto text = platform::Resources::Load<platform::TextAsset>(sbc_path);
    ReadSoundBankConfig(platform::IsNull(text) ? std::nullopt : std::optional<std::string>(text->text()));
    return;
  }
  std::string bundleUrl = sbc_path;
  // Only ASCII letters change, whatever the locale: "Audio/SoundBankConfig" becomes
  // "audio/soundbankconfig" for the bundle, while the asset name below keeps its case as
  // "SoundBankConfig". A path without a slash is used whole, because npos + 1 wraps to 0.
  for (char& c : bundleUrl) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::string assetName = sbc_path.substr(sbc_path.rfind('/') + 1);
  std::optional<std::string> text;
  try {
    // The callback writes to locals by reference and the text is read right after the call, so it
    // has to run before LoadBundleUnsafe returns.
    Core::ResourceManager::LoadBundleUnsafe(
        bundleUrl, Core::CallBack<std::shared_ptr<platform::AssetBundle>>::Lambda(
                       [&text, &assetName](std::shared_ptr<platform::AssetBundle> bundle) {
                         if (!bundle) return;
                         if (auto asset = bundle->LoadAsset<platform::TextAsset>(assetName); !platform::IsNull(asset))
                           text = asset->text();
                         // Unload(true) also destroys the assets loaded from the bundle, so the
                         // text is copied out first.
                         bundle->Unload(true);
                       }),
        true);
  } catch (const std::exception& e) {
    platform::EngineLog::Error(std::string("SoundBankConfig: ") + e.what());
  }
  // A null bundle or a missing asset leaves the text unset, which is reported there as a failed
  // load.
  ReadSoundBankConfig(text);
}

void AudioManager::ReadSoundBankConfig(const std::optional<std::string>& text) {
  if (!text) {
    platform::EngineLog::Error("SoundBankConfig load failed!");
    return;
  }
  const std::string_view all(*text);
  std::size_t start = 0;
  // The <= admits one last empty record. "a,b,c,AudioEvent\n" has 17 characters: the first pass
  // ends at 16 and sets start to 17, and the second finds an empty last record and ends quietly.
  // An empty text ends the same way.
  while (start <= all.size()) {
    std::size_t end = all.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = all.size();
    const std::string_view record = all.substr(start, end - start);
    start = end + 1;
    // Split on commas; only the first four fields count.
    std::string_view fields[4];
    std::size_t count = 0, from = 0;
    // Empty fields count, so "a,,," is accepted with three empty ones, while "a,b,c" stops at
    // three and is rejected. A fifth field is ignored.
    while (count < 4) {
      const std::size_t comma = record.find(',', from);
      fields[count++] = record.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    if (count < 4) {
      // The empty text after a final line feed is not a record.
      if (!(last && record.empty())) platform::EngineLog::Error("SoundBankConfig error line:" + std::string(record));
      if (last) break;
      continue;
    }
    const std::string bank(fields[0]), key(fields[1]), url(fields[2]);
    const bool isEvt = fields[3].find("AudioEvent") != std::string_view::npos;
    // Each accepted record joins its bank, even when its key is already indexed. Nothing is
    // cleared beforehand, so reading a catalogue again appends its records again.
    soundbankDic[bank].emplace_back(bank, key, url, isEvt);
    auto& index = isEvt ? audioEventDic : audioControllerDic;
    // Keys are shared across banks and the first url wins; a repeat with the same url is silent, a
    // different one only warns.
    if (auto it = index.find(key); it != index.end()) {
      if (it->second != url)
        platform::EngineLog::Warning(std::string("check repeat SoundBankName:") +
                                     bank + (isEvt ? ",key:" : ", key:") + key + "\nexist:" + it->second + "\nnew:" + url);
    } else {
      index.emplace(key, url);
      // Controllers are loaded as soon as their key is first seen, events are only indexed. The
      // key goes in first, so a path lookup during the load can find it.
      if (!isEvt) Sonivo::SvAssetLoader::LoadEvt(key, false, {});
    }
    if (last) break;
  }
  platform::EngineLog::Info("Init SoundBankConfig Finish,audioEvent:" + std::to_string(audioEventDic.size()) +
                            ",audioController:" + std::to_string(audioControllerDic.size()));
}

std::optional<std::string> AudioManager::GetAudioEventPath(const std::string& evtName) {
  if (auto it = audioEventDic.find(evtName); it != audioEventDic.end()) return it->second;
  platform::EngineLog::Info("evtName:" + evtName + ",no such AudioEvent,check SoundBankConfig!");
  return std::nullopt;
}

std::optional<std::string> AudioManager::GetAudioControllerPath(const std::string& evtName) {
  // The index keeps the url as read and only the answer is rewritten: "Audio/Controllers/Steps" is
  // returned as "Audio/Controllers$Steps".
  if (auto it = audioControllerDic.find(evtName); it != audioControllerDic.end())
    return ReplaceAll(it->second, "Controllers/", "Controllers$");
  platform::EngineLog::Info("CtrlName:" + evtName + ",no such AudioController,check SoundBankConfig!");
  return std::nullopt;
}

const std::vector<Sonivo::SoundBankConfig>* AudioManager::GetALLSoundBankConfig(const std::string& bankName) {
  // The pointer refers to the catalogue's own list, so it stays valid only while that bank's entry
  // exists, and later reads may add to the list.
  if (auto it = soundbankDic.find(bankName); it != soundbankDic.end()) return &it->second;
  platform::EngineLog::Error("bankName:" + bankName + ",no such SoundBankConfig!");
  return nullptr;
}
