/*
 * Empties the trail's stored points on every enable, before new ones.
 */
#include "render/scene/trail_renderer_restart.h"

#include "platform/assets/renderer.h"

void TrailRendererRestart::OnEnable() {
  if (auto* trail = GetComponent<platform::TrailRenderer>()) trail->Clear();
}
