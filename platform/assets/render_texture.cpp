/*
 * Counts what happens to temporary render textures instead of drawing into them. GetTemporary and
 * ReleaseTemporary keep the balance of textures in use, while NoteRead records reads that come
 * after a release. All of it lands in one process-wide Pool, which Reset puts back to its starting
 * state except for the id counter.
 */
#include "platform/assets/render_texture.h"

#include <algorithm>
#include <set>

namespace platform {
namespace {

struct Pool {
  int outstanding = 0;
  int taken = 0;
  int badReleases = 0;
  int staleReads = 0;
  int nextId = 1;
  std::set<int> unsupported;
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

// Takes an id even for a texture built outside the pool. Sizes and sample count are raised to 1,
// so 0 x -5 becomes 1 x 1, while depthBuffer is kept as given.
RenderTexture::RenderTexture(const RenderTextureDescriptor& desc) : desc_(desc), id_(pool().nextId++) {
  desc_.width = std::max(1, desc_.width);
  desc_.height = std::max(1, desc_.height);
  desc_.antiAliasing = std::max(1, desc_.antiAliasing);
}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(const RenderTextureDescriptor& desc) {
  auto t = std::make_shared<RenderTexture>(desc);
  t->pooled_ = true;
  ++pool().outstanding;
  ++pool().taken;
  return t;
}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depthBuffer,
                                                           RenderTextureFormat format) {
  RenderTextureDescriptor d;
  d.width = width;
  d.height = height;
  d.depthBuffer = depthBuffer;
  d.format = format;
  return GetTemporary(d);
}

void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture) {
  // The released_ flag makes a second release count as bad instead of lowering `outstanding`
  // twice.
  if (!texture || !texture->pooled_ || texture->released_) {
    ++pool().badReleases;
    return;
  }
  texture->released_ = true;
  --pool().outstanding;
}

bool RenderTexture::SupportsRenderTextureFormat(RenderTextureFormat format) {
  return pool().unsupported.count(static_cast<int>(format)) == 0;
}

void RenderTexture::SetFormatSupported(RenderTextureFormat format, bool supported) {
  if (supported)
    pool().unsupported.erase(static_cast<int>(format));
  else
    pool().unsupported.insert(static_cast<int>(format));
}

int RenderTexture::outstanding() { return pool().outstanding; }
int RenderTexture::takenCount() { return pool().taken; }
int RenderTexture::badReleases() { return pool().badReleases; }
int RenderTexture::staleReads() { return pool().staleReads; }

void RenderTexture::Reset() {
  // Ids carry on across a Reset, so a texture that outlives it never shares its id with a newer
  // one.
  const int next = pool().nextId;
  pool() = Pool{};
  pool().nextId = next;
}

void RenderTexture::NoteRead() const {
  if (released_) ++pool().staleReads;
}

}  // namespace platform
