// Camera image effects: the camera's image chain, quality switch-off, bad input switching off
// with one line, pass orders with their property snapshots, the parameter maths, and the pool
// left with nothing outstanding and nothing read after release.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/base/log.h"
#include "platform/engine/transform.h"
#include "render/effects/camera_depth_texture_mode.h"
#include "render/effects/color_post_process.h"
#include "render/effects/depth_of_field.h"
#include "render/effects/mobile_bloom.h"
#include "render/effects/mobile_color_grading.h"
#include "render/effects/vh_new_bloom.h"
#include "tests/render/effects/effects_fixture.h"

using namespace platform;
using effects_test::MakeCameraObject;
using effects_test::MakeMaterial;

namespace {

// NaN fails every comparison, so a range check or a clamp alone can let it through. The settings
// are tested with it for that reason.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override { effects_test::ResetWorld(); }
  // The quality level and the bloom switch are global values that outlive the engine reset, so
  // they are put back for the tests that follow.
  void TearDown() override {
    Engine::Reset();
    Camera::ResetAll();
    App::SetQualityLevel(2);
    Core::GlobalSettings::IsEnabledBloom = true;
  }
  // The log is shared by the whole program and grows with each blit. References into it are good
  // only until the next blit or clear, so take them after the frame has been rendered.
  static const std::vector<BlitRecord>& Blits() { return Graphics::blitLog(); }
  static std::vector<int> Passes() {
    std::vector<int> out;
    for (const auto& b : Blits()) out.push_back(b.pass);
    return out;
  }
  // Three separate counters: textures taken and not given back, textures read after their release,
  // and releases that did not fit. A frame can return all its textures and still fail the second
  // check by releasing one too early.
  static void ExpectPoolClean() {
    EXPECT_EQ(RenderTexture::outstanding(), 0);
    EXPECT_EQ(RenderTexture::staleReads(), 0);
    EXPECT_EQ(RenderTexture::badReleases(), 0);
  }
  // at() throws when the property was never set, so a missing one fails the test instead of
  // passing for 0.
  static float Prop(const BlitRecord& b, const char* name) { return b.properties.at(name).get<float>(); }
};

// Adds one effect of kind `k` with a usable material.
enum Kind { kColorPost, kVignette, kNewBloom, kMobileBloom, kGrading, kDof, kKinds };

// Grading and depth of field keep their material in fields with names of their own, which is why
// each kind needs its own case. Nothing else is set, so the effects run on their default settings.
// The order of the kinds is also the order of the columns in the quality table.
Component* AddEffect(SceneObject* go, Kind k, std::shared_ptr<Material> m) {
  switch (k) {
    case kColorPost: { auto* e = go->AddComponent<ColorPostProcess>(); e->material = m; return e; }
    case kVignette: { auto* e = go->AddComponent<MobileVignette>(); e->material = m; return e; }
    case kNewBloom: { auto* e = go->AddComponent<VH_NewBloom>(); e->material = m; return e; }
    case kMobileBloom: { auto* e = go->AddComponent<MobileBloom>(); e->material = m; return e; }
    case kGrading: { auto* e = go->AddComponent<MobileColorGrading>(); e->colorMaterial = m; return e; }
    case kDof: { auto* e = go->AddComponent<DepthOfField>(); e->mat = m; return e; }
    default: return nullptr;
  }
}

TEST_F(EffectsTest, QualityLevelsSwitchEffectsOff) {
  // Which effects stay on at quality 0, 1, 2, 3; and the depth mode CameraDepthTextureMode sets.
  const bool on[4][kKinds] = {{0, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}};
  // At quality 1 the new bloom, the grading and the depth of field are off while the other three
  // stay on. From 2 upwards all run, and at 0 none does.
  for (int q = 0; q < 4; ++q) {
    effects_test::ResetWorld();
    // This must follow ResetWorld, which sets the quality level back to 2.
    App::SetQualityLevel(q);
    LogCapture log;
    SceneObject* go = MakeCameraObject();
    auto* mode = go->AddComponent<Core::CameraDepthTextureMode>();
    mode->depthTextureMode = DepthTextureDepthNormals;
    std::vector<Component*> fx;
    // The object is still inactive, so each effect has its material before activation makes it
    // check its input.
    for (int k = 0; k < kKinds; ++k) fx.push_back(AddEffect(go, Kind(k), MakeMaterial("m")));
    go->SetActive(true);
    Engine::StepFrames(1);
    for (int k = 0; k < kKinds; ++k) EXPECT_EQ(fx[k]->enabled(), on[q][k]) << "q " << q << " kind " << k;
    EXPECT_EQ(go->GetComponent<Core::CameraDepthTextureMode>(), nullptr);  // it removed itself
    // Depth of field adds its own depth flag only while it is on. At quality 2 and 3 the camera
    // therefore has both flags, and at 0 and 1 it has none.
    const int dofFlag = on[q][kDof] ? DepthTextureDepth : 0;
    EXPECT_EQ(go->GetComponent<Camera>()->depthTextureMode,
              (q >= 2 ? DepthTextureDepthNormals : DepthTextureNone) | dofFlag);
    EXPECT_EQ(log.Count(LogType::Warning), 0u) << "low quality is not bad input";
    // Whatever runs, a frame leaves the pool clean.
    go->GetComponent<Camera>()->Render();
    ExpectPoolClean();
  }
}

TEST_F(EffectsTest, BadMaterialSwitchesOffWithOneLine) {
  struct Case {
    const char* what;
    std::shared_ptr<Material> m;
    const char* line;
  };
  // A material can exist without a shader. This one is not missing, so it takes another path than
  // the null row.
  auto noShader = std::make_shared<Material>("bare", "gone", nullptr, nlohmann::json::object());
  auto destroyed = MakeMaterial("dead");
  // The shared pointer still holds the object, but a destroyed material must be treated like a
  // missing one. Both rows expect the same text.
  destroyed->Destroy();
  // The texts are only the start of each message, because its end depends on the effect.
  // Contains() needs no more than a part of the line.
  const Case cases[] = {
      {"missing", nullptr, "switched off: no "},
      {"unsupported", MakeMaterial("fx", false), "switched off: shader fxShader is not supported"},
      {"no shader", noShader, "switched off: "},
      {"destroyed", destroyed, "switched off: no "},
  };
  for (const auto& c : cases)
    for (int k = 0; k < kKinds; ++k) {
      effects_test::ResetWorld();
      LogCapture log;
      SceneObject* go = MakeCameraObject("Cam");
      Component* e = AddEffect(go, Kind(k), c.m);
      go->SetActive(true);
      SCOPED_TRACE(std::string(c.what) + " kind " + std::to_string(k));
      EXPECT_FALSE(e->enabled());
      // The warning comes on activation, before any frame has been rendered.
      ASSERT_EQ(log.Count(LogType::Warning), 1u);
      EXPECT_TRUE(log.Contains(LogType::Warning, e->TypeName() + " on Cam " + c.line));
      // Nothing runs and nothing more is said on later frames.
      for (int f = 0; f < 3; ++f) go->GetComponent<Camera>()->Render();
      EXPECT_EQ(log.Count(LogType::Warning), 1u);
      EXPECT_TRUE(Blits().empty());
      ExpectPoolClean();
      // Re-enabling checks again.
      e->SetEnabled(true);
      EXPECT_FALSE(e->enabled());
      // The second warning proves that enabling runs the check again and does not remember the
      // first answer.
      EXPECT_EQ(log.Count(LogType::Warning), 2u);
    }
}

TEST_F(EffectsTest, NonFiniteSettingSwitchesOffAndFrameStillReachesScreen) {
  for (int k = 0; k < kKinds; ++k) {
    effects_test::ResetWorld();
    LogCapture log;
    SceneObject* go = MakeCameraObject("Cam");
    Component* e = AddEffect(go, Kind(k), MakeMaterial("m"));
    go->SetActive(true);
    // The bad value is written after activation, when the effect has already passed its first
    // check and is on. It is the frame that has to notice it, so settings must be checked again
    // each time they are used.
    switch (k) {
      case kColorPost: static_cast<ColorPostProcess*>(e)->VignetteIntensity = kNaN; break;
      case kVignette: static_cast<MobileVignette*>(e)->VignetteSmoothness = INFINITY; break;
      case kNewBloom: static_cast<VH_NewBloom*>(e)->blurSize_N = kNaN; break;
      case kMobileBloom: static_cast<MobileBloom*>(e)->BloomThreshold = kNaN; break;
      case kGrading: static_cast<MobileColorGrading*>(e)->Gamma = kNaN; break;
      case kDof: static_cast<DepthOfField*>(e)->focalDistance = kNaN; break;
    }
    SCOPED_TRACE(e->TypeName());
    go->GetComponent<Camera>()->Render();
    EXPECT_FALSE(e->enabled());
    EXPECT_EQ(log.Count(LogType::Warning, "is not a finite number"), 1u);
    ASSERT_EQ(Blits().size(), 1u);  // the frame copied plainly to the screen
    // A null target stands for the screen. An effect that gives up in the middle of a frame still
    // has to pass the picture on, or the screen would miss that frame.
    EXPECT_EQ(Blits()[0].target, nullptr);
    EXPECT_TRUE(Blits()[0].material.empty());
    // The effect is off by now, so the second frame adds no further warning.
    go->GetComponent<Camera>()->Render();
    EXPECT_EQ(log.Count(LogType::Warning), 1u);
    ExpectPoolClean();
  }
}

TEST_F(EffectsTest, ImageChainHandsEachEffectTheLastOnesImage) {
  SceneObject* go = MakeCameraObject();
  auto* vig = go->AddComponent<MobileVignette>();
  vig->material = MakeMaterial("vig");
  auto* grade = go->AddComponent<MobileColorGrading>();
  grade->colorMaterial = MakeMaterial("grade");
  go->SetActive(true);
  auto* cam = go->GetComponent<Camera>();
  cam->Render();
  ASSERT_EQ(Blits().size(), 2u);
  // The last camera render tells which texture the scene was drawn into. The first effect must
  // read that very texture.
  const auto& image = Camera::renderLog().back().target;
  ASSERT_TRUE(image);  // the camera drew into the chain's first texture
  // Screen size, with a 24-bit depth buffer because the scene itself is drawn into it.
  EXPECT_EQ(image->descriptor(), (RenderTextureDescriptor{1280, 720, 24, RenderTextureFormat::ARGB32}));
  EXPECT_EQ(Blits()[0].source, image);
  EXPECT_EQ(Blits()[0].material, "vig");
  EXPECT_EQ(Blits()[1].source, Blits()[0].target);
  // The texture between the two effects only carries a finished image, so it has no depth buffer.
  EXPECT_EQ(Blits()[1].source->depth(), 0);
  EXPECT_EQ(Blits()[1].target, nullptr);
  EXPECT_EQ(Blits()[1].material, "grade");
  ExpectPoolClean();
  // Into a target texture: the chain takes its size and format and ends in it.
  Graphics::ClearBlitLog();
  // The target has no depth buffer of its own, yet the first texture of the chain still gets 24
  // bits. Only size and format are taken from the target.
  cam->targetTexture = std::make_shared<RenderTexture>(RenderTextureDescriptor{64, 32, 0, RenderTextureFormat::RGB565});
  cam->Render();
  EXPECT_EQ(Camera::renderLog().back().target->descriptor(),
            (RenderTextureDescriptor{64, 32, 24, RenderTextureFormat::RGB565}));
  // The last effect writes to the camera's target where it would otherwise write to the screen.
  EXPECT_EQ(Blits().back().target, cam->targetTexture);
  ExpectPoolClean();
}

// A camera component that takes part in the image chain and throws from it, or from OnPostRender
// when inPost is set.
class Thrower : public CameraComponent {
 public:
  bool inPost = false;
  bool takesImage() const override { return true; }
  void OnPostRender() override {
    if (inPost) throw std::runtime_error("post");
  }
  void OnRenderImage(const std::shared_ptr<RenderTexture>&, const std::shared_ptr<RenderTexture>&) override {
    throw std::runtime_error("image");
  }
};

TEST_F(EffectsTest, ThrowingCameraComponentLeaksNoTexture) {
  SceneObject* go = MakeCameraObject();
  auto* t = go->AddComponent<Thrower>();
  // A second effect behind the thrower makes the chain need a texture between the two, so more
  // than the camera's own texture may be out when the exception comes.
  go->AddComponent<MobileVignette>()->material = MakeMaterial("vig");
  go->SetActive(true);
  auto* cam = go->GetComponent<Camera>();
  EXPECT_THROW(cam->Render(), std::runtime_error);
  // The exception reaches the caller of Render, and the pooled textures must be back by then.
  ExpectPoolClean();
  t->inPost = true;
  EXPECT_THROW(cam->Render(), std::runtime_error);
  ExpectPoolClean();
}

TEST_F(EffectsTest, ColorPostProcessLutParamsOrderAndPass) {
  SceneObject* go = MakeCameraObject();
  auto* cp = go->AddComponent<ColorPostProcess>();
  auto mat = MakeMaterial("cpp");
  cp->material = mat;
  cp->VignetteIntensity = 0.5f;
  go->SetActive(true);
  // Without a strip the strip's values are skipped.
  go->GetComponent<Camera>()->Render();
  ASSERT_EQ(Blits().size(), 1u);
  EXPECT_FALSE(Blits()[0].properties.contains("_LutParam"));
  // The strip is 256 x 16. _LutParam holds one over the width, one over the height, and the height
  // less one: 1/256, 1/16, 15. The fourth value is 1.
  cp->LutTex = Texture2D::Create(256, 16, TextureFormat::RGBA32, false);
  Graphics::ClearBlitLog();
  // A fresh material, so that setOrder() below lists what this one frame set and nothing from the
  // frame before. It also shows that the material can be replaced while the effect is on.
  mat = MakeMaterial("cpp");
  cp->material = mat;
  go->GetComponent<Camera>()->Render();
  ASSERT_EQ(Blits().size(), 1u);
  const auto& b = Blits()[0];
  EXPECT_EQ(b.pass, -1);
  EXPECT_EQ(b.target, nullptr);
  EXPECT_EQ(b.properties.at("_LutParam"), nlohmann::json::array({1.0f / 256, 1.0f / 16, 15.0f, 1.0f}));
  EXPECT_EQ(b.properties.at("_Tint"), nlohmann::json::array({0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_FLOAT_EQ(Prop(b, "_VignetteIntensity"), 0.5f);
  // The test never sets this one or the tint: both are the effect's defaults.
  EXPECT_FLOAT_EQ(Prop(b, "_Smooth"), 0.2f);
  EXPECT_EQ(mat->GetTexture2D("_LutTex"), cp->LutTex);
  // The strip's two values come first and are the ones left out when there is no strip.
  EXPECT_EQ(mat->setOrder(),
            (std::vector<std::string>{"_LutTex", "_LutParam", "_Tint", "_VignetteIntensity", "_Smooth"}));
  ExpectPoolClean();
}

// What a bloom test needs at hand. The object and the effect live in the engine's world, so build
// a new frame after each ResetWorld and do not go on using the old one.
struct BloomFrame {
  SceneObject* go;
  VH_NewBloom* bloom;
  std::shared_ptr<Material> mat;
};

// The two blur sizes differ, 2 by day and 4 by night, so a test can tell from _BlurSize which one
// was used or how they were mixed. All is set before the object is activated.
BloomFrame MakeNewBloom(int iterations) {
  BloomFrame f{MakeCameraObject(), nullptr, MakeMaterial("bloom")};
  f.bloom = f.go->AddComponent<VH_NewBloom>();
  f.bloom->material = f.mat;
  f.bloom->iterations = iterations;
  f.bloom->blurSize = 2;
  f.bloom->blurSize_N = 4;
  f.go->SetActive(true);
  return f;
}

TEST_F(EffectsTest, NewBloomPassOrderBlurSizesAndTextures) {
  auto f = MakeNewBloom(4);
  auto* cam = f.go->GetComponent<Camera>();
  // Both are turned off first, so that finding them on again shows that enabling the effect sets
  // them.
  cam->allowHDR = cam->allowMSAA = false;
  f.bloom->SetEnabled(false);
  f.bloom->SetEnabled(true);
  EXPECT_TRUE(cam->allowHDR && cam->allowMSAA);
  cam->Render();
  // Pass 0 picks the bright parts, passes 1 and 2 are one blur round and run four times, and pass
  // 3 puts the result over the picture. That makes 1 + 4 x 2 + 1 = 10 blits.
  EXPECT_EQ(Passes(), (std::vector<int>{0, 1, 2, 1, 2, 1, 2, 1, 2, 3}));
  const auto& target = Camera::renderLog().back().target;
  ASSERT_TRUE(target);
  // The effect sends the camera into this texture before the frame is drawn, at full screen size.
  // The bloom works on half of it, 640 x 360.
  EXPECT_EQ(target->descriptor(), (RenderTextureDescriptor{1280, 720, 24, RenderTextureFormat::ARGB32}));
  const auto& a = Blits()[0].target;
  EXPECT_EQ(Blits()[0].source, target);
  EXPECT_EQ(a->descriptor(), (RenderTextureDescriptor{640, 360, 24, RenderTextureFormat::ARGB32}));
  EXPECT_EQ(a->filterMode, FilterMode::Bilinear);
  const float blur[] = {1, 3, 5, 7};  // blur x i + 1 with blur 2 by day
  for (int i = 0; i < 4; ++i) {
    // Blit 0 is the bright pass, so round i uses blits 1 + 2i and 2 + 2i: 1 and 2 for the first
    // round, 7 and 8 for the last.
    const auto& ab = Blits()[1 + 2 * i];
    const auto& ba = Blits()[2 + 2 * i];
    EXPECT_FLOAT_EQ(Prop(ab, "_BlurSize"), blur[i]);
    EXPECT_EQ(ab.source, a);
    EXPECT_EQ(ba.target, a);
    // The blur goes back and forth: from the half-size image to a second texture and back again.
    // After each round the result is in the first one, which is why the composite can read it for
    // any number of rounds.
    EXPECT_EQ(ab.target, ba.source);
  }
  const auto& composite = Blits().back();
  EXPECT_EQ(composite.source, target);
  EXPECT_EQ(composite.target, nullptr);
  EXPECT_EQ(composite.textures.at("_BlurTex"), a);
  // The redirection lasts one frame. A camera still pointing at the texture would draw into one
  // that is back in the pool.
  EXPECT_EQ(cam->targetTexture, nullptr);
  ExpectPoolClean();
  EXPECT_EQ(f.mat->GetTexture("_BlurTex"), nullptr);  // no pooled texture left in the material

  // Iterations 0: bright pass and composite only, the composite blurring with the bright image.
  effects_test::ResetWorld();
  auto g = MakeNewBloom(0);
  g.go->GetComponent<Camera>()->Render();
  EXPECT_EQ(Passes(), (std::vector<int>{0, 3}));
  // With no blur round the bright image itself takes the place of the blurred one.
  EXPECT_EQ(Blits()[1].textures.at("_BlurTex"), Blits()[0].target);
  ExpectPoolClean();
}

// _nightFactor mixes the day and night settings in a straight line. At 0.5 the blur is halfway
// between 2 and 4, so 3, and the threshold halfway between 0.3 and 0.7, so 0.5. The day values of
// factor, threshold and intensity are the effect's defaults.
TEST_F(EffectsTest, NewBloomNightFactorBlend) {
  struct Case {
    float n, blur, factor, threshold, intensity;
  } cases[] = {{0, 2, 0.1f, 0.3f, 1}, {0.5f, 3, 0.2f, 0.5f, 1.5f}, {1, 4, 0.3f, 0.7f, 2}};
  for (const auto& c : cases) {
    effects_test::ResetWorld();
    auto f = MakeNewBloom(2);
    f.bloom->GlobalBloomFactor_N = 0.3f;
    f.bloom->luminanceThreshold_N = 0.7f;
    f.bloom->intensity_N = 2;
    // Set after ResetWorld, which clears the shader globals.
    Shader::SetGlobalFloat("_nightFactor", c.n);
    f.go->GetComponent<Camera>()->Render();
    SCOPED_TRACE(c.n);
    // This value goes to the shader globals, the two below to the material.
    EXPECT_FLOAT_EQ(Shader::GetGlobalFloat("_GlobalBloomFactor"), c.factor);
    EXPECT_FLOAT_EQ(Prop(Blits()[0], "_LuminanceThreshold"), c.threshold);
    EXPECT_FLOAT_EQ(Prop(Blits()[0], "_BloomIntensity"), c.intensity);
    // Blit 3 is the first pass of the second round, with size blur x 1 + 1. In the first round the
    // size is 1 whatever the blur, so it could not show the mix.
    EXPECT_FLOAT_EQ(Prop(Blits()[3], "_BlurSize"), c.blur + 1);
  }
}

TEST_F(EffectsTest, NewBloomSwitchAndDisableMidFrame) {
  auto f = MakeNewBloom(4);
  auto* cam = f.go->GetComponent<Camera>();
  Core::GlobalSettings::IsEnabledBloom = false;
  cam->Render();
  // With the switch off the camera draws straight to the screen and no texture is taken from the
  // pool at all.
  EXPECT_EQ(Camera::renderLog().back().target, nullptr);
  EXPECT_TRUE(Blits().empty());
  EXPECT_EQ(RenderTexture::takenCount(), 0);
  // Switched off between its two steps: the camera goes back to the screen, nothing leaks.
  Core::GlobalSettings::IsEnabledBloom = true;
  // Called by hand to stop halfway through a frame: the camera already points at the effect's
  // texture, but nothing has composited it yet.
  f.bloom->OnPreRender();
  ASSERT_TRUE(cam->targetTexture);
  // Disabling has to do the clean-up that the second step would have done: give the texture back
  // and release the camera.
  f.bloom->SetEnabled(false);
  EXPECT_EQ(cam->targetTexture, nullptr);
  ExpectPoolClean();
  // A zero-sized screen is bad input.
  LogCapture log;
  f.bloom->SetEnabled(true);
  // The effect was enabled on a good screen, so the frame itself must find the zero width before
  // it asks for a texture of that size.
  App::SetScreen(0, 720, 160);
  cam->Render();
  EXPECT_FALSE(f.bloom->enabled());
  EXPECT_EQ(log.Count(LogType::Warning, "VH_NewBloom on Main Camera switched off: the screen has no pixels"), 1u);
  ExpectPoolClean();
}

TEST_F(EffectsTest, MobileBloomChainTable) {
  struct Step {
    int from, to, pass;  // texture numbers: 0 source, 1 A, 2 C, 3 D
  };
  // Each row gives the expected blits before the composite. The divisors give the sizes of the
  // textures used: for four passes on 1000 x 600, A is 125 x 75, C is 62 x 37 and D is 250 x 150.
  // A blur amount of 0 falls back to the chain of one pass. With 6 or -1 passes there is no chain,
  // and only the composite runs.
  struct Case {
    int passes;
    float blurAmount;
    std::vector<int> divisors;  // A, C, D
    std::vector<Step> chain;
  } cases[] = {
      {1, 2, {2}, {{0, 1, 0}}},
      {2, 2, {2, 4}, {{0, 2, 0}, {2, 1, 1}}},
      {3, 2, {4, 8}, {{0, 1, 0}, {1, 2, 1}, {2, 1, 1}}},
      {4, 2, {8, 16, 4}, {{0, 3, 0}, {3, 1, 1}, {1, 2, 1}, {2, 1, 1}}},
      {5, 2, {4, 8, 16}, {{0, 1, 0}, {1, 2, 1}, {2, 3, 1}, {3, 2, 1}, {2, 1, 1}}},
      {5, 0, {2}, {{0, 1, 0}}},
      {6, 2, {}, {}},
      {-1, 2, {}, {}},
  };
  for (const auto& c : cases) {
    effects_test::ResetWorld();
    // A size that does not divide evenly: 1000 / 16 gives 62 and 600 / 16 gives 37, so the
    // rounding down is tested too.
    App::SetScreen(1000, 600, 160);
    SceneObject* go = MakeCameraObject();
    auto* mb = go->AddComponent<MobileBloom>();
    mb->material = MakeMaterial("mb");
    mb->NumberOfPasses = c.passes;
    mb->BlurAmount = c.blurAmount;
    go->SetActive(true);
    go->GetComponent<Camera>()->Render();
    // The sum tells the two rows with five passes apart: 52 and 50.
    SCOPED_TRACE(c.passes * 10 + c.blurAmount);
    ASSERT_EQ(Blits().size(), c.chain.size() + 1);
    std::vector<std::shared_ptr<RenderTexture>> tex(4);
    // The composite reads the camera's picture, which is also where each chain begins. It
    // therefore gives texture number 0.
    tex[0] = Blits().back().source;
    for (std::size_t i = 0; i < c.chain.size(); ++i) {
      const auto& s = c.chain[i];
      const auto& b = Blits()[i];
      EXPECT_EQ(b.pass, s.pass);
      EXPECT_EQ(b.source, tex[s.from]) << i;
      // The first blit into a number fixes which texture it stands for. Any later blit into that
      // number must use the same one, which is how a row like C to A, after A to C, proves that A
      // is reused.
      if (!tex[s.to]) tex[s.to] = b.target;
      EXPECT_EQ(b.target, tex[s.to]) << i;
      EXPECT_FLOAT_EQ(Prop(b, "_Threshold"), 0.2f);
    }
    for (std::size_t i = 0; i < c.divisors.size(); ++i) {
      ASSERT_TRUE(tex[i + 1]);
      EXPECT_EQ(tex[i + 1]->width(), 1000 / c.divisors[i]);
      EXPECT_EQ(tex[i + 1]->height(), 600 / c.divisors[i]);
      EXPECT_EQ(tex[i + 1]->depth(), 0);
    }
    const auto& composite = Blits().back();
    EXPECT_EQ(composite.pass, 2);
    EXPECT_EQ(composite.target, nullptr);
    // The entry must be there even when the chain is empty: tex[1] is null then, and the composite
    // must not find an old bloom image.
    EXPECT_EQ(composite.textures.at("_BloomTex"), tex[1]);  // B is A, or none
    ExpectPoolClean();  // B was still in the pool's hands when the composite read it
  }
}

// The rows set the limits of the keywords. Saturation turns its keyword on only above 0, so 0 and
// -1 leave it off. The vignette does so for any value other than 0, -0.2 included.
TEST_F(EffectsTest, MobileColorGradingOrderColourAndKeywords) {
  struct Case {
    float saturation, vignette;
    ToneMapping tm;
    std::vector<std::string> keywords;
  } cases[] = {
      {0, 0, ToneMapping::ACES, {"ACES_ON"}},
      {0.5f, 0, ToneMapping::None, {"SATURN_ON"}},
      {-1, -0.2f, ToneMapping::None, {"VIGNETTE_ON"}},
      {1, 0.3f, ToneMapping::ACES, {"SATURN_ON", "VIGNETTE_ON", "ACES_ON"}},
  };
  for (const auto& c : cases) {
    effects_test::ResetWorld();
    SceneObject* go = MakeCameraObject();
    auto* g = go->AddComponent<MobileColorGrading>();
    auto mat = MakeMaterial("grade");
    // Two keywords are on before the effect runs. It has to turn off those that do not fit its
    // settings and not just add the ones that do.
    mat->EnableKeyword("ACES_ON");
    mat->EnableKeyword("SATURN_ON");
    g->colorMaterial = mat;
    g->R = 1000;
    g->G = 500;
    g->Saturation = c.saturation;
    g->VignetteIntensity = c.vignette;
    g->toneMapping = c.tm;
    go->SetActive(true);
    go->GetComponent<Camera>()->Render();
    ASSERT_EQ(Blits().size(), 1u);
    const auto& b = Blits()[0];
    EXPECT_EQ(b.pass, 0);
    // The colour settings count in thousandths: 1000 gives 1 and 500 gives 0.5. The third was not
    // set and comes out as 0, and alpha is 1.
    EXPECT_EQ(b.properties.at("_Color"), nlohmann::json::array({1.0f, 0.5f, 0.0f, 1.0f}));
    std::vector<std::string> kw = b.keywords;
    // Which keywords are on matters, not the order they were turned on in, so both lists are
    // sorted.
    std::sort(kw.begin(), kw.end());
    auto want = c.keywords;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(kw, want);
    // All six values are set in each row, even when the keyword that goes with one is off.
    EXPECT_EQ(mat->setOrder(), (std::vector<std::string>{"_Color", "_Contrast", "_Gamma", "_Exposure",
                                                         "_VignetteIntensity", "_Saturation"}));
  }
}

// The focal distance is held between the near plane 1 and the far plane 100, then scaled to 0..1:
// 50.5 gives (50.5 - 1) / 99 = 0.5, and 5000 becomes 100 and gives 1. downSample halves the size
// that many times: 2 turns 1280 x 720 into 320 x 180. A negative one counts as 0, and 20 stops at
// 1 x 1 instead of reaching 0.
TEST_F(EffectsTest, DepthOfFieldFocusBlurAndDepthFlag) {
  struct Case {
    float focal, stored, depth;
    int downSample, w, h;
  } cases[] = {
      {5000, 100, 1, 1, 640, 360}, {1, 1, 0, 0, 1280, 720},   {50.5f, 50.5f, 0.5f, 2, 320, 180},
      {-3, 1, 0, 20, 1, 1},        {10, 10, 9.0f / 99, -4, 1280, 720},
  };
  for (const auto& c : cases) {
    effects_test::ResetWorld();
    SceneObject* go = MakeCameraObject();
    // The camera is moved and turned because the result must depend only on the distance along its
    // view, not on where it stands.
    go->transform().SetPosition({3, 4, 5});
    go->transform().SetEulerAngles({20, 70, 0});
    auto* cam = go->GetComponent<Camera>();
    cam->nearClipPlane = 1;
    cam->farClipPlane = 100;
    auto* dof = go->AddComponent<DepthOfField>();
    auto mat = MakeMaterial("dof");
    dof->mat = mat;
    dof->focalDistance = c.focal;
    dof->downSample = c.downSample;
    dof->sampleScale = 2;
    go->SetActive(true);
    SCOPED_TRACE(c.focal);
    EXPECT_EQ(cam->depthTextureMode, DepthTextureDepth);
    cam->Render();
    // The limited value is written back into the setting, so after a frame the field shows what
    // was really used.
    EXPECT_FLOAT_EQ(dof->focalDistance, c.stored);
    // A copy into the small texture, a vertical blur, a horizontal blur back into it, and the mix
    // with the sharp picture.
    ASSERT_EQ(Blits().size(), 4u);
    const auto& a = Blits()[0].target;
    EXPECT_EQ(Blits()[0].pass, -1);
    EXPECT_EQ(a->width(), c.w);
    EXPECT_EQ(a->height(), c.h);
    // The sample scale of 2 goes into y for the first blur pass and into x for the second.
    EXPECT_EQ(Blits()[1].properties.at("_offset"), nlohmann::json::array({0.0f, 2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Blits()[2].properties.at("_offset"), nlohmann::json::array({2.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Blits()[1].source, a);
    EXPECT_EQ(Blits()[2].target, a);
    const auto& mix = Blits()[3];
    EXPECT_EQ(mix.pass, 1);
    EXPECT_EQ(mix.textures.at("_BlurTex"), a);
    // A tolerance, since the position and rotation of the camera bring in rounding.
    EXPECT_NEAR(Prop(mix, "_focalDistance"), c.depth, 1e-5);
    EXPECT_FLOAT_EQ(Prop(mix, "_farBlurScale"), 50);
    ExpectPoolClean();
    dof->SetEnabled(false);
    EXPECT_EQ(cam->depthTextureMode, DepthTextureNone);
  }
  // A flag someone else set is left on when the effect goes.
  effects_test::ResetWorld();
  SceneObject* go = MakeCameraObject();
  // The flag is there before the effect is activated. The effect must notice that and clear on
  // disable only a flag it added itself, or it would take the depth texture away from another
  // user.
  go->GetComponent<Camera>()->depthTextureMode = DepthTextureDepth;
  auto* dof = go->AddComponent<DepthOfField>();
  dof->mat = MakeMaterial("dof");
  go->SetActive(true);
  dof->SetEnabled(false);
  EXPECT_EQ(go->GetComponent<Camera>()->depthTextureMode, DepthTextureDepth);
}

}  // namespace
