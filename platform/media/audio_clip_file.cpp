/*
 * Decodes audio through libsndfile into 16-bit clips and writes such samples back as WAV. Load
 * opens a path and Decode opens a memory buffer through callbacks; both then pass the open handle
 * and its header data to ReadAll, which checks the layout, reads the samples and builds the clip.
 * A caller has to look at both results, because a clip can come back together with a non-empty
 * error when decoding ended early.
 */
#include "platform/media/audio_clip_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// Lets unique_ptr close the handle on every return path, including the early error returns.
struct FileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// Accepts both slash styles and drops only the last extension: "music/theme.v2.ogg" gives
// "theme.v2". A leading dot is kept, so ".wav" stays ".wav".
std::string StemOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
  if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  return stem;
}

// A read-only view of bytes in memory for the decoder's virtual I/O.
struct MemoryReader {
  const std::uint8_t* data;
  sf_count_t size;
  sf_count_t pos = 0;

  static sf_count_t Length(void* self) { return static_cast<MemoryReader*>(self)->size; }
  // With size 100 and pos 40, SEEK_CUR by 10 moves to 50. Landing exactly on the end is allowed; a
  // target outside the buffer answers -1 and leaves pos alone, which keeps the subtraction in Read
  // from going negative.
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    auto* r = static_cast<MemoryReader*>(self);
    sf_count_t base = whence == SEEK_CUR ? r->pos : whence == SEEK_END ? r->size : 0;
    const sf_count_t to = base + offset;
    if (to < 0 || to > r->size) return -1;
    r->pos = to;
    return r->pos;
  }
  static sf_count_t Read(void* ptr, sf_count_t count, void* self) {
    auto* r = static_cast<MemoryReader*>(self);
    // Near the end the count is cut to what is left, and at the end it is 0. A negative count
    // reads nothing.
    const sf_count_t n = count < 0 ? 0 : std::min(count, r->size - r->pos);
    if (n > 0) std::memcpy(ptr, r->data + r->pos, static_cast<std::size_t>(n));
    r->pos += n;
    return n;
  }
  // Fills the write slot of the callback table; it accepts no bytes, as the view is read-only.
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* self) { return static_cast<MemoryReader*>(self)->pos; }
};

std::shared_ptr<AudioClip> ReadAll(SNDFILE* file, const SF_INFO& info, const std::string& path, std::string name,
                                   std::string& error);

}  // namespace

std::shared_ptr<AudioClip> AudioClipFile::Load(const std::string& path, std::string& error, std::string name) {
  error.clear();
  SF_INFO info{};
  std::unique_ptr<SNDFILE, FileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    error = "audio file '" + path + "': " + sf_strerror(nullptr);
    return nullptr;
  }
  return ReadAll(file.get(), info, path, name.empty() ? StemOf(path) : std::move(name), error);
}

std::shared_ptr<AudioClip> AudioClipFile::Decode(const std::uint8_t* data, std::size_t size, const std::string& name,
                                                 std::string& error) {
  error.clear();
  // The table holds only function pointers, so calls can share it; the state of each decode is in
  // its own `reader`.
  static SF_VIRTUAL_IO io{&MemoryReader::Length, &MemoryReader::Seek, &MemoryReader::Read, &MemoryReader::Write,
                          &MemoryReader::Tell};
  // Null data is treated as zero bytes, so Read never copies from a null pointer. `reader` is
  // declared before `file` and therefore outlives the handle that calls back into it.
  MemoryReader reader{data, static_cast<sf_count_t>(data ? size : 0)};
  SF_INFO info{};
  std::unique_ptr<SNDFILE, FileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &reader));
  if (!file) {
    error = "audio file '" + name + "': " + sf_strerror(nullptr);
    return nullptr;
  }
  return ReadAll(file.get(), info, name, name, error);
}

namespace {

std::shared_ptr<AudioClip> ReadAll(SNDFILE* file, const SF_INFO& info, const std::string& path, std::string name,
                                   std::string& error) {
  constexpr long long kMaxFrames = AudioClipFile::kMaxFrames;
  constexpr int kMaxChannels = AudioClipFile::kMaxChannels;
  // Checked before the allocation, since the header values size the buffer. At the limits that is
  // 86,400,000 frames times 8 channels, or 691,200,000 samples.
  if (info.channels <= 0 || info.channels > kMaxChannels || info.samplerate <= 0 || info.frames < 0 ||
      info.frames > kMaxFrames) {
    error = "audio file '" + path + "': unsupported layout (" + std::to_string(info.channels) + " channels, " +
            std::to_string(info.samplerate) + " Hz, " + std::to_string(info.frames) + " frames)";
    return nullptr;
  }
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(info.frames) * info.channels);
  // Float-coded files are scaled to the 16-bit range instead of wrapping.
  sf_command(file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  const sf_count_t read = pcm.empty() ? 0 : sf_readf_short(file, pcm.data(), info.frames);
  // A short read is reported but does not fail: 600 of 1000 stereo frames leaves 1200 samples, and
  // the clip is still built from them.
  if (read < info.frames) {
    error = "audio file '" + path + "': decoded " + std::to_string(read) + " of " + std::to_string(info.frames) +
            " frames";
    pcm.resize(static_cast<std::size_t>(read < 0 ? 0 : read) * info.channels);
  }
  // Counted from the trimmed buffer, so the clip's length matches its samples; the frame limit
  // keeps it within int.
  const int frames = static_cast<int>(pcm.size() / info.channels);
  return std::make_shared<AudioClip>(std::move(name), info.samplerate, info.channels, frames, std::move(pcm));
}

}  // namespace

bool AudioClipFile::WriteWav(const std::string& path, int frequency, int channels,
                             const std::vector<std::int16_t>& pcm, std::string& error) {
  error.clear();
  SF_INFO info{};
  info.samplerate = frequency;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // Also guards the division by `channels` below.
  if (channels <= 0 || frequency <= 0 || !sf_format_check(&info)) {
    error = "audio file '" + path + "': bad format";
    return false;
  }
  std::unique_ptr<SNDFILE, FileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) {
    error = "audio file '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  // Samples that do not fill a last frame are left out: 5 samples in stereo write 2 frames.
  const sf_count_t frames = static_cast<sf_count_t>(pcm.size() / channels);
  if (sf_writef_short(file.get(), pcm.data(), frames) != frames) {
    error = "audio file '" + path + "': " + sf_strerror(file.get());
    return false;
  }
  return true;
}

}  // namespace platform
