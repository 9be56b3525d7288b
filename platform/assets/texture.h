// The engine's 2D textures, as far as the system uses them: an 8-bit alpha texture that the glyph
// atlas creates, fills from raw bytes, uploads without mipmaps and destroys; and the device's
// largest texture size.
//
// The headless engine has no GPU: an upload copies the raw bytes into the texture and counts it,
// so tests can look at what the GPU would have received.
//
// Thread-safety: main thread only, like the engine's textures. MaxTextureSize/SetMaxTextureSize
// may be called from any thread.
//
// Ownership: whoever creates a texture holds it (shared_ptr); Destroy() releases its pixels at
// once and marks it destroyed, and is idempotent. Failure: Create answers null for a size of 0
// or less, or above the device's largest texture size; calls on a destroyed texture do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

enum class TextureFormat : int { Alpha8 = 1, RGBA32 = 4 };

class Texture2D {
 public:
  static std::shared_ptr<Texture2D> Create(int width, int height, TextureFormat format,
                                           bool mipChain);

  int width() const { return width_; }
  int height() const { return height_; }
  TextureFormat format() const { return format_; }
  bool mipChain() const { return mipChain_; }
  bool destroyed() const { return destroyed_; }

  // Replaces the texture's CPU-side pixels (bytes beyond width x height x bytes-per-pixel are
  // ignored, missing ones are zero).
  void LoadRawTextureData(const std::uint8_t* data, std::size_t size);
  // Sends the CPU-side pixels to the GPU.
  void Apply(bool updateMipmaps = false);
  void Destroy();

  // --- what the headless GPU received ---
  int uploadCount() const { return uploads_; }
  bool lastUploadUpdatedMipmaps() const { return lastMipmaps_; }
  const std::vector<std::uint8_t>& uploadedBytes() const { return gpu_; }
  const std::vector<std::uint8_t>& rawData() const { return raw_; }

  // The device's largest texture edge in pixels (default 4096).
  static int MaxTextureSize();
  static void SetMaxTextureSize(int pixels);
  // Textures created and not yet destroyed or freed.
  static int LiveCount();

  ~Texture2D();
  Texture2D(const Texture2D&) = delete;
  Texture2D& operator=(const Texture2D&) = delete;

 private:
  Texture2D(int width, int height, TextureFormat format, bool mipChain);

  // constant after construction
  const int width_;
  const int height_;
  const TextureFormat format_;
  const bool mipChain_;

  bool destroyed_ = false;
  int uploads_ = 0;
  bool lastMipmaps_ = false;
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> gpu_;
};

}  // namespace platform
