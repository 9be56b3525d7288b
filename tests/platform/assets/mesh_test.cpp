// Meshes as checked CPU data, renderers, CPU skinning (BakeMesh) and keyframe clips.
#include <gtest/gtest.h>

#include <random>

#include "platform/assets/animation.h"
#include "platform/assets/animation_clip.h"
#include "platform/assets/mesh.h"
#include "platform/assets/renderer.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"

namespace platform {
namespace {

// Drives meshes, renderers, skinned rigs and clips through live scene objects and compares the
// results with values worked out in the tests. Quad supplies the small valid mesh that the setter,
// bounds and refusal tests start from, while MakeRig builds the random skinned bodies for the two
// BakeMesh tests. Refused setters and bakes run under a LogCapture, and several tests also count
// the errors logged. The engine is global state, so the fixture resets it on both sides of a test,
// and the raw object pointers used here are meant to last for one test only.
class MeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::Reset();
    Engine::Reset();
  }
  void TearDown() override { Engine::Reset(); }
};

// The order of the calls matters: SetTriangles checks its indices against the vertex count and its
// submesh against the submesh count, so both must be set first. The two triangles share the
// diagonal from corner 0 to corner 2.
std::shared_ptr<Mesh> Quad() {
  auto m = Mesh::Create("quad");
  m->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  m->SetSubMeshCount(1);
  m->SetTriangles({0, 1, 2, 0, 2, 3}, 0);
  return m;
}

// An eps of 0 asks for exact equality on each axis. The checks are not fatal, so a miss on x still
// lets y and z report.
void ExpectNear(const Vector3& a, const Vector3& b, float eps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(MeshTest, SettersRefuseWhatBreaksTheInvariantsAndChangeNothing) {
  auto m = Quad();
  const float nan = std::nanf("");
  // The cases all run against the same quad, so a setter that changed something before refusing
  // would also upset the cases after it.
  struct Case {
    const char* what;
    std::function<bool(Mesh&)> set;
  } cases[] = {
      {"normals of the wrong size", [](Mesh& x) { return x.SetNormals({{0, 0, 1}}); }},
      {"uv of the wrong size", [](Mesh& x) { return x.SetUV(1, {{0, 0}}); }},
      {"uv channel 4", [](Mesh& x) { return x.SetUV(4, {}); }},
      {"index past the vertex count", [](Mesh& x) { return x.SetTriangles({0, 1, 4}, 0); }},
      {"negative index", [](Mesh& x) { return x.SetTriangles({0, 1, -1}, 0); }},
      {"half a triangle", [](Mesh& x) { return x.SetTriangles({0, 1}, 0); }},
      {"submesh out of range", [](Mesh& x) { return x.SetTriangles({0, 1, 2}, 1); }},
      {"fewer vertices than indexed", [](Mesh& x) { return x.SetVertices({{0, 0, 0}}); }},
      {"NaN position", [nan](Mesh& x) { return x.SetVertices({{nan, 0, 0}, {}, {}, {}}); }},
      {"negative bone index",
       [](Mesh& x) {
         // Only slot 2 is negative, so checking the first slot alone would not catch it.
         BoneWeight w;
         w.boneIndex2 = -1;
         return x.SetBoneWeights({w, w, w, w});
       }},
      {"weights of the wrong size", [](Mesh& x) { return x.SetBoneWeights({BoneWeight{}}); }},
      {"NaN bind pose",
       [nan](Mesh& x) {
         // One NaN among otherwise finite elements is enough for the pose to be refused.
         Matrix4x4 b = Matrix4x4::identity();
         b.m[3] = nan;
         return x.SetBindposes({b});
       }},
  };
  for (const Case& c : cases) {
    // A new capture per case ties the count to one call: exactly one error for each refusal.
    LogCapture log;
    EXPECT_FALSE(c.set(*m)) << c.what;
    EXPECT_EQ(log.Count(LogType::Error), 1u) << c.what;
    EXPECT_EQ(m->vertexCount(), 4) << c.what;
    EXPECT_EQ(m->GetTriangles(0), (std::vector<int>{0, 1, 2, 0, 2, 3})) << c.what;
    EXPECT_TRUE(m->normals().empty() && m->uv(1).empty() && m->boneWeights().empty()) << c.what;
  }
  // A shared read is a snapshot: later sets replace the arrays, never change them.
  const auto snapshot = m->sharedVertices();
  ASSERT_EQ(snapshot->size(), 4u);
  // A new vertex count drops the other streams; the same count keeps them.
  ASSERT_TRUE(m->SetNormals(std::vector<Vector3>(4, {0, 0, 1})));
  ASSERT_TRUE(m->SetVertices({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}));
  EXPECT_EQ(m->normals().size(), 4u);
  // Five vertices are accepted because the triangles still use only 0 to 3. Four normals would no
  // longer match, so they go.
  ASSERT_TRUE(m->SetVertices({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {5, 5, 5}}));
  EXPECT_TRUE(m->normals().empty());
  EXPECT_EQ(snapshot->size(), 4u);
  EXPECT_EQ((*snapshot)[1], Vector3(1, 0, 0));
  // The box was taken from the unit square when Quad set its triangles, so it still ends at 1
  // although vertices now reach 5.
  ExpectNear(m->bounds().max(), {1, 1, 0}, 0);  // bounds follow SetTriangles/RecalculateBounds only
  m->RecalculateBounds();
  ExpectNear(m->bounds().max(), {5, 5, 5}, 0);
}

TEST_F(MeshTest, IndexFormatLimitsSixteenBitIndicesAndUploadMakesTheMeshUnreadable) {
  auto m = Mesh::Create("big");
  // With 70000 vertices, index 65536 is a real vertex, so only the index format can be the reason
  // for refusing it: 16 bits end at 65535.
  ASSERT_TRUE(m->SetVertices(std::vector<Vector3>(70000)));
  m->SetSubMeshCount(1);
  {
    LogCapture log;
    EXPECT_FALSE(m->SetTriangles({0, 1, 65536}, 0));
  }
  ASSERT_TRUE(m->SetIndexFormat(IndexFormat::UInt32));
  ASSERT_TRUE(m->SetTriangles({0, 1, 65536}, 0));
  {
    LogCapture log;
    // Going back to 16 bits would lose index 65536, which a triangle now uses, so the format has
    // to stay as it is.
    EXPECT_FALSE(m->SetIndexFormat(IndexFormat::UInt16));
  }
  EXPECT_EQ(m->indexFormat(), IndexFormat::UInt32);

  auto q = Quad();
  // Taken as a baseline so that the check sees just the one read made by vertices().
  const int before = q->readCount();
  EXPECT_EQ(q->vertices().size(), 4u);
  EXPECT_EQ(q->readCount(), before + 1);
  q->UploadMeshData(false);
  EXPECT_TRUE(q->isReadable());
  // Passing true gives up the readable data, while false above kept it. Both calls count as
  // uploads.
  q->UploadMeshData(true);
  EXPECT_FALSE(q->isReadable());
  EXPECT_EQ(q->uploadCount(), 2);
  LogCapture log;
  EXPECT_TRUE(q->vertices().empty());
  EXPECT_TRUE(q->GetTriangles(0).empty());
  EXPECT_FALSE(q->SetVertices({}));
  EXPECT_EQ(q->vertexCount(), 4);  // still drawn
  // One error each for vertices(), GetTriangles and SetVertices. vertexCount() still answers
  // without logging.
  EXPECT_EQ(log.Count(LogType::Error), 3u);
}

// A rig of random bones under a randomly placed renderer, bound at a random rest pose.
struct Rig {
  SkinnedMeshRenderer* smr = nullptr;
  // The position in this list is the bone's number: bone indices in the weights and the order of
  // the bind poses both refer to it.
  std::vector<Transform*> bones;
  std::vector<Vector3> rest;  // world positions of the vertices at bind time
};

// Places a character with a body and bones below it, then binds a random mesh to the bones where
// they stand. boneCount must be above zero, since bone indices are drawn modulo it. All numbers
// come from the caller's generator, so adding or moving a draw changes every rig built after it.
Rig MakeRig(std::mt19937& gen, int boneCount, int vertexCount) {
  std::uniform_real_distribution<float> u(-1, 1), w01(0, 1), ang(0, 360);
  Rig rig;
  SceneObject* character = SceneObject::Create("character");
  character->transform().SetPosition({u(gen) * 5, u(gen) * 5, u(gen) * 5});
  character->transform().SetRotation(Quaternion::Euler(ang(gen), ang(gen), ang(gen)));
  SceneObject* body = SceneObject::Create("body");
  body->SetParent(character, false);
  body->transform().SetLocalPosition({u(gen), u(gen), u(gen)});
  // The scale makes the body's space differ from world space in size too, so a bake that ignored
  // it would miss.
  body->transform().SetLocalScale({1.5f, 1.5f, 1.5f});
  SceneObject* parent = character;
  for (int b = 0; b < boneCount; ++b) {
    SceneObject* bone = SceneObject::Create("bone" + std::to_string(b));
    // Odd bones hang from the bone before them and even ones from the character. With six bones, 1
    // follows 0, 3 follows 2 and 5 follows 4, so moving a parent also moves its child.
    bone->SetParent(b % 2 ? parent : character, false);
    bone->transform().SetLocalPosition({u(gen), u(gen), u(gen)});
    bone->transform().SetLocalRotation(Quaternion::Euler(ang(gen), ang(gen), ang(gen)));
    rig.bones.push_back(&bone->transform());
    parent = bone;
  }
  auto mesh = Mesh::Create("skin");
  std::vector<Vector3> v, n;
  std::vector<BoneWeight> weights;
  for (int i = 0; i < vertexCount; ++i) {
    v.push_back({u(gen), u(gen), u(gen)});
    n.push_back(Vector3{u(gen), u(gen), u(gen)}.normalized());
    BoneWeight bw;
    float sum = 0, ws[4];
    for (float& x : ws) sum += (x = w01(gen));
    bw.weight0 = ws[0] / sum;
    bw.weight1 = ws[1] / sum;
    bw.weight2 = ws[2] / sum;
    // The last weight is the remainder, which keeps the sum at 1 up to rounding. Draws of 0.2,
    // 0.4, 0.6 and 0.8 add up to 2 and give 0.1, 0.2, 0.3 and 0.4.
    bw.weight3 = 1 - bw.weight0 - bw.weight1 - bw.weight2;
    // Several slots may draw the same bone; their shares then simply add up.
    for (int s = 0; s < 4; ++s) bw.SetBoneIndex(s, static_cast<int>(gen() % boneCount));
    weights.push_back(bw);
  }
  // Vertices go first because normals and weights are refused unless their size matches the vertex
  // count.
  mesh->SetVertices(v);
  mesh->SetNormals(n);
  mesh->SetBoneWeights(weights);
  std::vector<Matrix4x4> poses;
  const Matrix4x4 bodyToWorld = body->transform().localToWorldMatrix();
  // A bind pose takes a vertex from body space to world and on into the bone's space. It is only
  // right while the bones still stand at rest, so it is worked out before anyone moves them.
  for (Transform* t : rig.bones) poses.push_back(t->worldToLocalMatrix() * bodyToWorld);
  mesh->SetBindposes(poses);
  for (const Vector3& p : v) rig.rest.push_back(body->transform().TransformPoint(p));
  rig.smr = body->AddComponent<SkinnedMeshRenderer>();
  rig.smr->sharedMesh = mesh;
  rig.smr->SetBones(rig.bones);
  return rig;
}

TEST_F(MeshTest, BakeMeshIsTheWeightedSumOfRigidBoneMotionsOverRandomPoses) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-1, 1), ang(0, 360);
  for (int round = 0; round < 10; ++round) {
    Rig rig = MakeRig(gen, 6, 40);
    const Mesh& src = *rig.smr->sharedMesh;
    // Where each vertex sits in each bone's space at bind time.
    std::vector<std::vector<Vector3>> inBone(rig.bones.size());
    // Must be recorded before the bones move, since it uses their current transforms. inBone[b][i]
    // is vertex i as bone b sees it.
    for (std::size_t b = 0; b < rig.bones.size(); ++b)
      for (const Vector3& p : rig.rest) inBone[b].push_back(rig.bones[b]->InverseTransformPoint(p));

    auto out = Mesh::Create();
    ASSERT_TRUE(rig.smr->BakeMesh(*out));  // at the rest pose: the mesh as modelled
    // No bone has moved, so each one puts the vertex back where it was and the weights, adding up
    // to 1, return it unchanged.
    for (int i = 0; i < src.vertexCount(); ++i) ExpectNear(out->vertices()[i], src.vertices()[i], 1e-3f);

    for (Transform* t : rig.bones) {
      t->SetLocalRotation(Quaternion::Euler(ang(gen), ang(gen), ang(gen)));
      t->SetLocalPosition(t->localPosition() + Vector3{u(gen), u(gen), u(gen)});
    }
    ASSERT_TRUE(rig.smr->BakeMesh(*out));
    const Transform& body = rig.smr->transform();
    for (int i = 0; i < src.vertexCount(); ++i) {
      const BoneWeight& w = src.boneWeights()[i];
      // The expected point is built without bind matrices: each bone carries its recorded copy of
      // the vertex along, and the copies are blended in world space. Weights 0.25 and 0.75 on
      // copies at x = 0 and x = 4 give x = 3.
      Vector3 world;
      for (int s = 0; s < 4; ++s)
        world += rig.bones[w.boneIndex(s)]->TransformPoint(inBone[w.boneIndex(s)][i]) * w.weight(s);
      // Baked vertices are in the renderer's local space, so the world point is brought back
      // through the body, scale included.
      ExpectNear(out->vertices()[i], body.InverseTransformPoint(world), 2e-3f);
      // Blending directions that differ shortens them, so the bake has to bring normals back to
      // unit length.
      EXPECT_NEAR(out->normals()[i].magnitude(), 1, 1e-4f);
    }
    EXPECT_TRUE(out->boneWeights().empty() && out->bindposes().empty());  // a static snapshot
  }
}

TEST_F(MeshTest, BakeMeshRefusesBrokenRigsAndLeavesTheTargetAlone) {
  std::mt19937 gen(8);
  struct Case {
    const char* what;
    std::function<void(Rig&)> breakIt;
  } cases[] = {
      {"bone index past the bones", [](Rig& r) { r.smr->SetBones({r.bones[0], r.bones[1]}); }},
      {"bind poses short",
       [](Rig& r) {
         auto p = r.smr->sharedMesh->bindposes();
         p.pop_back();
         r.smr->sharedMesh->SetBindposes(p);
       }},
      {"destroyed bone", [](Rig& r) { Engine::DestroyImmediate(&r.bones[3]->gameObject()); }},
      {"non-finite bone",
       [](Rig& r) { r.bones[2]->SetLocalPosition({std::numeric_limits<float>::infinity(), 0, 0}); }},
      {"no mesh", [](Rig& r) { r.smr->sharedMesh = nullptr; }},
  };
  for (const Case& c : cases) {
    // Thirty vertices give 120 random bone indices, so once a case cuts the list to two bones,
    // some are all but certain to point past its end.
    Rig rig = MakeRig(gen, 4, 30);
    // The target starts with 4 vertices and the skin has 30, so a bake that wrote anything would
    // show in the count.
    auto out = Quad();
    c.breakIt(rig);
    // Capturing starts after the rig is broken, so only errors from BakeMesh are counted.
    LogCapture log;
    EXPECT_FALSE(rig.smr->BakeMesh(*out)) << c.what;
    EXPECT_EQ(log.Count(LogType::Error), 1u) << c.what;
    EXPECT_EQ(out->vertexCount(), 4) << c.what;
    EXPECT_EQ(rig.smr->bakeCount(), 0) << c.what;
  }
}

TEST_F(MeshTest, RendererBoundsAndMaterialSlots) {
  SceneObject* o = SceneObject::Create("o");
  o->transform().SetPosition({10, 0, 0});
  o->transform().SetLocalScale({2, 2, 2});
  o->AddComponent<MeshFilter>()->sharedMesh = Quad();
  auto* r = o->AddComponent<MeshRenderer>();
  ExpectNear(r->bounds().min(), {10, 0, 0}, 1e-6f);
  // World bounds are the mesh box scaled and then moved: the corner (1, 1, 0) becomes (2, 2, 0)
  // and, with the position added, (12, 2, 0).
  ExpectNear(r->bounds().max(), {12, 2, 0}, 1e-6f);
  EXPECT_EQ(r->sharedMaterial(), nullptr);
  auto mat = std::make_shared<Material>("m", "s", nullptr, nlohmann::json::object());
  r->SetSharedMaterial(mat);
  // Three slots are kept for a mesh with one submesh, and the empty middle slot still counts.
  r->SetSharedMaterials({mat, nullptr, mat});
  EXPECT_EQ(r->sharedMaterials().size(), 3u);
  EXPECT_EQ(r->sharedMaterial(), mat);
}

TEST_F(MeshTest, CurvesInterpolateHoldAndSampleOntoThePath) {
  // A line from value 1 at time 0 to value 5 at time 2 rises by 2 per unit, so time 1 gives 3.
  // Outside the keys the nearest end value holds.
  const AnimationCurve line = AnimationCurve::Linear(0, 1, 2, 5);
  EXPECT_FLOAT_EQ(line.Evaluate(1), 3);
  EXPECT_FLOAT_EQ(line.Evaluate(-1), 1);
  EXPECT_FLOAT_EQ(line.Evaluate(9), 5);
  // Zero slopes at the keys make each half follow 3t² - 2t³, which at t = 0.5 is 0.75 - 0.25 =
  // 0.5.
  const AnimationCurve bump({{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 0}});
  EXPECT_FLOAT_EQ(bump.Evaluate(1), 1);
  EXPECT_FLOAT_EQ(bump.Evaluate(0.5f), 0.5f);  // smoothstep midpoint
  // Key times must increase, so two keys at time 1 make the curve invalid.
  EXPECT_FALSE(AnimationCurve({{1, 0, 0, 0}, {1, 1, 0, 0}}).IsValid());

  SceneObject* root = SceneObject::Create("root");
  SceneObject* arm = SceneObject::Create("arm");
  arm->SetParent(root, false);
  SceneObject* hand = SceneObject::Create("hand");
  hand->SetParent(arm, false);
  auto clip = AnimationClip::Create("wave", 2, 30, WrapMode::Loop);
  ASSERT_TRUE(clip->SetCurve("arm/hand", "localPosition.y", line));
  const Quaternion q = Quaternion::Euler(0, 90, 0);
  ASSERT_TRUE(clip->SetCurve("arm", "localRotation.y", AnimationCurve::Linear(0, 0, 2, q.y)));
  ASSERT_TRUE(clip->SetCurve("arm", "localRotation.w", AnimationCurve::Linear(0, 1, 2, q.w)));
  // Paths are looked up below the sampled root, not when the curve is set. A path with no object
  // is therefore accepted here, and sampling passes over it.
  ASSERT_TRUE(clip->SetCurve("missing", "localScale.x", line));
  {
    LogCapture log;
    EXPECT_FALSE(clip->SetCurve("arm", "localPosition.q", line));
    EXPECT_FALSE(clip->SetCurve("arm", "localScale.x", AnimationCurve({{1, 0, 0, 0}, {0, 1, 0, 0}})));
    EXPECT_EQ(log.Count(LogType::Error), 2u);
  }
  clip->SampleAnimation(*root, 2);
  EXPECT_FLOAT_EQ(hand->transform().localPosition().y, 5);
  EXPECT_LT(Quaternion::Angle(arm->transform().localRotation(), q), 0.01f);
  clip->SampleAnimation(*root, 1);
  // Halfway, the curves give y about 0.354 and w about 0.854, a length of about 0.924. That
  // normalizing changes nothing shows that sampling has already brought the rotation to unit
  // length.
  EXPECT_NEAR(arm->transform().localRotation().normalized().w, arm->transform().localRotation().w, 1e-6f);
  EXPECT_EQ(clip->sampleCount(), 2);

  auto* anim = root->AddComponent<Animation>();
  EXPECT_EQ(anim->clipObject(), nullptr);
  anim->SetClip(clip);
  EXPECT_EQ(anim->clipObject(), clip);
  EXPECT_EQ(anim->GetClipCount(), 1);
  EXPECT_EQ(anim->ClipLength("wave"), 2.0f);
}

}  // namespace
}  // namespace platform
