// AudioPathSettings: the folders the loader builds bank and instrument urls from. Only
// BuildAssetsPath is read at run time; the import and 3D defaults are kept for the authoring tool.
//
// Ownership: a shared settings object; Instance() makes an empty one (with a warning) when none
// was set. Thread-safety: main thread only. Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace Sonivo {

class AudioPathSettings {
 public:
  static constexpr const char* kShortName = "AudioPathSettings";
  static constexpr const char* SonivoLibraryPath = "Resources/Audio";
  static constexpr const char* SonivoPluginPath = "Plugins/ThirdParty/Sonivo";
  static constexpr const char* EditorConfigPath = "Assets/Resources/Audio/Configs/Editor";

  std::string AudioResourcesPath = "Resources/Audio";
  std::string BuildAssetsPath = "Resources/Audio";
  std::optional<std::string> StartScenePath;
  bool GizmosIconScaling = true;
  int MusicQuality = 40, AmbienceQuality = 30, VoiceQuality = 20, UIQuality = 30, OthersQuality = 20;
  float MinDistance = 1, MaxDistance = 50, SpatialBlend = 1, SpreadWidth = 0;
  int StreamDurationThreshold = 5;

  std::string EventsPath() const { return AudioResourcesPath + "/Events"; }
  std::string OriginalsPath() const { return AudioResourcesPath + "/Originals"; }
  std::string SoundEventsPath() const { return EventsPath() + "/SFX"; }
  std::string MusicEventsPath() const { return EventsPath() + "/Music"; }
  std::string VoiceEventsPath() const { return EventsPath() + "/Voice"; }
  std::string SoundBanksPath() const { return BuildAssetsPath + "/SoundBanks"; }
  std::string MusicInstrumentsPath() const { return BuildAssetsPath + "/Instruments"; }

  static std::shared_ptr<AudioPathSettings> Instance();
  static void SetInstance(std::shared_ptr<AudioPathSettings> settings);
};

}  // namespace Sonivo
