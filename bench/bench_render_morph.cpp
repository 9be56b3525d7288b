// Baked vertex animation against what it replaces: baking 60 frames of a 5,000-vertex skinned
// mesh against the bare linear-blend-skinning loop over the same frames, and the steady-state
// late update of 500 characters on 2 clips against skinning those characters every frame.
#include <benchmark/benchmark.h>

#include <random>

#include "platform/assets/animation.h"
#include "platform/assets/renderer.h"
#include "platform/engine/engine.h"
#include "render/morph/morph_animation.h"
#include "render/morph/morph_engine.h"

namespace {

using namespace platform;

// Compares baked vertex animation with direct skinning at two scales. The first pair bakes or
// skins 60 frames of one 5,000-vertex character and counts vertices as items; the second advances
// 500 characters of 500 vertices and counts characters. Both sides of a pair use the same
// generated mesh, clips and bone hierarchy. Each benchmark resets the engine before and after,
// because its characters live in the engine and would otherwise burden the next one.
constexpr int kBones = 20;

std::shared_ptr<Mesh> SkinMesh(int vertices) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> u(-1, 1), w01(0.05f, 1);
  auto m = Mesh::Create("skin");
  std::vector<Vector3> v(vertices), n(vertices);
  std::vector<Vector2> uv(vertices);
  std::vector<BoneWeight> w(vertices);
  for (int i = 0; i < vertices; ++i) {
    v[i] = {u(gen), u(gen), u(gen)};
    n[i] = Vector3{u(gen), u(gen), u(gen)}.normalized();
    uv[i] = {u(gen), u(gen)};
    float ws[4], sum = 0;
    // Each draw is at least 0.05, so the sum can't be zero. Dividing by it makes the four weights
    // add up to 1: 0.2, 0.4, 0.6 and 0.8 sum to 2 and become 0.1, 0.2, 0.3 and 0.4.
    for (float& x : ws) sum += (x = w01(gen));
    w[i].weight0 = ws[0] / sum;
    w[i].weight1 = ws[1] / sum;
    w[i].weight2 = ws[2] / sum;
    w[i].weight3 = ws[3] / sum;
    // The same bone may be drawn more than once for a vertex; the weights still add up to 1.
    for (int s = 0; s < 4; ++s) w[i].SetBoneIndex(s, static_cast<int>(gen() % kBones));
  }
  m->SetVertices(v);
  m->SetNormals(n);
  m->SetUV(0, uv);
  m->SetBoneWeights(w);
  // With identity bind poses, the hand-written loops can leave that factor out of their bone
  // matrices. Other bind poses would have to be multiplied in there.
  m->SetBindposes(std::vector<Matrix4x4>(kBones, Matrix4x4::identity()));
  m->SetSubMeshCount(1);
  std::vector<int> tri;
  for (int i = 1; i + 1 < vertices; ++i) tri.insert(tri.end(), {0, i, i + 1});
  m->SetTriangles(tri, 0);
  return m;
}

std::shared_ptr<AnimationClip> Clip(const char* name, float length) {
  auto c = AnimationClip::Create(name, length, 30, WrapMode::Loop);
  for (int b = 0; b < kBones; ++b) {
    // The path is relative to the character's root and must match the object names given in
    // MakeCharacter, or the curves find no bone to move.
    const std::string path = "rig/b" + std::to_string(b);
    c->SetCurve(path, "localPosition.x", AnimationCurve::Linear(0, 0, length, 1 + b * 0.1f));
    c->SetCurve(path, "localRotation.y", AnimationCurve::Linear(0, 0, length, 0.3f));
    // The rotation ends close to unit length: 0.3 squared plus 0.95 squared is 0.9925.
    c->SetCurve(path, "localRotation.w", AnimationCurve::Linear(0, 1, length, 0.95f));
  }
  return c;
}

// Plain pointers to objects held by the engine; they must not be used after Engine::Reset.
struct Character {
  SceneObject* root;
  SkinnedMeshRenderer* smr;
  std::vector<Transform*> bones;
};

Character MakeCharacter(const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<AnimationClip>& clip,
                        bool morph) {
  Character c;
  c.root = SceneObject::Create("hero");
  auto* anim = c.root->AddComponent<Animation>();
  anim->SetClip(clip);
  SceneObject* rig = SceneObject::Create("rig");
  rig->SetParent(c.root, false);
  for (int b = 0; b < kBones; ++b) {
    SceneObject* bone = SceneObject::Create("b" + std::to_string(b));
    bone->SetParent(rig, false);
    c.bones.push_back(&bone->transform());
  }
  SceneObject* body = SceneObject::Create("body");
  body->SetParent(c.root, false);
  c.smr = body->AddComponent<SkinnedMeshRenderer>();
  c.smr->sharedMesh = mesh;
  c.smr->SetBones(c.bones);
  c.smr->SetRootBone(&rig->transform());
  // Added last, when the clip, mesh and bones are already in place.
  if (morph) c.root->AddComponent<Core::MorphAnimation>();
  return c;
}

void BM_Morph_Bake60Frames(benchmark::State& state) {
  Engine::Reset();
  auto mesh = SkinMesh(5000);
  auto clip = Clip("walk", 2);  // 60 frames
  Character c = MakeCharacter(mesh, clip, false);
  SceneObject* display = SceneObject::Create("display");
  auto* mf = display->AddComponent<MeshFilter>();
  for (auto _ : state) {
    state.PauseTiming();
    // A new record per iteration means no frame baked earlier can be reused. The pool is declared
    // before the record that receives its address, so it is destroyed after it.
    Core::MorphAnimationClip::MeshStack pool;
    std::string error;
    auto record = Core::MorphAnimationClip::Create(*clip, mesh, &pool, error);
    state.ResumeTiming();
    for (int f = 0; f < 60; ++f) record->DrawFrame(f, *mf, *c.smr, clip, *c.root);
    benchmark::DoNotOptimize(record->verts[59].get());
  }
  state.SetItemsProcessed(state.iterations() * 60 * 5000);
  Engine::Reset();
}
BENCHMARK(BM_Morph_Bake60Frames)->Unit(benchmark::kMillisecond);

// The bare loop: sample the clip, build the bone matrices, skin positions and normals.
void BM_BareLbs60Frames(benchmark::State& state) {
  Engine::Reset();
  auto mesh = SkinMesh(5000);
  auto clip = Clip("walk", 2);
  Character c = MakeCharacter(mesh, clip, false);
  const auto& weights = mesh->boneWeights();
  const auto& pos = mesh->vertices();
  const auto& nor = mesh->normals();
  // The output arrays live outside the loops so that their storage can be reused from frame to
  // frame.
  std::vector<Vector3> outP, outN;
  std::vector<Vector4> outT;
  std::vector<Matrix4x4> skin(kBones);
  for (auto _ : state) {
    for (int f = 0; f < 60; ++f) {
      clip->SampleAnimation(*c.root, f / 30.0f);
      // Both matrices are read after sampling, which moves the bones. Each bone's world matrix is
      // then brought into the renderer's local space; frame 45, for example, uses the pose at 1.5
      // s.
      const Matrix4x4 toLocal = c.smr->transform().worldToLocalMatrix();
      for (int b = 0; b < kBones; ++b) skin[b] = toLocal * c.bones[b]->localToWorldMatrix();
      // The empty argument stands for tangents, which this mesh doesn't have.
      SkinVertices(skin, weights, pos, nor, {}, outP, outN, outT);
      benchmark::DoNotOptimize(outP.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 60 * 5000);
  Engine::Reset();
}
BENCHMARK(BM_BareLbs60Frames)->Unit(benchmark::kMillisecond);

constexpr int kCrowd = 500;
constexpr int kCrowdVertices = 500;

void BM_Morph_SteadyState500Characters(benchmark::State& state) {
  Engine::Reset();
  auto mesh = SkinMesh(kCrowdVertices);
  auto walk = Clip("walk", 1), run = Clip("run", 1);
  for (int i = 0; i < kCrowd; ++i) MakeCharacter(mesh, i % 2 ? walk : run, true);
  // Sixty steps of 1/30 s cover 2 s, so each one-second clip plays through twice before timing
  // starts.
  Engine::StepFrames(60, 1.0f / 30);  // every frame of both clips baked
  for (auto _ : state) Engine::Step(1.0f / 30);
  state.SetItemsProcessed(state.iterations() * kCrowd);
  Engine::Reset();
}
BENCHMARK(BM_Morph_SteadyState500Characters)->Unit(benchmark::kMillisecond);

void BM_Lbs500CharactersEveryFrame(benchmark::State& state) {
  Engine::Reset();
  auto mesh = SkinMesh(kCrowdVertices);
  auto walk = Clip("walk", 1), run = Clip("run", 1);
  std::vector<Character> crowd;
  // No MorphAnimation is added and the engine isn't stepped here, so the loop holds just sampling
  // and skinning.
  for (int i = 0; i < kCrowd; ++i) crowd.push_back(MakeCharacter(mesh, i % 2 ? walk : run, false));
  std::vector<Vector3> outP, outN;
  std::vector<Vector4> outT;
  std::vector<Matrix4x4> skin(kBones);
  float t = 0;
  for (auto _ : state) {
    // Time keeps growing and is wrapped to the one-second clip when sampled: 2.5 s becomes 0.5 s.
    // All the characters share this time.
    t += 1.0f / 30;
    for (int i = 0; i < kCrowd; ++i) {
      Character& c = crowd[i];
      (i % 2 ? walk : run)->SampleAnimation(*c.root, std::fmod(t, 1.0f));
      const Matrix4x4 toLocal = c.smr->transform().worldToLocalMatrix();
      for (int b = 0; b < kBones; ++b) skin[b] = toLocal * c.bones[b]->localToWorldMatrix();
      SkinVertices(skin, mesh->boneWeights(), mesh->vertices(), mesh->normals(), {}, outP, outN, outT);
      benchmark::DoNotOptimize(outP.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCrowd);
  Engine::Reset();
}
BENCHMARK(BM_Lbs500CharactersEveryFrame)->Unit(benchmark::kMillisecond);

}  // namespace
