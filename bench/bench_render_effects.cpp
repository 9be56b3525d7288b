// A camera frame with every image effect on (both blooms, LUT grading, vignette, colour grading,
// depth of field) against the same blits appended bare to the blit log with the same materials:
// the overhead of the effects themselves (settings, temporaries, the image chain). Goal: 2x.
#include <benchmark/benchmark.h>

#include "platform/engine/transform.h"
#include "render/effects/color_post_process.h"
#include "render/effects/depth_of_field.h"
#include "render/effects/mobile_bloom.h"
#include "render/effects/mobile_color_grading.h"
#include "render/effects/vh_new_bloom.h"
#include "tests/render/effects/effects_fixture.h"

using namespace platform;

namespace {

// Times a camera that carries six image effects, then times the blits of one such frame on their
// own. Both benchmarks build the same camera. The second turns the blit log of a single render
// into a list of calls, resets the engine and replays that list. Both clear the two logs in every
// iteration, so the logs don't grow with the iteration count and both sides pay for the clearing.
Camera* MakeAllEffectsCamera() {
  effects_test::ResetWorld();
  SceneObject* go = effects_test::MakeCameraObject();
  go->AddComponent<VH_NewBloom>()->material = effects_test::MakeMaterial("newBloom");
  auto* cp = go->AddComponent<ColorPostProcess>();
  cp->material = effects_test::MakeMaterial("colorPost");
  cp->LutTex = Texture2D::Create(256, 16, TextureFormat::RGBA32, false);
  go->AddComponent<MobileVignette>()->material = effects_test::MakeMaterial("vignette");
  go->AddComponent<MobileBloom>()->material = effects_test::MakeMaterial("mobileBloom");
  go->AddComponent<MobileColorGrading>()->colorMaterial = effects_test::MakeMaterial("grading");
  go->AddComponent<DepthOfField>()->mat = effects_test::MakeMaterial("dof");
  // Comes last, when every effect has its material and the lookup texture is set.
  go->SetActive(true);
  return go->GetComponent<Camera>();
}

void BM_FrameWithAllEffects(benchmark::State& state) {
  Camera* cam = MakeAllEffectsCamera();
  // This untimed frame supplies the blit count reported below and keeps any first-frame setup out
  // of the loop.
  cam->Render();
  const auto blits = Graphics::blitLog().size();
  for (auto _ : state) {
    Graphics::ClearBlitLog();
    Camera::ClearRenderLog();
    cam->Render();
    benchmark::DoNotOptimize(Graphics::blitLog().data());
  }
  state.counters["blits"] = static_cast<double>(blits);
  // A temporary that an effect failed to give back turns the result into an error instead of a
  // plausible time.
  if (RenderTexture::outstanding() != 0) state.SkipWithError("temporaries left outstanding");
  Engine::Reset();
}

void BM_BareBlitAppends(benchmark::State& state) {
  // The same blits, materials and textures as one effects frame, appended directly.
  Camera* cam = MakeAllEffectsCamera();
  cam->Render();
  // Shared ownership keeps textures and materials alive after the engine reset below. A null
  // target or material is passed on to Blit as null.
  struct Call {
    std::shared_ptr<RenderTexture> source, target;
    std::shared_ptr<Material> material;
    int pass;
  };
  std::vector<std::shared_ptr<Material>> mats;
  for (const char* n : {"newBloom", "colorPost", "vignette", "mobileBloom", "grading", "dof"})
    mats.push_back(effects_test::MakeMaterial(n));
  std::vector<Call> calls;
  for (const auto& b : Graphics::blitLog()) {
    std::shared_ptr<Material> m;
    for (const auto& c : mats)
      if (c->name() == b.material) m = c;
    if (m) {
      // Properties are set once here, not per blit. Calls with the same material name share one
      // material, so it ends up with the values of the last logged blit that set them. An array
      // needs at least four numbers.
      for (const auto& [k, v] : b.properties.items())
        if (v.is_number()) m->SetFloat(k, v.get<float>());
        else if (v.is_array()) m->SetVector(k, {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()});
      for (const auto& [k, t] : b.textures) m->SetTexture(k, nullptr);
      for (const auto& k : b.keywords) m->EnableKeyword(k);
    }
    // New textures with the logged descriptors are made before timing, so the replay pays nothing
    // for temporaries.
    calls.push_back({std::make_shared<RenderTexture>(b.source->descriptor()),
                     b.target ? std::make_shared<RenderTexture>(b.target->descriptor()) : nullptr, m,
                     b.pass});
  }
  Engine::Reset();
  for (auto _ : state) {
    Graphics::ClearBlitLog();
    Camera::ClearRenderLog();
    for (const auto& c : calls) Graphics::Blit(c.source, c.target, c.material.get(), c.pass);
    benchmark::DoNotOptimize(Graphics::blitLog().data());
  }
  state.counters["blits"] = static_cast<double>(calls.size());
}

BENCHMARK(BM_FrameWithAllEffects);
BENCHMARK(BM_BareBlitAppends);

}  // namespace
