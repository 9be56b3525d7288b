// AudioPathSettings: the folders the loader builds bank and instrument urls from. Only
// BuildAssetsPath is read at run time; the import and 3D defaults are kept for the authoring tool.
//
// Ownership: a shared settings object; Instance() makes an empty one (with a warning) when none
// was set. Thread-safety: main thread only. Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/audio_source.h"

namespace Sonivo {

// The numbers in these four enums are written out, so adding a name in the middle does not shift
// the others.
enum class GizmosColor : int { Red = 0, Yellow = 1, Green = 2, Blue = 3, Cyan = 4, Magenta = 5, White = 6, Black = 7 };
enum class AudioCompressionFormat : int { PCM = 0, Vorbis = 1, ADPCM = 2, MP3 = 3 };
enum class AudioClipLoadType : int { DecompressOnLoad = 0, CompressedInMemory = 1, Streaming = 2 };
enum class AudioSampleRateSetting : int { PreserveSampleRate = 0, OptimizeSampleRate = 1, OverrideSampleRate = 2 };

// Two root folders carry the derived paths: events and originals hang from AudioResourcesPath,
// banks and instruments from BuildAssetsPath.
class AudioPathSettings {
 public:
  static constexpr const char* kShortName = "AudioPathSettings";
  static constexpr const char* SonivoLibraryPath = "Resources/Audio";
  static constexpr const char* SonivoPluginPath = "Plugins/ThirdParty/Sonivo";
  static constexpr const char* EditorConfigPath = "Assets/Resources/Audio/Configs/Editor";

  // Starts with the same text as BuildAssetsPath but is independent of it; changing one does not
  // move the paths built from the other.
  std::string AudioResourcesPath = "Resources/Audio";
  std::string BuildAssetsPath = "Resources/Audio";
  // Unset is distinct from an empty path.
  std::optional<std::string> StartScenePath;
  GizmosColor GizmosSphereColor = GizmosColor::Red;
  bool GizmosIconScaling = true;
  // Import and 3D defaults, kept for the authoring tool.
  int MusicQuality = 40, AmbienceQuality = 30, VoiceQuality = 20, UIQuality = 30, OthersQuality = 20;
  AudioCompressionFormat MusicComFormat = AudioCompressionFormat::Vorbis, VoiceComFormat = AudioCompressionFormat::Vorbis,
                         AmbienceComFormat = AudioCompressionFormat::Vorbis, UIComFormat = AudioCompressionFormat::Vorbis,
                         OthersComFormat = AudioCompressionFormat::Vorbis;
  // Music, voice and ambience default to streaming, while UI and other sounds stay compressed in
  // memory.
  AudioClipLoadType MusicLoadType = AudioClipLoadType::Streaming, VoiceLoadType = AudioClipLoadType::Streaming,
                    AmbienceLoadType = AudioClipLoadType::Streaming, UILoadType = AudioClipLoadType::CompressedInMemory,
                    OthersLoadType = AudioClipLoadType::CompressedInMemory;
  AudioSampleRateSetting MusicSampleRateSetting = AudioSampleRateSetting::OptimizeSampleRate,
                         VoiceSampleRateSetting = AudioSampleRateSetting::OptimizeSampleRate,
                         AmbienceSampleRateSetting = AudioSampleRateSetting::OptimizeSampleRate,
                         UISampleRateSetting = AudioSampleRateSetting::OptimizeSampleRate,
                         OthersSampleRateSetting = AudioSampleRateSetting::OptimizeSampleRate;
  // These rates belong to OverrideSampleRate, which none of the settings above selects by default.
  unsigned MusicSampleRateOverride = 48000, VoiceSampleRateOverride = 48000, AmbienceSampleRateOverride = 48000,
           UISampleRateOverride = 48000, OthersSampleRateOverride = 48000;
  float MinDistance = 1, MaxDistance = 50, SpatialBlend = 1, SpreadWidth = 0;
  platform::AudioRolloffMode RollOffMode = platform::AudioRolloffMode::Logarithmic;
  std::vector<std::pair<float, float>> AttenuationCurve;  // empty: none
  int StreamDurationThreshold = 5;

  // The paths are put together on each call, so a changed folder shows at once. The slash is added
  // here, so the folders should not end in one: "Resources/Audio" gives "Resources/Audio/Events",
  // and SoundEventsPath then "Resources/Audio/Events/SFX".
  std::string EventsPath() const { return AudioResourcesPath + "/Events"; }
  std::string OriginalsPath() const { return AudioResourcesPath + "/Originals"; }
  std::string SoundEventsPath() const { return EventsPath() + "/SFX"; }
  std::string MusicEventsPath() const { return EventsPath() + "/Music"; }
  std::string VoiceEventsPath() const { return EventsPath() + "/Voice"; }
  // With the default folder this gives "Resources/Audio/SoundBanks".
  std::string SoundBanksPath() const { return BuildAssetsPath + "/SoundBanks"; }
  std::string MusicInstrumentsPath() const { return BuildAssetsPath + "/Instruments"; }

  // The caller gets shared ownership, so an object already handed out stays alive after
  // SetInstance replaces it, but the holder does not see the new one until it asks again.
  static std::shared_ptr<AudioPathSettings> Instance();
  // Takes effect for later Instance calls.
  static void SetInstance(std::shared_ptr<AudioPathSettings> settings);
};

}  // namespace Sonivo
