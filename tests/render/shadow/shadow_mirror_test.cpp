// Projected and blob shadows, the planar mirrors' matrices, reflection cameras, textures and
// material slots.
#include <gtest/gtest.h>

#include "platform/app/app.h"
#include "platform/assets/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/transform.h"
#include "render/shadow/mirror.h"
#include "render/shadow/shadow_projector.h"

using namespace platform;

namespace {

// Drives shadow and mirror components through a simulated engine and checks what they leave in
// materials, cameras and the render log. The engine, cameras, shader globals, render texture
// counters and quality level are static state shared by the tests, so the fixture resets them
// around each one. Scene helpers build objects while inactive, set the fields and then activate
// them, because the components read their settings on activation. Frames are then stepped or
// cameras rendered by hand, and the log or counters compared.
class ShadowMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    RenderTexture::Reset();
    Camera::ResetAll();
    Shader::ResetGlobals();
    App::SetIsEditor(false);
    App::SetQualityLevel(2);
  }
  void TearDown() override {
    Engine::Reset();
    Camera::ResetAll();
    App::SetQualityLevel(2);
  }

  static std::shared_ptr<Material> MakeMaterial(std::vector<std::string> props, bool supported = true) {
    auto shader = std::make_shared<Shader>("fx", supported);
    shader->SetDeclaredProperties(std::move(props));
    return std::make_shared<Material>("mat", "fx", shader, nlohmann::json::object());
  }

  // Activation comes last so that ShadowProjector starts with the material, mask and size already
  // in place. The scene owns the object, and a frame step may destroy it, so the returned pointer
  // can go stale.
  SceneObject* MakeShadow(std::shared_ptr<Material> m, int layer, int ignore) {
    SceneObject* go = SceneObject::Create("shadow");
    go->SetActive(false);
    go->SetLayer(layer);
    auto* p = go->AddComponent<Projector>();
    p->material = std::move(m);
    p->ignoreLayers = ignore;
    p->orthographicSize = 3;
    go->AddComponent<Camera>();
    go->AddComponent<ShadowProjector>();
    go->SetActive(true);
    return go;
  }
};

// Quality 0 or an unsupported shader destroys the object outside the editor. In the editor,
// quality 0 only deactivates it and the unsupported shader still gets a shadow. A missing material
// also destroys it. Quality 1 gives a 256 texture, 2 and 3 give 512.
TEST_F(ShadowMirrorTest, ShadowProjectorQualityMaterialAndMask) {
  struct Case {
    int quality;
    bool material, supported, editor;
    bool alive, active;
    int size;
  } cases[] = {
      {0, true, true, false, false, false, 0},  {0, true, true, true, true, false, 0},
      {1, true, true, false, true, true, 256},  {2, true, true, false, true, true, 512},
      {3, true, true, false, true, true, 512},  {2, false, true, false, false, false, 0},
      {2, true, false, false, false, false, 0}, {2, true, false, true, true, true, 512},
  };
  for (const auto& c : cases) {
    Engine::Reset();
    App::SetQualityLevel(c.quality);
    App::SetIsEditor(c.editor);
    SceneObject* go = MakeShadow(c.material ? MakeMaterial({}, c.supported) : nullptr, 3, 0xFF);
    // The handle can tell whether the object survived the frame; the raw pointer cannot, so it is
    // not touched again once Alive() is false.
    Handle<SceneObject> h(go);
    Engine::StepFrames(1);
    // Packs the case into one number for failure output: quality 2 with a material, unsupported
    // shader and editor on reads 1210.
    SCOPED_TRACE(c.quality * 100 + c.material * 10 + c.supported + 1000 * c.editor);
    ASSERT_EQ(h.Alive(), c.alive);
    if (!c.alive) continue;
    EXPECT_EQ(go->activeSelf(), c.active);
    auto* sp = go->GetComponent<ShadowProjector>();
    if (c.active) {
      EXPECT_EQ(sp->TextureWidth, c.size);
      EXPECT_EQ(sp->TextureHeight, c.size);
      // The mask is cut down to the object's own layer: 0xFF & (1 << 3) = 8.
      EXPECT_EQ(go->GetComponent<Projector>()->ignoreLayers, 1 << 3);
    }
  }
  App::SetIsEditor(false);
  // A mask without the own layer's bit ends empty.
  Engine::Reset();
  // No frame is stepped before the check, so the mask must already be cut on activation: 0x1 & 8 =
  // 0.
  SceneObject* go = MakeShadow(MakeMaterial({}), 3, 0x1);
  EXPECT_EQ(go->GetComponent<Projector>()->ignoreLayers, 0);
}

TEST_F(ShadowMirrorTest, ShadowCameraTextureLodAndRelease) {
  auto mat = MakeMaterial({"_ShadowTex"});
  SceneObject* go = MakeShadow(mat, 5, 0);
  auto* cam = go->GetComponent<Camera>();
  // The camera settings up to the near plane are checked before a frame runs, so activation alone
  // must apply them.
  EXPECT_EQ(cam->depth, -100);
  EXPECT_EQ(cam->cullingMask, 1 << 5);
  EXPECT_EQ(cam->clearFlags, CameraClearFlags::Depth);
  EXPECT_EQ(cam->backgroundColor, Color(1, 1, 1, 0));
  EXPECT_FLOAT_EQ(cam->nearClipPlane, 0.01f);
  Engine::StepFrames(1);
  auto* sp = go->GetComponent<ShadowProjector>();
  auto tex = sp->shadowTexture();
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->format(), RenderTextureFormat::Depth);
  EXPECT_EQ(tex->depth(), 0);
  EXPECT_EQ(tex->width(), 512);
  EXPECT_EQ(tex->wrapMode, TextureWrapMode::Clamp);
  EXPECT_EQ(mat->GetTexture("_ShadowTex"), tex);
  EXPECT_EQ(cam->targetTexture, tex);
  // The size comes from the Projector, which MakeShadow sets to 3.
  EXPECT_FLOAT_EQ(cam->orthographicSize, 3);
  // Two further frames must reuse the texture: the taken count stays at 1 instead of growing per
  // frame.
  Engine::StepFrames(2);
  EXPECT_EQ(RenderTexture::takenCount(), 1);

  // LOD 10 for this camera only, restored afterwards.
  Shader::SetGlobalMaximumLOD(300);
  SceneObject* other = SceneObject::Create("main");
  auto* main = other->AddComponent<Camera>();
  cam->Render();
  main->Render();
  ASSERT_EQ(Camera::renderLog().size(), 2u);
  EXPECT_EQ(Camera::renderLog()[0].globalMaximumLOD, 10);
  EXPECT_EQ(Camera::renderLog()[1].globalMaximumLOD, 300);
  EXPECT_EQ(Shader::globalMaximumLOD(), 300);

  // Destruction releases the texture and the hooks (they would dangle otherwise).
  Engine::DestroyImmediate(go);
  EXPECT_EQ(RenderTexture::outstanding(), 0);
  EXPECT_EQ(mat->GetTexture("_ShadowTex"), nullptr);
  EXPECT_EQ(Camera::hookCount(), 0u);
  // Nothing is asserted here: the call passes if no hook of the destroyed projector is still
  // reached.
  main->Render();
}

// The scale factor is 2 minus the bone's height, held at 0 from height 2 upwards, and multiplies
// Scale per axis: height 0.5 gives 1.5 and so (1.5, 3, 4.5). Below 0 the renderer is hidden, and
// the last row checks that it comes back.
TEST_F(ShadowMirrorTest, FollowShadowHeightTable) {
  // SetUp leaves quality at 2, where FollowShadow turns itself off, so the level must drop before
  // the blob is activated.
  App::SetQualityLevel(1);
  SceneObject* bone = SceneObject::Create("bone");
  SceneObject* blob = SceneObject::Create("blob");
  blob->SetActive(false);
  auto* rend = blob->AddComponent<MeshRenderer>();
  auto* f = blob->AddComponent<FollowShadow>();
  f->bones = Handle<SceneObject>(bone);
  f->Scale = {1, 2, 3};
  f->Offset = {0.5f, 7, -1};
  blob->SetActive(true);
  struct Case {
    float y, scale;
    bool shown;
  } cases[] = {{0, 2, true}, {1, 1, true}, {2, 0, true}, {3, 0, true}, {-0.1f, 0, false}, {0.5f, 1.5f, true}};
  for (const auto& c : cases) {
    bone->transform().SetLocalPosition({4, c.y, 6});
    Engine::StepFrames(1);
    SCOPED_TRACE(c.y);
    EXPECT_EQ(rend->enabled(), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(blob->transform().localScale(), Vector3(c.scale, 2 * c.scale, 3 * c.scale));
    // X and z add the offset to the bone: 4 + 0.5 and 6 - 1. Y stays at 0.01 whatever the bone's
    // height, and Offset.y = 7 has no effect.
    EXPECT_EQ(blob->transform().localPosition(), Vector3(4.5f, 0.01f, 5));
  }
  // High quality switches it off for good.
  App::SetQualityLevel(2);
  SceneObject* blob2 = SceneObject::Create("blob2");
  blob2->SetActive(false);
  auto* rend2 = blob2->AddComponent<MeshRenderer>();
  auto* f2 = blob2->AddComponent<FollowShadow>();
  f2->bones = Handle<SceneObject>(bone);
  blob2->SetActive(true);
  EXPECT_FALSE(f2->enabled());
  EXPECT_FALSE(rend2->enabled());
}

// One component of m * v, without the perspective divide; row 2 over row 3 gives NDC z.
float Row(const Matrix4x4& m, int row, const Vector4& v) {
  return m(row, 0) * v.x + m(row, 1) * v.y + m(row, 2) * v.z + m(row, 3) * v.w;
}

TEST_F(ShadowMirrorTest, ReflectionAndObliqueMatrices) {
  EXPECT_EQ(BakeMirror::Sgn(-3), -1);
  EXPECT_EQ(BakeMirror::Sgn(0), 0);
  EXPECT_EQ(BakeMirror::Sgn(2), 1);

  const Vector3 n = Vector3(1, 2, 2).normalized();
  const Vector3 on(3, -1, 2);
  // The plane is stored as n . p + d = 0; here n . on = 5/3, so d = -5/3.
  const float d = -Vector3::Dot(n, on);
  Matrix4x4 r;
  BakeMirror::CalculateReflectionMatrix(r, {n.x, n.y, n.z, d});
  // Reflecting twice must give back the starting point, so the square is the identity.
  const Matrix4x4 rr = r * r;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(rr[i], Matrix4x4::identity()[i], 1e-5) << i;
  const Vector3 fixed = r.MultiplyPoint(on);
  EXPECT_NEAR(Vector3::Distance(fixed, on), 0, 1e-5);
  const Vector3 above = on + n * 1.5f;
  const Vector3 mirrored = r.MultiplyPoint(above);
  EXPECT_NEAR(Vector3::Dot(n, mirrored) + d, -1.5f, 1e-5);

  // Oblique: points on the clip plane land on NDC z = -1; only the third row changes.
  const Matrix4x4 p0 = Matrix4x4::Perspective(60, 1.5f, 0.3f, 1000);
  const Vector4 c(0.2f, 0.9f, -0.3f, 1.0f);  // a view-space plane in front of the eye
  Matrix4x4 p = p0;
  BakeMirror::CalculateObliqueMatrix(p, c);
  // Elements are stored column by column, so indices 2, 6, 10 and 14 form the third row.
  for (int i = 0; i < 16; ++i)
    if (i != 2 && i != 6 && i != 10 && i != 14) {
      EXPECT_EQ(p[i], p0[i]) << i;
    }
  const Vector3 cn(c.x, c.y, c.z);
  for (const Vector3& base : {Vector3(0, 0, -4), Vector3(1, -2, -6), Vector3(-3, 1, -9)}) {
    // Project base onto the plane c.xyz . v + c.w = 0.
    const float t = (Vector3::Dot(cn, base) + c.w) / cn.sqrMagnitude();
    const Vector3 v = base - cn * t;
    const Vector4 h(v.x, v.y, v.z, 1);
    EXPECT_NEAR(Row(p, 2, h) / Row(p, 3, h), -1, 1e-4);
  }
  // The far corner at clip (1, 1, 1, 1), taken back to view space, must still reach NDC z = 1
  // under the oblique matrix.
  const Vector4 q = p0.inverse() * Vector4(1, 1, 1, 1);
  EXPECT_NEAR(Row(p, 2, q) / Row(p, 3, q), 1, 1e-3);

  // A plane through the eye keeps the matrix.
  Matrix4x4 keep = p0;
  // An all-zero plane gives 0 when dotted with any point, so scaling by its inverse would spoil
  // the matrix; exact equality shows it untouched.
  BakeMirror::CalculateObliqueMatrix(keep, {0, 0, 0, 0});
  EXPECT_EQ(keep, p0);
}

struct MirrorScene {
  SceneObject* mirror;
  std::shared_ptr<Material> first, second;
  Camera* a;
  Camera* b;
};

// The mirror is returned inactive so the test can add its component and set fields first. It lies
// at height 1. The second material has no shader and must be left alone when the reflection is
// assigned.
MirrorScene BuildScene(bool bake) {
  MirrorScene s;
  s.mirror = SceneObject::Create("mirror");
  s.mirror->SetActive(false);
  s.mirror->transform().SetPosition({0, 1, 0});
  auto* rend = s.mirror->AddComponent<MeshRenderer>();
  const char* prop = bake ? "_MirrorTex" : "_Ref";
  auto shader = std::make_shared<Shader>("m", true);
  shader->SetDeclaredProperties({prop});
  s.first = std::make_shared<Material>("first", "m", shader, nlohmann::json::object());
  s.second = std::make_shared<Material>("plain", "m", nullptr, nlohmann::json::object());
  rend->SetSharedMaterials({s.first, s.second});
  SceneObject* ca = SceneObject::Create("camA");
  ca->transform().SetPosition({0, 5, -10});
  ca->transform().SetEulerAngles({20, 30, 0});
  s.a = ca->AddComponent<Camera>();
  SceneObject* cb = SceneObject::Create("camB");
  cb->transform().SetPosition({2, 3, -4});
  s.b = cb->AddComponent<Camera>();
  return s;
}

TEST_F(ShadowMirrorTest, BakeMirrorCamerasTextureAndPlane) {
  MirrorScene s = BuildScene(true);
  auto* bm = s.mirror->AddComponent<BakeMirror>();
  bm->m_TextureSize = 128;
  s.mirror->SetActive(true);
  s.a->clearFlags = CameraClearFlags::SolidColor;
  // The reflection is rendered inside this call, ahead of the camera itself, so log[0] is the
  // reflection and log[1] is camera a.
  s.a->Render();
  s.b->Render();
  // Two cameras, two reflection cameras; the reflections render no mirror in turn.
  EXPECT_EQ(bm->reflectionCameraCount(), 2u);
  const auto& log = Camera::renderLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].objectName, "Mirror Camera");
  EXPECT_TRUE(log[0].invertCulling);
  EXPECT_FALSE(log[1].invertCulling);
  // ~16 clears bit 4, which keeps layer 4 out of the reflection.
  EXPECT_EQ(log[0].cullingMask, ~16);
  EXPECT_EQ(log[0].clearFlags, CameraClearFlags::SolidColor);
  EXPECT_EQ(s.a->clearFlags, CameraClearFlags::SolidColor);  // the game's camera is left alone
  // Camera a is turned by (20, 30, 0); the reflection camera keeps the yaw and drops the pitch.
  // Its view matrix does not follow from this pose, as the view check below shows.
  EXPECT_NEAR(log[0].eulerAngles.x, 0, 1e-3);
  EXPECT_NEAR(log[0].eulerAngles.y, 30, 1e-3);
  // Rendered from the reflected position, then moved back.
  EXPECT_NEAR(log[0].position.y, -3, 1e-4);
  auto tex = bm->reflectionTexture();
  ASSERT_TRUE(tex);
  EXPECT_EQ(log[0].target, tex);
  EXPECT_EQ(tex->name, "__MirrorReflection");
  EXPECT_EQ(tex->width(), 128);
  EXPECT_EQ(tex->depth(), 16);
  EXPECT_EQ(tex->descriptor().antiAliasing, 2);
  EXPECT_EQ(tex->format(), RenderTextureFormat::RGB565);
  EXPECT_EQ(s.first->GetTexture("_MirrorTex"), tex);
  EXPECT_EQ(s.second->GetTexture("_MirrorTex"), nullptr);
  // The view reflects: a point above the plane is seen as its mirror image.
  const Vector3 above(1, 2, 3), below(1, 0, 3);
  // Across the plane y = 1, height 2 mirrors to 0. The reflection view of the upper point must
  // equal camera a's own view of the lower one.
  const Vector3 va = log[0].worldToCamera.MultiplyPoint(above);
  const Vector3 vb = s.a->worldToCameraMatrix().MultiplyPoint(below);
  EXPECT_NEAR(Vector3::Distance(va, vb), 0, 1e-4);
  // The oblique near plane is the mirror plane lifted by the clip offset.
  const Vector3 onPlane(4, 1 + bm->m_ClipPlaneOffset, -2);
  const Vector3 v = log[0].worldToCamera.MultiplyPoint(onPlane);
  const Vector4 clip = log[0].projection * Vector4(v.x, v.y, v.z, 1);
  EXPECT_NEAR(clip.z / clip.w, -1, 1e-3);

  // A size change remakes the texture; switching off releases everything at once.
  bm->m_TextureSize = 64;
  s.a->Render();
  // One outstanding texture means the 128 one was given back when the 64 one was made.
  EXPECT_EQ(RenderTexture::outstanding(), 1);
  EXPECT_EQ(bm->reflectionTexture()->width(), 64);
  bm->SetEnabled(false);
  EXPECT_EQ(RenderTexture::outstanding(), 0);
  EXPECT_EQ(bm->reflectionCameraCount(), 0u);
  EXPECT_EQ(Engine::Find("Mirror Camera"), nullptr);
  EXPECT_EQ(s.first->GetTexture("_MirrorTex"), nullptr);
  EXPECT_EQ(RenderTexture::staleReads(), 0);
}

TEST_F(ShadowMirrorTest, MirrorRendersForItsCameraOnly) {
  MirrorScene s = BuildScene(false);
  auto* m = s.mirror->AddComponent<Mirror>();
  s.mirror->SetActive(true);
  s.a->Render();
  // The single entry is camera a's own render.
  EXPECT_EQ(Camera::renderLog().size(), 1u);  // no cam: nothing
  Camera::ClearRenderLog();

  m->cam = Handle<SceneObject>(&s.a->gameObject());
  m->m_ReflectLayers = 0xFF;
  s.b->Render();  // whatever camera draws, the reflection is made for cam
  const auto& log = Camera::renderLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].objectName, "MirrorCamera");
  // Pixel lights are off during the reflection, and the global count must read 4 once it is done.
  EXPECT_EQ(log[0].pixelLightCount, 0);
  EXPECT_EQ(Camera::pixelLightCount(), 4);
  EXPECT_EQ(log[0].cullingMask, 0xFF);  // layer 4 kept
  // The pitch is negated here, not dropped: 20 becomes -20, reported as 340.
  EXPECT_NEAR(log[0].eulerAngles.x, 340, 1e-3);
  SceneObject* rc = Engine::Find("MirrorCamera");
  ASSERT_NE(rc, nullptr);
  // The reflection camera hangs under camera a, although b did the drawing. Destroying the mirror
  // therefore does not remove it as a child; the mirror has to do so itself.
  EXPECT_EQ(rc->transform().parent(), &s.a->transform());
  EXPECT_EQ(s.first->GetTexture("_Ref"), m->reflectionTexture());
  EXPECT_TRUE(s.first->IsKeywordEnabled("PLANE_REFLECTION"));
  EXPECT_FALSE(s.second->IsKeywordEnabled("PLANE_REFLECTION"));

  Engine::DestroyImmediate(s.mirror);
  EXPECT_EQ(RenderTexture::outstanding(), 0);
  EXPECT_EQ(s.first->GetTexture("_Ref"), nullptr);
  EXPECT_FALSE(s.first->IsKeywordEnabled("PLANE_REFLECTION"));
  // The reflection camera is looked up only after a frame, which leaves room for a deferred
  // destroy.
  Engine::StepFrames(1);
  EXPECT_EQ(Engine::Find("camA/MirrorCamera"), nullptr);
}

}  // namespace
