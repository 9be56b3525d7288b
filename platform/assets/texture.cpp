/*
 * Keeps each texture as two byte buffers: loading rewrites the CPU-side one, and Apply copies it
 * whole into the one that stands for the GPU, so new bytes show as uploaded only after an Apply.
 * Atomic counters shared by all textures hold the size limit and the live count.
 */
#include "platform/assets/texture.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform {

namespace {
std::atomic<int> gMaxTextureSize{4096};
std::atomic<int> gLive{0};

std::size_t BytesPerPixel(TextureFormat f) { return f == TextureFormat::Alpha8 ? 1 : 4; }
}  // namespace

std::shared_ptr<Texture2D> Texture2D::Create(int width, int height, TextureFormat format,
                                             bool mipChain) {
  if (width <= 0 || height <= 0 || width > MaxTextureSize() || height > MaxTextureSize())
    return nullptr;
  return std::shared_ptr<Texture2D>(new Texture2D(width, height, format, mipChain));
}

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain)
    : width_(width), height_(height), format_(format), mipChain_(mipChain) {
  // The cast comes first so the product is computed in size_t: 4096 x 4096 RGBA32 takes 67,108,864
  // bytes.
  raw_.assign(static_cast<std::size_t>(width) * height * BytesPerPixel(format), 0);
  ++gLive;
}

Texture2D::~Texture2D() {
  // Destroy has already lowered the count for a destroyed texture.
  if (!destroyed_) --gLive;
}

void Texture2D::LoadRawTextureData(const std::uint8_t* data, std::size_t size) {
  if (destroyed_) return;
  std::fill(raw_.begin(), raw_.end(), 0);
  if (data != nullptr) std::memcpy(raw_.data(), data, std::min(size, raw_.size()));
}

void Texture2D::Apply(bool updateMipmaps) {
  if (destroyed_) return;
  gpu_ = raw_;
  lastMipmaps_ = updateMipmaps;
  ++uploads_;
}

void Texture2D::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  --gLive;
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<std::uint8_t>().swap(raw_);
  std::vector<std::uint8_t>().swap(gpu_);
}

int Texture2D::MaxTextureSize() { return gMaxTextureSize; }
void Texture2D::SetMaxTextureSize(int pixels) { gMaxTextureSize = std::max(1, pixels); }
int Texture2D::LiveCount() { return gLive; }

}  // namespace platform
