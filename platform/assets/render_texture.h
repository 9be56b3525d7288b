// Render textures as descriptors, and the engine's pool of temporary ones. The headless engine
// keeps no pixels: a render texture is its description plus what happened to it, so that code
// driving the pool can be checked for leaks (textures taken and never given back) and for reads
// of a texture after it went back to the pool.
//
// Ownership: the pool hands out shared_ptrs; a released texture stays a valid object (marked
// released) for whoever still holds it.
// Thread-safety: main thread only.
// Failure: GetTemporary clamps sizes below 1 to 1 (the engine refuses zero-sized targets);
// ReleaseTemporary of null, of a texture not from the pool, or of one already released does
// nothing but count a bad release.
#pragma once

#include <memory>
#include <string>

namespace platform {

enum class RenderTextureFormat : int { ARGB32 = 0, Depth = 1, ARGBHalf = 2, RGB565 = 4, Default = 7 };
enum class TextureWrapMode : int { Repeat = 0, Clamp = 1 };
enum class FilterMode : int { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class RenderTextureReadWrite : int { Default = 0, Linear = 1, sRGB = 2 };

struct RenderTextureDescriptor {
  int width = 1;
  int height = 1;
  int depthBuffer = 0;  // bits: 0, 16 or 24
  RenderTextureFormat format = RenderTextureFormat::Default;
  RenderTextureReadWrite readWrite = RenderTextureReadWrite::Default;
  int antiAliasing = 1;
  bool operator==(const RenderTextureDescriptor&) const = default;
};

class RenderTexture {
 public:
  // Takes a texture from the pool (sizes clamped to at least 1).
  static std::shared_ptr<RenderTexture> GetTemporary(const RenderTextureDescriptor& desc);
  static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depthBuffer = 0,
                                                     RenderTextureFormat format =
                                                         RenderTextureFormat::Default);
  static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture);
  // Whether the device renders into the format (all but those switched off).
  static bool SupportsRenderTextureFormat(RenderTextureFormat format);
  static void SetFormatSupported(RenderTextureFormat format, bool supported);

  // --- pool accounting ---
  static int outstanding();    // taken and not released
  static int takenCount();     // GetTemporary calls since Reset
  static int badReleases();    // releases of null, foreign or already released textures
  static int staleReads();     // reads (NoteRead) of released textures
  static void Reset();         // forgets the counters and the unsupported formats

  const RenderTextureDescriptor& descriptor() const { return desc_; }
  int width() const { return desc_.width; }
  int height() const { return desc_.height; }
  int depth() const { return desc_.depthBuffer; }
  RenderTextureFormat format() const { return desc_.format; }
  bool released() const { return released_; }
  int id() const { return id_; }

  // Settings made after taking the texture (kept, not used by the headless engine).
  std::string name;
  bool isPowerOfTwo = false;
  bool useMipMap = false;
  bool hideAndDontSave = false;
  TextureWrapMode wrapMode = TextureWrapMode::Repeat;
  FilterMode filterMode = FilterMode::Bilinear;
  int discards = 0;  // DiscardContents calls
  void DiscardContents() { ++discards; }

  // Called by whatever samples or renders into the texture (blits, cameras): counts a stale
  // read when the texture went back to the pool.
  void NoteRead() const;

  explicit RenderTexture(const RenderTextureDescriptor& desc);

 private:
  RenderTextureDescriptor desc_;
  bool released_ = false;
  bool pooled_ = false;
  int id_;
};

}  // namespace platform
