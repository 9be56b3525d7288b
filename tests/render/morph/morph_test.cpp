// Baked vertex animation: frame maths, start offsets and clip changes, shared frames and the
// mesh pool, bake output against the clip's own pose, inactive characters and the lifecycle.
#include <gtest/gtest.h>

#include "platform/assets/animation.h"
#include "platform/assets/renderer.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"
#include "render/morph/morph_animation.h"
#include "render/morph/morph_engine.h"

namespace Core {
namespace {

using namespace platform;

constexpr float kFrame = 1.0f / 30;

class MorphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::Reset();
    Engine::Reset();
    mesh = Mesh::Create("crowd");
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    mesh->SetNormals({{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}});
    mesh->SetUV(0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    mesh->SetColors(std::vector<Color>(4, Color{1, 0, 0, 1}));
    mesh->SetSubMeshCount(1);
    mesh->SetTriangles({0, 1, 2, 0, 2, 3}, 0);
    BoneWeight w;
    w.weight0 = 1;
    mesh->SetBoneWeights(std::vector<BoneWeight>(4, w));
    mesh->SetBindposes({Matrix4x4::identity()});
    material = std::make_shared<Material>("m", "s", nullptr, nlohmann::json::object());
  }
  void TearDown() override { Engine::Reset(); }

  // A looping (or play-once) clip that moves the arm bone along x by one unit per second.
  static std::shared_ptr<AnimationClip> Walk(const char* name, float length, WrapMode wrap = WrapMode::Loop) {
    auto c = AnimationClip::Create(name, length, 30, wrap);
    c->SetCurve("Bip/arm", "localPosition.x", AnimationCurve::Linear(0, 0, length, length));
    return c;
  }

  struct Hero {
    SceneObject* root;
    SkinnedMeshRenderer* smr;
    Animation* anim;
    MorphAnimation* morph;
    MeshFilter* mf() const { return morph->meshFilter(); }
  };

  Hero MakeHero(const std::shared_ptr<AnimationClip>& clip, float startTime = 0.5f * kFrame) {
    Hero h;
    h.root = SceneObject::Create("hero");
    h.root->transform().SetLocalScale({2, 2, 2});
    h.anim = h.root->AddComponent<Animation>();
    h.anim->SetClip(clip);
    SceneObject* bip = SceneObject::Create("Bip");
    bip->SetParent(h.root, false);
    SceneObject* arm = SceneObject::Create("arm");
    arm->SetParent(bip, false);
    SceneObject* body = SceneObject::Create("body");
    body->SetParent(h.root, false);
    h.smr = body->AddComponent<SkinnedMeshRenderer>();
    h.smr->sharedMesh = mesh;
    h.smr->SetBones({&arm->transform()});
    h.smr->SetRootBone(&bip->transform());
    h.smr->SetSharedMaterials({material});
    h.morph = h.root->AddComponent<MorphAnimation>();
    h.morph->StartTime = startTime;  // the middle of frame 0, clear of float rounding
    return h;
  }

  MorphBehaviour* Behaviour() const {
    MorphEngine* e = MorphEngine::Instance();
    return e ? e->behaviours.begin()->second.Get() : nullptr;
  }

  int Bakes(const std::vector<Hero>& heroes) const {
    int n = 0;
    for (const Hero& h : heroes) n += h.smr->bakeCount();
    return n;
  }

  std::shared_ptr<Mesh> mesh;
  std::shared_ptr<Material> material;
};

TEST_F(MorphTest, FrameMathsAndClipsWithoutFrames) {
  MorphAnimationClip::MeshStack pool;
  std::string error;
  auto loop = MorphAnimationClip::Create(*Walk("loop", 1), mesh, &pool, error);
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->frameRate, 1.0f / 30);
  EXPECT_EQ(loop->totulFrames, 30);
  EXPECT_FALSE(loop->IsOnce);
  const struct {
    float time;
    int frame, slot;
  } loops[] = {{0, 0, 0}, {0.99f, 29, 29}, {1.51f, 45, 15}, {-0.01f, -1, 29}, {-1.01f, -31, 29}};
  for (const auto& c : loops) {
    EXPECT_EQ(loop->TimeToFrame(c.time), c.frame) << c.time;
    EXPECT_EQ(loop->Reduce(loop->TimeToFrame(c.time)), c.slot) << c.time;
  }
  auto once = MorphAnimationClip::Create(*Walk("once", 1, WrapMode::Once), mesh, &pool, error);
  ASSERT_TRUE(once && once->IsOnce);
  for (auto [t, f] : {std::pair{0.99f, 29}, {1.0f, 29}, {7.0f, 29}, {-3.0f, 0}})
    EXPECT_EQ(once->TimeToFrame(t), f) << t;

  const struct {
    float length, fps;
  } bad[] = {{0, 30}, {1, 0}, {std::nanf(""), 30}, {1, -30}, {1, std::numeric_limits<float>::infinity()}, {2000, 30}};
  for (const auto& b : bad) {
    auto c = AnimationClip::Create("bad", b.length, b.fps);
    EXPECT_FALSE(MorphAnimationClip::Create(*c, mesh, &pool, error)) << b.length << "/" << b.fps;
  }
  auto most = AnimationClip::Create("most", 32767.0f / 30, 30);
  auto made = MorphAnimationClip::Create(*most, mesh, &pool, error);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->totulFrames, 32767);

  // A character on a clip without frames shows its mesh unanimated; the clip is logged once.
  LogCapture log;
  Hero h = MakeHero(AnimationClip::Create("empty", 0, 30));
  Engine::StepFrames(3, kFrame);
  EXPECT_EQ(h.morph->clip(), nullptr);
  EXPECT_EQ(h.mf()->sharedMesh, mesh);
  EXPECT_EQ(log.Count(LogType::Error, "has no frames"), 1u);
}

TEST_F(MorphTest, BakedFramesAreTheClipsPoseSkinnedAtScaleOneAndCleaned) {
  Hero h = MakeHero(Walk("walk", 1));
  const auto check = [&](int slot) {
    const Mesh& shown = *h.mf()->sharedMesh;
    ASSERT_NE(&shown, mesh.get());
    for (int v = 0; v < 4; ++v) {
      const Vector3 expect = mesh->vertices()[v] + Vector3{kFrame * slot, 0, 0};
      EXPECT_NEAR(shown.vertices()[v].x, expect.x, 1e-5f) << "slot " << slot;
      EXPECT_NEAR(shown.vertices()[v].y, expect.y, 1e-5f);
    }
    EXPECT_EQ(shown.normals(), mesh->normals());
    EXPECT_EQ(shown.uv(0), mesh->uv(0));
    EXPECT_TRUE(shown.boneWeights().empty() && shown.bindposes().empty() && shown.colors().empty());
    EXPECT_EQ(h.root->transform().localScale(), Vector3(2, 2, 2));
  };
  Engine::Step(kFrame);  // clip picked up: frame 0
  EXPECT_EQ(h.morph->nextFrame(), 0);
  check(0);
  Engine::Step(7 * kFrame);
  EXPECT_EQ(h.morph->nextFrame(), 7);
  check(7);
  Engine::Step(30 * kFrame);  // the second loop samples the slot's own time
  EXPECT_EQ(h.morph->nextFrame(), 37);
  check(7);
  EXPECT_EQ(h.smr->bakeCount(), 2);  // slot 7 was known
}

TEST_F(MorphTest, StartTimeJumpsOnceAndAClipChangeMovesTheCount) {
  auto walk = Walk("walk", 2), run = Walk("run", 2);
  Hero h = MakeHero(walk, 0);
  Engine::Step(kFrame);
  EXPECT_EQ(h.morph->time(), 0);
  h.morph->StartTime = 0.5f;
  Engine::Step(0.1f);
  EXPECT_FLOAT_EQ(h.morph->time(), 0.6f);
  EXPECT_EQ(h.morph->StartTime, 0);
  Engine::Step(0.1f);
  EXPECT_FLOAT_EQ(h.morph->time(), 0.7f);
  h.morph->Speed = 2;
  Engine::Step(0.1f);
  EXPECT_FLOAT_EQ(h.morph->time(), 0.9f);

  MorphAnimationClip* walkRecord = h.morph->clip();
  EXPECT_EQ(walkRecord->RefCount, 1);
  h.anim->SetClip(run);
  h.morph->StartTime = 0.25f;
  Engine::Step(0.1f);
  EXPECT_FLOAT_EQ(h.morph->time(), 0.25f);
  EXPECT_EQ(walkRecord->RefCount, 0);
  EXPECT_EQ(h.morph->clip()->RefCount, 1);
  EXPECT_EQ(h.morph->clip()->NameHash, run->GetInstanceID());
  EXPECT_EQ(Behaviour()->clips.size(), 2u);
}

TEST_F(MorphTest, SharedFramesOnePoolLastInFirstOutAndOneBakePerFrame) {
  auto walk = Walk("walk", 1);
  std::vector<Hero> heroes = {MakeHero(walk), MakeHero(walk)};
  Engine::Step(kFrame);
  EXPECT_EQ(heroes[0].mf()->sharedMesh, heroes[1].mf()->sharedMesh);  // one mesh for frame 0
  EXPECT_EQ(Bakes(heroes), 1);
  const auto frame0 = heroes[0].mf()->sharedMesh;
  MorphBehaviour* b = Behaviour();

  Engine::Step(kFrame);  // both on frame 1: frame 0's mesh is pooled, then reused for frame 1
  EXPECT_EQ(heroes[0].mf()->sharedMesh, frame0);
  EXPECT_EQ(heroes[0].morph->nextFrame(), 1);
  EXPECT_EQ(Bakes(heroes), 2);
  EXPECT_TRUE(b->recycles.empty());

  // A third character starting on frame 0: its positions are known, the pool is empty, so a new
  // mesh takes the source's uv, triangles, normals and bounds.
  Hero late = MakeHero(walk);
  heroes.push_back(late);
  Engine::Step(kFrame);
  const auto fresh = late.mf()->sharedMesh;
  EXPECT_NE(fresh, frame0);
  EXPECT_EQ(fresh->GetTriangles(0), mesh->GetTriangles(0));
  EXPECT_EQ(fresh->uv(0), mesh->uv(0));
  EXPECT_EQ(fresh->normals(), mesh->normals());
  EXPECT_EQ(Bakes(heroes), 3);  // frame 2 only

  // Frame 1's mesh went back and came out again for frame 2; all jump ahead now: the meshes of
  // frames 0 and 2 are pooled (in slot order) and taken again at once, last pushed first.
  const auto onTwo = heroes[0].mf()->sharedMesh;
  for (Hero& h : heroes) h.morph->StartTime = 10 * kFrame;
  Engine::Step(kFrame);
  EXPECT_EQ(heroes[0].morph->nextFrame(), 13);
  EXPECT_EQ(late.morph->nextFrame(), 11);
  EXPECT_EQ(heroes[0].mf()->sharedMesh, onTwo);  // slot 2 was pushed after slot 0
  EXPECT_EQ(late.mf()->sharedMesh, fresh);
  EXPECT_TRUE(b->recycles.empty());
  EXPECT_EQ(Bakes(heroes), 5);

  // The late one hidden: frame 11's mesh is pooled before frame 13's, and frame 14 takes 13's.
  late.morph->displayObject()->SetActive(false);
  Engine::Step(kFrame);
  EXPECT_EQ(heroes[0].mf()->sharedMesh, onTwo);
  ASSERT_EQ(b->recycles.size(), 1u);
  EXPECT_EQ(b->recycles.back(), fresh);
}

TEST_F(MorphTest, AnInactiveDisplayObjectIsNeitherAdvancedNorDrawnAndRedrawsWhenBack) {
  auto walk = Walk("walk", 1);
  Hero a = MakeHero(walk), b = MakeHero(walk);
  Engine::Step(kFrame);
  a.morph->displayObject()->SetActive(false);
  const float t = a.morph->time();
  const auto shown = a.mf()->sharedMesh;
  Engine::StepFrames(3, kFrame);
  EXPECT_EQ(a.morph->time(), t);
  EXPECT_EQ(a.mf()->sharedMesh, shown);  // untouched, though its slot was pooled and reused
  EXPECT_EQ(b.morph->nextFrame(), 3);
  a.morph->displayObject()->SetActive(true);
  Engine::Step(kFrame);
  const MorphAnimationClip* clip = a.morph->clip();
  EXPECT_EQ(a.mf()->sharedMesh, clip->meshs[clip->Reduce(a.morph->nextFrame())]);
  EXPECT_NEAR(a.mf()->sharedMesh->vertices()[0].x, kFrame * a.morph->nextFrame(), 1e-5f);
}

TEST_F(MorphTest, OneFramePlayOnceClipDrawsAndReenablingRedraws) {
  Hero h = MakeHero(Walk("blink", kFrame, WrapMode::Once));
  Engine::Step(kFrame);
  EXPECT_EQ(h.morph->clip()->totulFrames, 1);
  EXPECT_NE(h.mf()->sharedMesh, mesh);  // frame 0 was drawn
  h.morph->SetEnabled(false);
  h.morph->SetEnabled(true);
  EXPECT_EQ(h.morph->nowFrame(), -1);
  EXPECT_EQ(h.morph->time(), 0);
}

TEST_F(MorphTest, SetUpRetainReleaseAndDestruction) {
  Hero h = MakeHero(Walk("walk", 1));
  EXPECT_FALSE(h.smr->rootBone()->gameObject().activeSelf());
  EXPECT_FALSE(h.smr->enabled());
  EXPECT_FALSE(h.anim->enabled());
  EXPECT_EQ(h.anim->cullingType, AnimationCullingType::BasedOnRenderers);
  SceneObject* display = h.morph->displayObject();
  EXPECT_EQ(display->parent(), &h.smr->gameObject());
  EXPECT_EQ(display->GetComponent<MeshRenderer>()->sharedMaterials(), h.smr->sharedMaterials());
  ASSERT_NE(MorphEngine::Instance(), nullptr);
  EXPECT_NE(Engine::Find("MorphEngine"), nullptr);

  MorphEngine::Retain();
  MorphEngine::Retain();
  MorphEngine::Release();
  Engine::Step(kFrame);
  ASSERT_NE(MorphEngine::Instance(), nullptr);
  // Destroying the engine destroys the behaviour, its characters' components and its pool.
  Engine::StepFrames(3, kFrame);
  std::vector<std::shared_ptr<Mesh>> held = Behaviour()->recycles;
  for (const auto& m : Behaviour()->clips.front()->meshs)
    if (m) held.push_back(m);
  ASSERT_FALSE(held.empty());
  MorphEngine::Release();
  Engine::Step(kFrame);
  EXPECT_EQ(MorphEngine::Instance(), nullptr);
  EXPECT_EQ(h.root->GetComponent<MorphAnimation>(), nullptr);
  EXPECT_FALSE(display->activeSelf());
  for (const auto& m : held) EXPECT_TRUE(m->destroyed());

  // A release without any retain destroys a new instance too.
  MorphEngine::CreateInstance();
  ASSERT_NE(MorphEngine::Instance(), nullptr);
  MorphEngine::Release();
  Engine::Step(kFrame);
  EXPECT_EQ(MorphEngine::Instance(), nullptr);
  MorphEngine::Release();  // none: nothing
}

}  // namespace
}  // namespace Core
