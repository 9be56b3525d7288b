/*
 * Turns each blit into a log entry instead of drawing. The short overload forwards to the full
 * one, which notes reads on the textures, snapshots the material and appends to one process-wide
 * list that stays until cleared.
 */
#include "platform/assets/graphics.h"

namespace platform {
namespace {
std::vector<BlitRecord>& log() {
  static std::vector<BlitRecord> l;
  return l;
}
}  // namespace

void Graphics::Blit(const std::shared_ptr<RenderTexture>& source,
                    const std::shared_ptr<RenderTexture>& target) {
  // No material and pass -1 record the plain copy with an empty material name.
  Blit(source, target, nullptr, -1);
}

void Graphics::Blit(const std::shared_ptr<RenderTexture>& source,
                    const std::shared_ptr<RenderTexture>& target, const Material* material,
                    int pass) {
  if (source) source->NoteRead();
  if (target) target->NoteRead();
  BlitRecord r;
  r.source = source;
  r.target = target;
  r.pass = pass;
  if (material) {
    r.material = material->name();
    r.properties = material->properties();
    r.keywords = material->shaderKeywords();
    r.textures = material->textures();
    for (const auto& [slot, t] : r.textures)
      if (t) t->NoteRead();  // the pass samples what the material holds
  }
  log().push_back(std::move(r));
}

// The reference is to the live list, so a later Blit may move its entries.
const std::vector<BlitRecord>& Graphics::blitLog() { return log(); }
void Graphics::ClearBlitLog() { log().clear(); }

}  // namespace platform
