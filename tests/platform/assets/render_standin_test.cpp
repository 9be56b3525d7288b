// Recording render stand-ins: temporary texture pool, camera render records and hooks, material
// keywords/properties, shader globals and the blit log.
#include <gtest/gtest.h>

#include "platform/assets/camera.h"
#include "platform/assets/graphics.h"
#include "platform/assets/render_texture.h"
#include "platform/engine/engine.h"
#include "platform/engine/transform.h"

namespace platform {
namespace {

// Uses pooled textures, materials and cameras the way game code would, then reads back the
// counters and logs they leave. Blits and camera renders copy the state of the moment into a
// record, so several tests change that state afterwards or from a hook and check which value was
// kept. The pool, hooks, shader globals and blit log are shared static state, so SetUp clears
// them; without that, counts would run on from one test into the next.
class RenderStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    RenderTexture::Reset();
    Camera::ResetAll();
    Shader::ResetGlobals();
    Graphics::ClearBlitLog();
  }
  void TearDown() override { Engine::Reset(); }
};

TEST_F(RenderStandInTest, PoolCountsOutstandingBadReleasesAndStaleReads) {
  // Sizes below 1 are raised to 1, so 0 by -5 becomes 1 by 1.
  auto a = RenderTexture::GetTemporary(0, -5, 16, RenderTextureFormat::RGB565);
  EXPECT_EQ(a->width(), 1);
  EXPECT_EQ(a->height(), 1);
  auto b = RenderTexture::GetTemporary(64, 32);
  EXPECT_EQ(RenderTexture::outstanding(), 2);
  RenderTexture::ReleaseTemporary(a);
  // Three releases count as bad: the second one of the same texture, a null, and a texture that
  // never came from the pool. None of them lowers the outstanding count, which goes from 2 to 1
  // for the first release only.
  RenderTexture::ReleaseTemporary(a);
  RenderTexture::ReleaseTemporary(nullptr);
  RenderTexture::ReleaseTemporary(std::make_shared<RenderTexture>(RenderTextureDescriptor{}));
  EXPECT_EQ(RenderTexture::outstanding(), 1);
  EXPECT_EQ(RenderTexture::badReleases(), 3);
  Graphics::Blit(b, nullptr);
  EXPECT_EQ(RenderTexture::staleReads(), 0);
  // The source has gone back to the pool, so reading it is stale. The blit before it read a
  // texture that was still out.
  Graphics::Blit(a, b);
  EXPECT_EQ(RenderTexture::staleReads(), 1);
  RenderTexture::SetFormatSupported(RenderTextureFormat::RGB565, false);
  EXPECT_FALSE(RenderTexture::SupportsRenderTextureFormat(RenderTextureFormat::RGB565));
  EXPECT_TRUE(RenderTexture::SupportsRenderTextureFormat(RenderTextureFormat::ARGB32));
}

TEST_F(RenderStandInTest, MaterialKeywordsPropertiesAndBlitSnapshots) {
  auto shader = std::make_shared<Shader>("fx", true);
  shader->SetDeclaredProperties({"_MainTex", "_Tint"});
  Material m("mat", "fx", shader, nlohmann::json{{"_Authored", 1}});
  EXPECT_TRUE(m.HasProperty("_Tint"));
  EXPECT_TRUE(m.HasProperty("_Authored"));
  EXPECT_FALSE(m.HasProperty("_Other"));
  m.SetVector("_V", {1, 2, 3, 4});
  m.SetFloat("_F", 0.5f);
  m.SetFloat("_V2", 1);
  m.SetFloat("_F", 0.25f);
  // A name keeps the place of its first set, authored ones in front. Setting _F again changes its
  // value but not its position.
  EXPECT_EQ(m.setOrder(), (std::vector<std::string>{"_Authored", "_V", "_F", "_V2"}));
  EXPECT_EQ(m.GetVector("_V"), Vector4(1, 2, 3, 4));
  // Reading a float as a vector gives the zero vector, not a converted value.
  EXPECT_EQ(m.GetVector("_F"), Vector4());
  m.EnableKeyword("A");
  m.EnableKeyword("B");
  m.EnableKeyword("A");
  Graphics::Blit(nullptr, nullptr, &m, 2);
  // The material changes after the first blit; entry 0 must still show keyword A and 0.25, which a
  // stored pointer to the material would not.
  m.DisableKeyword("A");
  m.SetFloat("_F", 9);
  Graphics::Blit(nullptr, nullptr, &m, 3);
  const auto& log = Graphics::blitLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].keywords, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(log[0].properties["_F"], 0.25f);
  EXPECT_EQ(log[0].pass, 2);
  EXPECT_EQ(log[1].keywords, (std::vector<std::string>{"B"}));
  EXPECT_EQ(log[1].properties["_F"], 9.0f);

  Shader::SetGlobalFloat("_nightFactor", 0.5f);
  EXPECT_EQ(Shader::GetGlobalFloat("_nightFactor"), 0.5f);
  EXPECT_EQ(Shader::GetGlobalFloat("_unset"), 0.0f);
}

TEST_F(RenderStandInTest, CameraRenderRecordsStateBetweenHooks) {
  SceneObject* go = SceneObject::Create("cam");
  auto* cam = go->AddComponent<Camera>();
  go->transform().SetPosition({0, 0, -10});
  // Derived view: the camera looks down its +z, which view space sees as -z.
  const Vector3 v = cam->worldToCameraMatrix().MultiplyPoint3x4({0, 0, 0});
  EXPECT_NEAR(v.z, -10, 1e-5);
  // The origin lies 10 in front of the camera: view space gives z = -10, while the viewport point
  // carries the distance as +10.
  EXPECT_NEAR(cam->WorldToViewportPoint({0, 0, 0}).z, 10, 1e-5);
  std::vector<std::string> order;
  // Both hooks hold a reference to the local list, so they are removed again before the test ends.
  const auto pre = Camera::AddPreRender([&](Camera& c) {
    order.push_back("pre");
    EXPECT_EQ(Camera::current(), &c);
    Shader::SetGlobalMaximumLOD(10);
  });
  const auto post = Camera::AddPostRender([&](Camera&) { order.push_back("post"); });
  cam->targetTexture = RenderTexture::GetTemporary(8, 8);
  Camera::SetPixelLightCount(0);
  cam->Render();
  EXPECT_EQ(order, (std::vector<std::string>{"pre", "post"}));
  EXPECT_EQ(Camera::current(), nullptr);
  ASSERT_EQ(Camera::renderLog().size(), 1u);
  const auto& r = Camera::renderLog()[0];
  // The limit was set inside the pre-render hook, so the record must be taken after those hooks
  // have run.
  EXPECT_EQ(r.globalMaximumLOD, 10);
  EXPECT_EQ(r.pixelLightCount, 0);
  EXPECT_EQ(r.target, cam->targetTexture);
  // The default projection keeps its 16:9 shape although the target is 8 by 8.
  EXPECT_EQ(r.projection, Matrix4x4::Perspective(60, 16.0f / 9.0f, 0.3f, 1000));
  Camera::RemoveHook(pre);
  Camera::RemoveHook(post);
  EXPECT_EQ(Camera::hookCount(), 0u);
  Matrix4x4 p = Matrix4x4::identity();
  // A projection set by hand stays in force until it is reset; then the camera derives its own
  // again.
  cam->SetProjectionMatrix(p);
  EXPECT_EQ(cam->projectionMatrix(), p);
  cam->ResetProjectionMatrix();
  EXPECT_NE(cam->projectionMatrix(), p);
}

}  // namespace
}  // namespace platform
