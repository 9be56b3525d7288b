/*
 * Blurs the camera image through a chain of blits between smaller textures, then composites the
 * result over the original. The checks come first, then the settings go into the material, then
 * the switch picks the chain and leaves its result in b. Temporaries are recorded in one list as
 * they are taken; the loop after the chain and the guard at scope end share that list, so each
 * texture is returned once.
 */
#include "render/effects/mobile_bloom.h"

#include <algorithm>
#include <vector>

#include "platform/app/app.h"
#include "platform/assets/graphics.h"
#include "render/effects/effect_switch.h"

using namespace platform;

void MobileBloom::OnEnable() {
  if (!effects::MaterialUsable(*this, material, "material")) return;
  if (App::qualityLevel() <= 0) SetEnabled(false);
}

void MobileBloom::OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                                const std::shared_ptr<RenderTexture>& destination) {
  const int sw = App::screenWidth(), sh = App::screenHeight();
  // Checked again for each image, since material is a public field that may have changed after
  // OnEnable.
  if (!effects::MaterialUsable(*this, material, "material") ||
      !effects::FiniteOrOff(*this, "a bloom setting",
                            {BlurAmount, BloomColor.r, BloomColor.g, BloomColor.b, BloomColor.a,
                             BloomAmount, BloomThreshold}))
    return effects::PassThrough(source, destination);
  if (sw < 1 || sh < 1) {
    effects::SwitchOff(*this, "the screen has no pixels");
    return effects::PassThrough(source, destination);
  }
  material->SetFloat("_BlurAmount", BlurAmount);
  material->SetColor("_BloomColor", BloomColor);
  material->SetFloat("_BloomAmount", BloomAmount);
  material->SetFloat("_Threshold", BloomThreshold);

  // The guard is declared after taken and so destroyed before it: the list it refers to still
  // exists when its destructor runs.
  std::vector<std::shared_ptr<RenderTexture>> taken;
  struct Release {
    std::vector<std::shared_ptr<RenderTexture>>& list;
    ~Release() {
      for (const auto& t : list) RenderTexture::ReleaseTemporary(t);
    }
  } release{taken};
  auto temp = [&](int divisor) {
    // Integer division with a floor of one: a width of 1920 gives 480 for divisor 4, and a width
    // of 5 gives 1 for divisor 8, not 0.
    taken.push_back(RenderTexture::GetTemporary(std::max(1, sw / divisor),
                                                std::max(1, sh / divisor), 0, source->format()));
    return taken.back();
  };
  auto copy = [&](const std::shared_ptr<RenderTexture>& x, const std::shared_ptr<RenderTexture>& y,
                  int pass) { Graphics::Blit(x, y, material.get(), pass); };

  std::shared_ptr<RenderTexture> b;
  // A BlurAmount of exactly 0 takes the single-blit chain whatever NumberOfPasses holds.
  const int passes = BlurAmount == 0 ? 1 : NumberOfPasses;
  switch (passes) {
    case 1: {
      auto a = temp(2);
      copy(source, a, 0);
      b = a;
      break;
    }
    case 2: {
      auto a = temp(2), c = temp(4);
      copy(source, c, 0);
      copy(c, a, 1);
      b = a;
      break;
    }
    case 3: {
      auto a = temp(4), c = temp(8);
      copy(source, a, 0);
      copy(a, c, 1);
      copy(c, a, 1);
      b = a;
      break;
    }
    case 4: {
      // For a screen 1600 wide the image goes to 400, 200, 100 and back to 200, so b is 200 wide;
      // case 5 climbs one step further and ends at 400.
      auto a = temp(8), c = temp(16), d = temp(4);
      copy(source, d, 0);
      copy(d, a, 1);
      copy(a, c, 1);
      copy(c, a, 1);
      b = a;
      break;
    }
    case 5: {
      auto a = temp(4), c = temp(8), d = temp(16);
      copy(source, a, 0);
      copy(a, c, 1);
      copy(c, d, 1);
      copy(d, c, 1);
      copy(c, a, 1);
      b = a;
      break;
    }
    default:
      break;
  }
  // The textures other than B go back right after the chain; B after the composite read it.
  for (auto it = taken.begin(); it != taken.end();) {
    // b stays in the list for the guard to return. The others are erased as they are released, or
    // the guard would release them a second time.
    if (*it == b) {
      ++it;
      continue;
    }
    RenderTexture::ReleaseTemporary(*it);
    it = taken.erase(it);
  }
  material->SetTexture("_BloomTex", b);
  copy(source, destination, 2);
  material->SetTexture("_BloomTex", nullptr);
}
