/*
 * Holds one process-wide fog flag in an atomic, which Reset puts back to false.
 */
#include "platform/engine/render_settings.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<bool> g_fog{false};
}  // namespace

bool RenderSettings::fog() { return g_fog; }
void RenderSettings::SetFog(bool on) { g_fog = on; }
void RenderSettings::Reset() { g_fog = false; }

}  // namespace platform
