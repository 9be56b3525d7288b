// The mesh combiner: static placement, winding, index width, materials and submeshes, streams,
// the bone merge of skinned meshes (checked by skinning), refusals and the lifecycle.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/assets/renderer.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"
#include "render/geometry/mesh_backer.h"

namespace Core {
namespace {

using namespace platform;

// Clears the log and the engine before each test. The editor flag is static and some tests switch
// it on, so it is put back on both sides. The builders are public because free functions and
// lambdas outside the fixture call them too.
class MeshBackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::Reset();
    Engine::Reset();
    Logger::isEditor = false;
  }
  void TearDown() override {
    Logger::isEditor = false;
    Engine::Reset();
  }


 public:
  // Each call makes a separate object, even for a repeated name. A test that wants sources to
  // share a material must pass the same pointer.
  static std::shared_ptr<Material> NewMaterial(const char* name) {
    return std::make_shared<Material>(name, "s", nullptr, nlohmann::json::object());
  }

  // A mesh of `n` vertices (a fan of triangles) with normals, tangents, uv and colours.
  static std::shared_ptr<Mesh> FanMesh(int n, int submeshes = 1, unsigned seed = 1) {
    // The generator is local, so the same size and seed give the same mesh whatever else a test
    // has drawn.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    auto m = Mesh::Create("fan" + std::to_string(n));
    std::vector<Vector3> v, nor;
    std::vector<Vector4> tan;
    std::vector<Vector2> uv;
    std::vector<Color> col;
    for (int i = 0; i < n; ++i) {
      v.push_back({u(gen), u(gen), u(gen)});
      nor.push_back(Vector3{u(gen), u(gen), u(gen)}.normalized());
      // The handedness in w alternates between -1 and 1, so a test can see whether it survives the
      // transform.
      tan.push_back({u(gen), u(gen), u(gen), i % 2 ? 1.0f : -1.0f});
      uv.push_back({u(gen), u(gen)});
      col.push_back({u(gen), u(gen), u(gen), 1});
    }
    // With 65535 vertices the highest index is 65534, which still fits 16 bits; one vertex more
    // switches the source to 32 bits.
    m->SetIndexFormat(n > 65535 ? IndexFormat::UInt32 : IndexFormat::UInt16);
    m->SetVertices(v);
    m->SetNormals(nor);
    m->SetTangents(tan);
    m->SetUV(0, uv);
    m->SetColors(col);
    m->SetSubMeshCount(submeshes);
    for (int s = 0; s < submeshes; ++s) {
      std::vector<int> t;
      // Deals the fan's n - 2 triangles out in turn. For n = 6 and two submeshes, the first gets
      // (0,1,2) and (0,3,4), the second (0,2,3) and (0,4,5).
      for (int i = 1 + s; i + 1 < n; i += submeshes) t.insert(t.end(), {0, i, i + 1});
      m->SetTriangles(t, s);
    }
    return m;
  }

  // Builds a scene object with a filter and a renderer. The mesh and the entries of the material
  // list may be null, which the tests of missing materials and refused sources use.
  static MeshRenderer* StaticObject(const char* name, std::shared_ptr<Mesh> mesh,
                                    std::vector<std::shared_ptr<Material>> mats) {
    SceneObject* o = SceneObject::Create(name);
    o->AddComponent<MeshFilter>()->sharedMesh = std::move(mesh);
    auto* r = o->AddComponent<MeshRenderer>();
    r->SetSharedMaterials(std::move(mats));
    return r;
  }
};

// The tolerance applies to each component on its own, not to the distance between the points.
void ExpectNear(const Vector3& a, const Vector3& b, float eps, const std::string& what = {}) {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

TEST_F(MeshBackerTest, StaticSourcesLandLastFirstAndMoveToWorldSpaceOnUpdate) {
  auto mat = NewMaterial("m");
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> u(-5, 5), ang(0, 360), sc(0.5f, 2);
  std::vector<Renderer*> rs;
  for (int i = 0; i < 3; ++i) {
    auto* r = StaticObject(("s" + std::to_string(i)).c_str(), FanMesh(10 + i, 1, i + 1), {mat});
    // One factor serves all three axes. The tangent check below multiplies by the x scale alone,
    // which would be wrong for a non-uniform scale.
    const float s = sc(gen);
    r->transform().SetPosition({u(gen), u(gen), u(gen)});
    r->transform().SetRotation(Quaternion::Euler(ang(gen), ang(gen), ang(gen)));
    r->transform().SetLocalScale({s, s, s});
    rs.push_back(r);
  }
  MeshBacker b;
  b.BackerType = MeshBackerType::MESH_RENDER;
  b.DoNormal = b.DoTangents = true;
  b.AddGameObjects(rs);
  // Adding a source hides it, as the combined mesh is to be drawn in its place.
  for (Renderer* r : rs) EXPECT_FALSE(r->enabled());
  // C first, then B, then A; still in local space.
  const auto& cv = static_cast<MeshFilter*>(rs[2]->GetComponent<MeshFilter>())->sharedMesh->vertices();
  // The sources have 10, 11 and 12 vertices, 33 in all.
  ASSERT_EQ(b.vertices().size(), 33u);
  EXPECT_EQ(b.vertices()[0], cv[0]);
  EXPECT_EQ(b.triangles()[0][0], 0);

  // The update writes world-space values into the combiner's lists and Apply carries them into the
  // mesh, so every source must be updated first.
  for (Renderer* r : rs) b.UpdateMeshRenderObject(r);
  b.Apply();
  const Mesh& out = *b.renderMesh();
  int at = 0;
  // Walks the sources in their combined order while `at` runs on through the output: the third
  // source fills 0 to 11, the second 12 to 22, the first 23 to 32.
  for (int i = 2; i >= 0; --i) {
    const Mesh& src = *rs[i]->GetComponent<MeshFilter>()->sharedMesh;
    const Transform& t = rs[i]->transform();
    for (int k = 0; k < src.vertexCount(); ++k, ++at) {
      ExpectNear(out.vertices()[at], t.TransformPoint(src.vertices()[k]), 1e-4f, "position");
      ExpectNear(out.normals()[at], t.TransformDirection(src.normals()[k]), 1e-5f, "normal");
      const Vector4 st = src.tangents()[k];
      // TransformDirection leaves the scale out, so it is multiplied back in: combined tangents
      // are expected to carry the scale, while combined normals are not.
      const Vector3 dir = t.TransformDirection({st.x, st.y, st.z}) * t.lossyScale().x;
      const Vector4 ot = out.tangents()[at];
      ExpectNear({ot.x, ot.y, ot.z}, dir, 1e-4f, "tangent");
      EXPECT_EQ(ot.w, st.w);
    }
  }
  // Moving one source and updating only it.
  rs[1]->transform().SetPosition({100, 0, 0});
  b.UpdateMeshRenderObject(rs[1]);
  b.ApplyUpdate();
  // The last source's 12 vertices come first, so index 12 is the first vertex of the one that
  // moved.
  ExpectNear(b.renderMesh()->vertices()[12],
             rs[1]->transform().TransformPoint(rs[1]->GetComponent<MeshFilter>()->sharedMesh->vertices()[0]),
             1e-4f);
  // Before the move every source was centred within 5 units of the origin on each axis, so a
  // maximum near 100 shows that ApplyUpdate renewed the bounds as well.
  EXPECT_GE(b.renderMesh()->bounds().max().x, 99.0f);

  // Not added: nothing; skinned type: an error.
  auto* stray = StaticObject("stray", FanMesh(4), {mat});
  b.UpdateMeshRenderObject(stray);
  MeshBacker skinned;
  skinned.BackerType = MeshBackerType::SKINNED_MESH_RENDER;
  LogCapture log;
  skinned.UpdateMeshRenderObject(rs[0]);
  EXPECT_EQ(log.Messages(LogType::Error), std::vector<std::string>{"UpdateMeshRenderObject Only for MeshRender"});
}

TEST_F(MeshBackerTest, MirroredTransformsSwapTheFirstTwoIndicesOfEachTriangle) {
  // An odd number of negative scale factors mirrors, an even number amounts to a rotation:
  // (-1,-1,1) has the product 1, (2,3,-0.5) has -3. The rotation has no influence on the result.
  const struct {
    Vector3 scale;
    Quaternion rot;
    bool mirrored;
  } cases[] = {
      {{-1, 1, 1}, {}, true},
      {{-1, -1, 1}, {}, false},
      {{-1, -1, -1}, {}, true},
      {{1, 1, 1}, Quaternion::Euler(30, 200, 75), false},
      {{2, 3, -0.5f}, Quaternion::Euler(10, 20, 30), true},
  };
  for (const auto& c : cases) {
    // The translation is there to show that it does not affect the answer either; the objects
    // combined below stay at their default position.
    EXPECT_EQ(MeshBacker::IsMatrixMirrored(Matrix4x4::TRS({4, 5, 6}, c.rot, c.scale)), c.mirrored)
        << c.scale.x << "," << c.scale.y << "," << c.scale.z;
    auto* r = StaticObject("m", FanMesh(5), {NewMaterial("m")});
    r->transform().SetLocalScale(c.scale);
    r->transform().SetLocalRotation(c.rot);
    MeshBacker b;
    b.BackerType = MeshBackerType::MESH_RENDER;
    b.AddGameObject(r);
    // The fan (0,1,2), (0,2,3), (0,3,4) becomes (1,0,2), (2,0,3), (3,0,4). Mirroring reverses the
    // winding, and the swap reverses it again so that the faces keep their side.
    const std::vector<int> expect = c.mirrored ? std::vector<int>{1, 0, 2, 2, 0, 3, 3, 0, 4}
                                               : std::vector<int>{0, 1, 2, 0, 2, 3, 0, 3, 4};
    EXPECT_EQ(b.triangles()[0], expect);
  }
}

TEST_F(MeshBackerTest, IndexWidthFollowsTheCombinedVertexCountAndReturnsAfterClear) {
  auto mat = NewMaterial("m");
  MeshBacker b;
  b.BackerType = MeshBackerType::MESH_RENDER;
  b.AddGameObject(StaticObject("a", FanMesh(65534), {mat}));
  b.Apply();
  EXPECT_EQ(b.renderMesh()->indexFormat(), IndexFormat::UInt16);
  // 65534 + 3 gives 65537 vertices, whose highest index no longer fits 16 bits.
  b.AddGameObject(StaticObject("b", FanMesh(3), {mat}));
  b.Apply();
  EXPECT_EQ(b.renderMesh()->indexFormat(), IndexFormat::UInt32);
  EXPECT_EQ(b.renderMesh()->vertexCount(), 65537);
  // A later call appends behind what is already there, so the small fan's last index 2 becomes
  // 65534 + 2. The last-first order holds only within one call.
  EXPECT_EQ(b.renderMesh()->GetTriangles(0).back(), 65536);
  b.Clear();
  b.AddGameObject(StaticObject("c", FanMesh(65535), {mat}));
  b.Apply();
  // The source mesh itself uses 16 bits at this size, so the width is not taken over from the
  // sources. With the 65534 case above, this pins the switch exactly.
  EXPECT_EQ(b.renderMesh()->indexFormat(), IndexFormat::UInt32);
  b.Clear();
  b.AddGameObject(StaticObject("d", FanMesh(100), {mat}));
  b.Apply();
  EXPECT_EQ(b.renderMesh()->indexFormat(), IndexFormat::UInt16);
}

TEST_F(MeshBackerTest, OneSubmeshPerDistinctMaterialAndNoSlotForAMaterialWithoutTriangles) {
  auto red = NewMaterial("red"), blue = NewMaterial("blue");
  auto empty = Mesh::Create("empty-first");  // submesh 0 has no triangles
  empty->SetVertices(std::vector<Vector3>(4));
  empty->SetSubMeshCount(3);
  empty->SetTriangles({0, 1, 2}, 1);
  empty->SetTriangles({1, 2, 3}, 2);
  MeshBacker b;
  b.BackerType = MeshBackerType::MESH_RENDER;
  auto* shared1 = StaticObject("one", FanMesh(4), {red});
  auto* shared2 = StaticObject("two", FanMesh(4), {red});
  // A null material is a key like any other: its triangles are kept and share one list.
  auto* none = StaticObject("none", FanMesh(4), {nullptr});
  auto* partial = StaticObject("partial", empty, {blue, nullptr});  // submesh 2 has no material
  b.AddGameObjects({shared1, shared2, none, partial});
  // partial first: blue (no triangles), null; then none: null; then two and one: red.
  ASSERT_EQ(b.materials(), (std::vector<std::shared_ptr<Material>>{blue, nullptr, red}));
  EXPECT_TRUE(b.triangles()[0].empty());
  // The first triangle comes from the partial mesh's submesh 1. The next two are the fan of the
  // following source, shifted by that mesh's 4 vertices. Triangle (1,2,3) is absent because
  // submesh 2 has no material entry.
  EXPECT_EQ(b.triangles()[1], (std::vector<int>{0, 1, 2, 4, 5, 6, 4, 6, 7}));
  // Two fans of two triangles each, with three indices per triangle.
  EXPECT_EQ(b.triangles()[2].size(), 12u);
  b.Apply();
  const Mesh& out = *b.renderMesh();
  // The empty blue list is skipped for both the submeshes and the renderer's materials, so the two
  // stay aligned. From there on a submesh number differs from its list number: submesh 0 holds
  // list 1.
  ASSERT_EQ(out.subMeshCount(), 2);
  EXPECT_EQ(b.render()->sharedMaterials(), (std::vector<std::shared_ptr<Material>>{nullptr, red}));
  EXPECT_EQ(out.GetTriangles(0), b.triangles()[1]);
  EXPECT_EQ(out.GetTriangles(1), b.triangles()[2]);

  // Clear keeps the lists (and their room) for the next build.
  const std::size_t lists = b.triangles().size();
  const std::size_t room = b.triangles()[2].capacity();
  b.Clear();
  EXPECT_EQ(b.triangles().size(), lists);
  EXPECT_TRUE(b.triangles()[2].empty());
  EXPECT_EQ(b.triangles()[2].capacity(), room);
  b.AddGameObject(StaticObject("again", FanMesh(4), {red}));
  EXPECT_EQ(b.triangles().size(), lists);
  // After Clear the list numbers are given out afresh: red used list 2 before and now takes list
  // 0, with the two triangles of one fan.
  EXPECT_EQ(b.triangles()[0].size(), 6u);
}

TEST_F(MeshBackerTest, StreamsAreWrittenOnlyWhenSwitchedOnAndMissingUvsAreFilled) {
  auto plain = Mesh::Create("plain");
  plain->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  plain->SetSubMeshCount(1);
  plain->SetTriangles({0, 1, 2}, 0);
  auto rich = FanMesh(5);
  Logger::isEditor = true;
  LogCapture log;
  MeshBacker b;
  b.BackerType = MeshBackerType::MESH_RENDER;
  b.DoUV = b.DoUV2 = b.DoNormal = true;
  // The plain mesh is passed last and so lands first: its three vertices take 0 to 2 and the fan's
  // five take 3 to 7.
  b.AddGameObjects({StaticObject("r", rich, {nullptr}), StaticObject("p", plain, {nullptr})});
  EXPECT_TRUE(log.Contains(LogType::Error, "plain has no UV generating..."));
  EXPECT_TRUE(log.Contains(LogType::Error, "plain has no UV2 generating..."));
  EXPECT_TRUE(log.Contains(LogType::Error, "fan5 has no UV2 generating..."));
  // Missing normals bring only a warning and are not filled in, unlike missing UVs, which are
  // reported as errors and replaced by (0.5, 0.5).
  EXPECT_TRUE(log.Contains(LogType::Warning, "plain NO Normal"));
  ASSERT_EQ(b.uv(0).size(), 8u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b.uv(0)[i], Vector2(0.5f, 0.5f));
  EXPECT_EQ(b.uv(0)[3], rich->uv(0)[0]);
  b.Clear();

  // A source without normals before one with them: the combined normals are short; updating
  // both stays inside the lists, and the combined mesh refuses the short stream.
  MeshBacker mixed;
  mixed.BackerType = MeshBackerType::MESH_RENDER;
  mixed.DoNormal = true;
  auto* withNormals = StaticObject("n", FanMesh(5), {nullptr});
  auto* without = StaticObject("p2", plain, {nullptr});
  mixed.AddGameObjects({withNormals, without});
  mixed.UpdateMeshRenderObject(without);
  mixed.UpdateMeshRenderObject(withNormals);
  // Only the fan brought normals, so there are 5 for 8 vertices, and from the first source on, a
  // vertex number no longer matches a normal number.
  EXPECT_EQ(mixed.normals().size(), 5u);
  // Drops the messages from adding and updating, so the count below covers Apply alone.
  log.Clear();
  mixed.Apply();
  EXPECT_TRUE(mixed.renderMesh()->normals().empty());
  EXPECT_EQ(log.Count(LogType::Error), 1u);
  // The refused normals do not stop the build; the positions of both sources are still written.
  EXPECT_EQ(mixed.renderMesh()->vertexCount(), 8);

  MeshBacker off;  // everything but positions off
  off.BackerType = MeshBackerType::MESH_RENDER;
  off.AddGameObject(StaticObject("q", FanMesh(6), {nullptr}));
  off.Apply();
  const Mesh& out = *off.renderMesh();
  EXPECT_EQ(out.vertexCount(), 6);
  // The fan carries all of these streams, so their absence comes from the switches and not from
  // the source.
  EXPECT_TRUE(out.normals().empty() && out.tangents().empty() && out.uv(0).empty() && out.colors().empty());
  EXPECT_TRUE(off.normals().empty() && off.colors().empty());
}

TEST_F(MeshBackerTest, LifecycleEmptyApplyClearUploadsDisposeAndOneReadPerSharedMesh) {
  MeshBacker b;
  b.BackerType = MeshBackerType::MESH_RENDER;
  b.Apply();  // nothing added: no combined object
  b.ApplyUpdate();
  EXPECT_EQ(b.render(), nullptr);
  // Even an empty list creates the combined object, unlike Apply on a fresh combiner. With no
  // vertices to draw, the next Apply leaves its renderer disabled.
  b.AddGameObjects({});
  ASSERT_NE(b.render(), nullptr);
  b.Apply();
  EXPECT_FALSE(b.render()->enabled());

  auto shared = FanMesh(8);
  // Taken as a starting value, so that only the reads made while adding are counted.
  const int reads = shared->readCount();
  b.AddGameObjects({StaticObject("a", shared, {nullptr}), StaticObject("b", shared, {nullptr}),
                    StaticObject("c", shared, {nullptr})});
  EXPECT_EQ(b.cachedMeshCount(), 1u);
  EXPECT_EQ(shared->readCount() - reads, 2);  // positions and the one submesh, once
  b.Apply();
  EXPECT_TRUE(b.render()->enabled());
  const auto first = b.renderMesh();
  Renderer* firstRender = b.render();
  b.Clear();
  // Clear gives up the readable copy of the mesh with a single upload and lets go of the object
  // without destroying it. The vertex count, 3 times 8, is still known.
  EXPECT_FALSE(first->isReadable());
  EXPECT_EQ(first->uploadCount(), 1);
  EXPECT_EQ(first->vertexCount(), 24);  // still drawn by the object left in the scene
  EXPECT_EQ(b.render(), nullptr);
  b.AddGameObject(StaticObject("d", shared, {nullptr}));
  // The first renderer is still in the scene, so its address cannot have been reused and comparing
  // pointers is meaningful.
  EXPECT_NE(b.render(), firstRender);
  EXPECT_NE(b.renderMesh(), first);

  Logger::isEditor = true;
  LogCapture log;
  b.Dispose();
  EXPECT_EQ(log.Messages(LogType::Error), std::vector<std::string>{"Please invoke Clear first."});
  // Dispose ends the combiner for good: adding afterwards throws, where Clear allowed a new build.
  EXPECT_THROW(b.AddGameObject(StaticObject("e", shared, {nullptr})), InvalidOperation);
}

// A skinned character: `boneCount` bones under a root, a mesh weighted over them.
struct Character {
  SkinnedMeshRenderer* smr;
  // The position in this list is the bone index that the mesh's weights and bind poses use.
  std::vector<Transform*> bones;
};

Character SkinnedCharacter(const std::shared_ptr<Mesh>& mesh, int boneCount, std::mt19937& gen,
                           const std::shared_ptr<Material>& mat) {
  std::uniform_real_distribution<float> u(-2, 2), ang(0, 360);
  SceneObject* root = SceneObject::Create("character");
  // The random placement gives each body its own transform, so an answer left in local space would
  // not match.
  root->transform().SetPosition({u(gen), u(gen), u(gen)});
  Character c;
  for (int i = 0; i < boneCount; ++i) {
    SceneObject* bone = SceneObject::Create("bone");
    bone->SetParent(root, false);
    bone->transform().SetLocalPosition({u(gen), u(gen), u(gen)});
    bone->transform().SetLocalRotation(Quaternion::Euler(ang(gen), ang(gen), ang(gen)));
    c.bones.push_back(&bone->transform());
  }
  SceneObject* body = SceneObject::Create("body");
  body->SetParent(root, false);
  c.smr = body->AddComponent<SkinnedMeshRenderer>();
  c.smr->sharedMesh = mesh;
  c.smr->SetBones(c.bones);
  c.smr->SetSharedMaterials({mat});
  // The combined bounds are checked against these, so each source gets a box of its own around the
  // renderer.
  c.smr->localBounds = Bounds({}, {1, 1, 1});
  return c;
}

std::shared_ptr<Mesh> SkinnedMesh(int vertices, int boneCount, std::mt19937& gen) {
  // The seed is drawn from the caller's generator, so successive meshes differ while the whole
  // test stays repeatable.
  auto m = MeshBackerTest::FanMesh(vertices, 1, gen());
  std::vector<BoneWeight> w(static_cast<std::size_t>(vertices));
  // The lower limit keeps all four slots in play before the division by their sum makes the
  // weights total 1. A wrong bone in any slot then moves the vertex.
  std::uniform_real_distribution<float> w01(0.05f, 1);
  for (BoneWeight& bw : w) {
    float ws[4], sum = 0;
    for (float& x : ws) sum += (x = w01(gen));
    bw.weight0 = ws[0] / sum;
    bw.weight1 = ws[1] / sum;
    bw.weight2 = ws[2] / sum;
    bw.weight3 = ws[3] / sum;
    // A bone may fill several slots of one vertex, and some bones may not be drawn at all. Tests
    // therefore count the bones in use and not boneCount.
    for (int s = 0; s < 4; ++s) bw.SetBoneIndex(s, static_cast<int>(gen() % boneCount));
  }
  m->SetBoneWeights(w);
  std::vector<Matrix4x4> poses;
  std::uniform_real_distribution<float> u(-1, 1), ang(0, 360);
  // The poses are random and not the inverses of the bones, so the skin has no meaningful rest
  // shape. That is enough for comparing two skins of the same data.
  for (int b = 0; b < boneCount; ++b)
    poses.push_back(Matrix4x4::TRS({u(gen), u(gen), u(gen)}, Quaternion::Euler(ang(gen), ang(gen), ang(gen)), {1, 1, 1}));
  m->SetBindposes(poses);
  return m;
}

// World positions of a skinned renderer's current skin.
std::vector<Vector3> SkinnedWorld(SkinnedMeshRenderer& r) {
  // The bake is relative to the renderer, and the combined renderer and its sources need not share
  // a transform. Only after the local-to-world step can their vertices be compared.
  auto out = Mesh::Create();
  EXPECT_TRUE(r.BakeMesh(*out));
  std::vector<Vector3> w;
  for (const Vector3& p : out->vertices()) w.push_back(r.transform().localToWorldMatrix().MultiplyPoint3x4(p));
  return w;
}

TEST_F(MeshBackerTest, CombinedSkinEqualsTheSkinOfEachSourceOverRandomPoses) {
  std::mt19937 gen(21);
  std::uniform_real_distribution<float> ang(0, 360), u(-1, 1);
  auto mat = NewMaterial("skin");
  auto shared = SkinnedMesh(30, 5, gen);
  auto other = SkinnedMesh(12, 3, gen);
  // One mesh serves three characters with another mesh between them, so reuse is tested both
  // across a gap and directly after itself.
  std::vector<Character> cs = {SkinnedCharacter(shared, 5, gen, mat), SkinnedCharacter(other, 3, gen, mat),
                               SkinnedCharacter(shared, 5, gen, mat), SkinnedCharacter(shared, 5, gen, mat)};
  MeshBacker b;
  b.BackerType = MeshBackerType::SKINNED_MESH_RENDER;
  b.DoNormal = true;
  // Passed in reverse because the last one lands first; the combined order then equals that of
  // `cs`, on which the offsets and the vertex loop below depend.
  b.AddGameObjects({cs[3].smr, cs[2].smr, cs[1].smr, cs[0].smr});  // combined: 0, 1, 2, 3
  b.Apply();

  // The first use of `shared` maps its distinct (bone, pose) pairs; later uses append as many.
  std::set<int> used;
  for (const BoneWeight& w : shared->boneWeights())
    for (int s = 0; s < 4; ++s) used.insert(w.boneIndex(s));
  std::set<int> usedOther;
  for (const BoneWeight& w : other->boneWeights())
    for (int s = 0; s < 4; ++s) usedOther.insert(w.boneIndex(s));
  // Bones are merged within one character but not between characters, as each has its own
  // transforms even when the mesh is shared.
  EXPECT_EQ(b.bones().size(), 3 * used.size() + usedOther.size());
  EXPECT_EQ(b.bindPoses().size(), b.bones().size());
  const BoneWeight& w0 = b.boneWeights()[0];
  const BoneWeight& w2 = b.boneWeights()[30 + 12];  // the third character's first weight
  // Both weights come from the same source vertex, so their difference is purely the bones added
  // before the third character. If all bones were in use it would be 5 + 3 = 8.
  EXPECT_EQ(w2.boneIndex0 - w0.boneIndex0, static_cast<int>(used.size() + usedOther.size()));
  EXPECT_TRUE(b.bounds().Contains({}));  // grown from centre 0, size 0
  for (const Character& c : cs) {
    EXPECT_TRUE(b.bounds().Contains(c.smr->bounds().min()));
    EXPECT_TRUE(b.bounds().Contains(c.smr->bounds().max()));
  }

  auto* combined = static_cast<SkinnedMeshRenderer*>(b.render());
  // The poses change without another Apply: the combined renderer holds the sources' own bone
  // transforms and has to follow them as it is.
  for (int round = 0; round < 5; ++round) {
    for (Character& c : cs)
      for (Transform* t : c.bones) {
        t->SetLocalRotation(Quaternion::Euler(ang(gen), ang(gen), ang(gen)));
        t->SetLocalPosition(t->localPosition() + Vector3{u(gen), u(gen), u(gen)});
      }
    const auto all = SkinnedWorld(*combined);
    std::size_t at = 0;
    for (Character& c : cs)
      for (const Vector3& p : SkinnedWorld(*c.smr)) {
        // The tolerance leaves room for float rounding, as the two sides reach the same point
        // through different renderer transforms.
        ExpectNear(all[at], p, 2e-3f, "vertex " + std::to_string(at));
        ++at;
      }
    // Without this, surplus vertices at the end of the combined mesh would go unnoticed.
    EXPECT_EQ(at, all.size());
  }
}

TEST_F(MeshBackerTest, BonesWithAdjacentIdsAndDifferentPosesStayApart) {
  // Two bones whose ids differ by one, the even one bound with m00 = 1 and the odd one with
  // m00 = 0: (id xor (int)m00) is the same number for both.
  SceneObject* a = SceneObject::Create("a");
  // Ids are expected to rise by one per object, so after an odd id the next is even. With ids 10
  // and 11 the two keys would be 10 xor 1 = 11 and 11 xor 0 = 11.
  if (a->GetInstanceID() % 2) a = SceneObject::Create("a");
  SceneObject* c = SceneObject::Create("c");
  // The collision needs this pair of ids, so the test stops here if the numbering does not deliver
  // it.
  ASSERT_EQ(c->GetInstanceID(), a->GetInstanceID() + 1);
  // The distance makes a mix-up visible: vertex 1 belongs at x near 3, but bound to the first bone
  // it would stay at x = 1.
  c->transform().SetPosition({3, 0, 0});
  auto mesh = Mesh::Create("two-bones");
  mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  mesh->SetSubMeshCount(1);
  mesh->SetTriangles({0, 1, 2}, 0);
  BoneWeight wa, wc;
  wa.weight0 = 1;
  wc.weight0 = 1;
  wc.boneIndex0 = 1;
  mesh->SetBoneWeights({wa, wc, wa});
  const Matrix4x4 quarter = Matrix4x4::Rotate(Quaternion::Euler(0, 90, 0));
  // The float cosine of 90 degrees need not be exactly 0; the cast drops what little is left.
  ASSERT_EQ(static_cast<int>(quarter(0, 0)), 0);
  mesh->SetBindposes({Matrix4x4::identity(), quarter});
  SceneObject* body = SceneObject::Create("body");
  auto* smr = body->AddComponent<SkinnedMeshRenderer>();
  smr->sharedMesh = mesh;
  smr->SetBones({&a->transform(), &c->transform()});
  // Taken before the source is combined, so the expected skin owes nothing to the combiner.
  const auto expect = SkinnedWorld(*smr);

  MeshBacker b;
  b.BackerType = MeshBackerType::SKINNED_MESH_RENDER;
  b.AddGameObject(smr);
  b.Apply();
  ASSERT_EQ(b.bones().size(), 2u);
  // Vertex 1 must point to the second entry; had the two bones been merged, the list would hold
  // one and this index would be 0.
  EXPECT_EQ(b.boneWeights()[1].boneIndex0, 1);
  const auto got = SkinnedWorld(*static_cast<SkinnedMeshRenderer*>(b.render()));
  for (std::size_t i = 0; i < got.size(); ++i) ExpectNear(got[i], expect[i], 1e-4f);
}

TEST_F(MeshBackerTest, RefusedRenderersChangeNothing) {
  std::mt19937 gen(5);
  auto mat = NewMaterial("m");
  struct Case {
    const char* what;
    MeshBackerType type;
    // The sources are built only when the loop calls this, so each case adds its objects just
    // before it is checked.
    std::function<std::vector<Renderer*>()> make;
  };
  const auto skinned = [&](auto tweak) {
    // `tweak` is copied because the outer parameter is gone when this runs; the generator and
    // material are test locals that outlive it and can stay references.
    return [&, tweak] {
      Character c = SkinnedCharacter(SkinnedMesh(6, 3, gen), 3, gen, mat);
      tweak(c);
      return std::vector<Renderer*>{c.smr};
    };
  };
  const Case cases[] = {
      {"static renderer twice", MeshBackerType::MESH_RENDER,
       [&] {
         auto* r = StaticObject("a", FanMesh(4), {mat});
         // The first entry is valid on its own, which shows that one bad renderer refuses the
         // whole list.
         return std::vector<Renderer*>{StaticObject("ok", FanMesh(4), {mat}), r, r};
       }},
      {"skinned renderer on the static path", MeshBackerType::MESH_RENDER,
       skinned([](Character&) {})},
      {"mesh renderer on the skinned path", MeshBackerType::SKINNED_MESH_RENDER,
       [&] { return std::vector<Renderer*>{StaticObject("a", FanMesh(4), {mat})}; }},
      {"no mesh", MeshBackerType::MESH_RENDER,
       [&] { return std::vector<Renderer*>{StaticObject("a", nullptr, {mat})}; }},
      {"more materials than submeshes", MeshBackerType::MESH_RENDER,
       [&] { return std::vector<Renderer*>{StaticObject("a", FanMesh(6, 2), {mat, mat, mat})}; }},
      {"non-finite transform", MeshBackerType::MESH_RENDER,
       [&] {
         auto* r = StaticObject("a", FanMesh(4), {mat});
         r->transform().SetLocalScale({std::nanf(""), 1, 1});
         return std::vector<Renderer*>{r};
       }},
      {"unreadable mesh", MeshBackerType::MESH_RENDER,
       [&] {
         auto m = FanMesh(4);
         // Passing true gives up the readable data, so the combiner has nothing to copy from.
         m->UploadMeshData(true);
         return std::vector<Renderer*>{StaticObject("a", m, {mat})};
       }},
      {"no bone weights", MeshBackerType::SKINNED_MESH_RENDER,
       skinned([](Character& c) {
         // A new mesh of the same size with the old bind poses, so that the missing weights are
         // the only thing wrong.
         auto m = MeshBackerTest::FanMesh(6);
         m->SetBindposes(c.smr->sharedMesh->bindposes());
         c.smr->sharedMesh = m;
       })},
      {"bone index past the bones", MeshBackerType::SKINNED_MESH_RENDER,
       skinned([](Character& c) { c.smr->SetBones({c.bones[0]}); })},
      {"bone index past the bind poses", MeshBackerType::SKINNED_MESH_RENDER,
       skinned([](Character& c) { c.smr->sharedMesh->SetBindposes({Matrix4x4::identity()}); })},
      {"missing bone", MeshBackerType::SKINNED_MESH_RENDER,
       skinned([](Character& c) { c.smr->SetBones({c.bones[0], nullptr, c.bones[2]}); })},
  };
  for (const Case& c : cases) {
    MeshBacker b;
    b.BackerType = c.type;
    const auto rs = c.make();
    // Counted after the sources exist, so a combined object created before the refusal and left
    // behind would raise the number.
    const std::size_t objects = Engine::AllObjects().size();
    EXPECT_THROW(b.AddGameObjects(rs), Error) << c.what;
    EXPECT_EQ(b.render(), nullptr) << c.what;
    EXPECT_EQ(Engine::AllObjects().size(), objects) << c.what;
    EXPECT_TRUE(b.vertices().empty() && b.bones().empty() && b.materials().empty()) << c.what;
    // Covers the valid neighbours too: sources may be hidden only once the whole list has been
    // accepted.
    for (Renderer* r : rs) EXPECT_TRUE(r->enabled()) << c.what;
  }
  // A static renderer added again in a later call.
  MeshBacker b;
  b.BackerType = MeshBackerType::MESH_RENDER;
  auto* r = StaticObject("a", FanMesh(4), {mat});
  b.AddGameObject(r);
  EXPECT_THROW(b.AddGameObject(r), DuplicateKey);
  // The refused call leaves the earlier, accepted content in place: 4 vertices, neither doubled
  // nor cleared.
  EXPECT_EQ(b.vertices().size(), 4u);
}

}  // namespace
}  // namespace Core
