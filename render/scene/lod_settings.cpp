#include "render/scene/lod_settings.h"

#include "platform/app/app.h"
#include "platform/engine/engine.h"

using namespace platform;

namespace Core {

void LODSettings::Awake() {
  const int q = App::qualityLevel();
  const bool mobile = App::isMobilePlatform();
  auto showOrDrop = [mobile](const Handle<SceneObject>& h, bool show) {
    SceneObject* o = h.Get();
    if (!o) return;
    if (show)
      o->SetActive(true);
    else if (mobile)
      Engine::Destroy(o);
    else
      o->SetActive(false);
  };
  showOrDrop(lod_medium, q > 0);
  showOrDrop(lod_high, q > 1);
  if (SceneObject* o = lod_high_close.Get()) {
    if (q > 1) {
      o->SetActive(false);
      if (mobile) Engine::Destroy(o);
    } else {
      o->SetActive(true);
    }
  }
  if (mobile) {
    lod_high.Reset();
    lod_medium.Reset();
    lod_high_close.Reset();
    Engine::Destroy(this);
  }
}

}  // namespace Core
