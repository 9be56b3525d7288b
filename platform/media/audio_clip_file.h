// Audio clips from real audio files (WAV, Ogg Vorbis, FLAC, and what else the decoder reads),
// decoded to 16-bit samples with their frequency and channel count taken from the file.
//
// Ownership: the answer is a new clip the caller shares. Thread-safety: any thread (no shared
// state). Failure: a missing, unreadable or malformed file, or one past kMaxFrames frames or
// kMaxChannels channels, answers null and sets `error` to one line naming the file and the cause;
// a file that decodes short keeps the frames read and names them in `error` (not empty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/assets.h"

namespace platform {

class AudioClipFile {
 public:
  static constexpr long long kMaxFrames = 48000LL * 60 * 30;  // 30 minutes at 48 kHz
  static constexpr int kMaxChannels = 8;
  AudioClipFile() = delete;

  // The clip is named `name`, or after the file (without folder and extension) when empty.
  static std::shared_ptr<AudioClip> Load(const std::string& path, std::string& error, std::string name = {});
  // The same decoding of a file's bytes held in memory (a download); `name` names the clip and
  // the error line. The bytes are only read during the call.
  static std::shared_ptr<AudioClip> Decode(const std::uint8_t* data, std::size_t size, const std::string& name,
                                           std::string& error);
  // Writes interleaved 16-bit samples as a WAV file; false with `error` set on failure.
  static bool WriteWav(const std::string& path, int frequency, int channels, const std::vector<std::int16_t>& pcm,
                       std::string& error);
};

}  // namespace platform
