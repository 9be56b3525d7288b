// The mesh combiner against the bare work it has to do: combining and applying 500 static
// renderers of 500 vertices against a plain append of the same streams into one set of arrays
// and their copy into a mesh, and UpdateMeshRenderObject over 250,000 vertices against Eigen's
// batched affine transform of the same positions, normals and tangents.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <random>

#include "platform/assets/renderer.h"
#include "platform/engine/engine.h"
#include "render/geometry/mesh_backer.h"

namespace {

using namespace platform;

// Builds one scene of 500 renderers, then times the mesh combiner as a whole and in stages, next
// to hand-written loops over the same meshes. The scene is made on first use and shared by all the
// benchmarks here, so they leave it in place and destroy only the object their combiner made.
// Where an item rate is reported, it counts source vertices, 500 x 500 = 250,000 per iteration, so
// those rates can be compared directly.
constexpr int kRenderers = 500;
constexpr int kVertices = 500;

// The two lists run in parallel: meshes[r] is the mesh of renderers[r], and the Eigen loop relies
// on that to pair positions with transforms. The renderers are plain pointers to components that
// belong to the engine's objects.
struct Scene {
  std::vector<Renderer*> renderers;
  std::vector<std::shared_ptr<Mesh>> meshes;
};

Scene& Sources() {
  // The static initialiser runs once, so the engine reset inside it happens only on the first
  // call. The fixed seed gives the same geometry in every run.
  static Scene scene = [] {
    Engine::Reset();
    Scene s;
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> u(-1, 1);
    auto mat = std::make_shared<Material>("m", "s", nullptr, nlohmann::json::object());
    for (int r = 0; r < kRenderers; ++r) {
      auto m = Mesh::Create("m" + std::to_string(r));
      std::vector<Vector3> v(kVertices), n(kVertices);
      std::vector<Vector4> t(kVertices);
      std::vector<Vector2> uv(kVertices);
      std::vector<Color> c(kVertices);
      for (int i = 0; i < kVertices; ++i) {
        v[i] = {u(gen), u(gen), u(gen)};
        n[i] = Vector3{u(gen), u(gen), u(gen)}.normalized();
        t[i] = {u(gen), u(gen), u(gen), 1};
        uv[i] = {u(gen), u(gen)};
        c[i] = {u(gen), u(gen), u(gen), 1};
      }
      m->SetVertices(v);
      m->SetNormals(n);
      m->SetTangents(t);
      for (int ch = 0; ch < 4; ++ch) m->SetUV(ch, uv);
      m->SetColors(c);
      m->SetSubMeshCount(1);
      std::vector<int> tri;
      // A fan around vertex 0: i runs from 1 to 498, which gives 498 triangles, or 1,494 indices
      // per mesh.
      for (int i = 1; i + 1 < kVertices; ++i) tri.insert(tri.end(), {0, i, i + 1});
      m->SetTriangles(tri, 0);
      SceneObject* o = SceneObject::Create("r");
      o->transform().SetPosition({u(gen) * 50, u(gen) * 50, u(gen) * 50});
      o->transform().SetRotation(Quaternion::Euler(u(gen) * 180, u(gen) * 180, 0));
      o->AddComponent<MeshFilter>()->sharedMesh = m;
      auto* rr = o->AddComponent<MeshRenderer>();
      rr->SetSharedMaterial(mat);
      s.renderers.push_back(rr);
      s.meshes.push_back(m);
    }
    return s;
  }();
  return scene;
}

// Switches on the streams that the plain loops append: positions, normals, tangents, four UV sets
// and colours. A stream changed here has to change in those loops too, or the two sides no longer
// move the same data.
void AllStreams(Core::MeshBacker& b) {
  b.BackerType = Core::MeshBackerType::MESH_RENDER;
  b.DoNormal = b.DoTangents = b.DoUV = b.DoUV2 = b.DoUV3 = b.DoUV4 = b.DoColor = true;
}

void BM_MeshBacker_CombineAndApply(benchmark::State& state) {
  Scene& s = Sources();
  for (auto _ : state) {
    // A new combiner per iteration starts with no renderers added, so each pass does the full
    // combine.
    Core::MeshBacker b;
    AllStreams(b);
    b.AddGameObjects(s.renderers);
    b.Apply();
    benchmark::DoNotOptimize(b.renderMesh()->vertexCount());
    // The combined object is removed off the clock and at once, so results don't pile up in the
    // engine. The combiner itself goes out of scope after timing resumes, so its destructor is
    // still measured.
    state.PauseTiming();
    Engine::DestroyImmediate(&b.render()->gameObject());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRenderers * kVertices);
}
BENCHMARK(BM_MeshBacker_CombineAndApply)->Unit(benchmark::kMillisecond);

template <class T>
void Append(std::vector<T>& dst, const std::vector<T>& src) {
  dst.insert(dst.end(), src.begin(), src.end());
}

// The bare work: every stream appended into combined arrays (indices offset), then copied once
// more into the arrays of a mesh.
void BM_PlainAppendAndCopy(benchmark::State& state) {
  Scene& s = Sources();
  for (auto _ : state) {
    std::vector<Vector3> v, n;
    std::vector<Vector4> t;
    std::vector<Vector2> uv[4];
    std::vector<Color> c;
    std::vector<int> tri;
    // The cast comes before the multiplication, so the product is formed in size_t. Reserving it
    // up front keeps reallocation of the vertex streams out of the measurement.
    const std::size_t total = static_cast<std::size_t>(kRenderers) * kVertices;
    v.reserve(total);
    n.reserve(total);
    t.reserve(total);
    for (auto& u : uv) u.reserve(total);
    c.reserve(total);
    for (const auto& m : s.meshes) {
      // Must be read before the positions are appended. For the third mesh it is 1,000, so its
      // triangle 0, 1, 2 becomes 1000, 1001, 1002.
      const int base = static_cast<int>(v.size());
      Append(v, m->vertices());
      Append(n, m->normals());
      Append(t, m->tangents());
      for (int ch = 0; ch < 4; ++ch) Append(uv[ch], m->uv(ch));
      Append(c, m->colors());
      // The index array has no reserve, so its growth up to 500 x 1,494 = 747,000 entries is part
      // of the time.
      for (int i : m->GetTriangles(0)) tri.push_back(base + i);
    }
    std::vector<Vector3> ov(v), on(n);
    std::vector<Vector4> ot(t);
    std::vector<Vector2> ouv[4] = {uv[0], uv[1], uv[2], uv[3]};
    std::vector<Color> oc(c);
    std::vector<int> otri(tri);
    benchmark::DoNotOptimize(ov.data());
    benchmark::DoNotOptimize(otri.data());
    benchmark::DoNotOptimize(ouv[3].data());
  }
  state.SetItemsProcessed(state.iterations() * kRenderers * kVertices);
}
BENCHMARK(BM_PlainAppendAndCopy)->Unit(benchmark::kMillisecond);

// The same with each stream first read out of its mesh into an array of its own, as a read of
// the engine's mesh hands out (the combiner's cache record is that read).
void BM_ReadAppendAndCopy(benchmark::State& state) {
  Scene& s = Sources();
  for (auto _ : state) {
    std::vector<std::vector<Vector3>> rv, rn;
    std::vector<std::vector<Vector4>> rt;
    std::vector<std::vector<Vector2>> ruv;
    std::vector<std::vector<Color>> rc;
    std::vector<std::vector<int>> rtri;
    // All meshes are read before any appending starts, so the copies of the whole scene are held
    // at the same time.
    for (const auto& m : s.meshes) {
      rv.push_back(m->vertices());
      rn.push_back(m->normals());
      rt.push_back(m->tangents());
      for (int ch = 0; ch < 4; ++ch) ruv.push_back(m->uv(ch));
      rc.push_back(m->colors());
      rtri.push_back(m->GetTriangles(0));
    }
    std::vector<Vector3> v, n;
    std::vector<Vector4> t;
    std::vector<Vector2> uv[4];
    std::vector<Color> c;
    std::vector<int> tri;
    const std::size_t total = static_cast<std::size_t>(kRenderers) * kVertices;
    v.reserve(total);
    n.reserve(total);
    t.reserve(total);
    for (auto& u : uv) u.reserve(total);
    c.reserve(total);
    for (std::size_t r = 0; r < rv.size(); ++r) {
      const int base = static_cast<int>(v.size());
      Append(v, rv[r]);
      Append(n, rn[r]);
      Append(t, rt[r]);
      // The UV copies lie in one flat list, four per mesh in channel order: channel 3 of the third
      // mesh is at 2 * 4 + 3 = 11.
      for (int ch = 0; ch < 4; ++ch) Append(uv[ch], ruv[r * 4 + ch]);
      Append(c, rc[r]);
      for (int i : rtri[r]) tri.push_back(base + i);
    }
    std::vector<Vector3> ov(v), on(n);
    std::vector<Vector4> ot(t);
    std::vector<Vector2> ouv[4] = {uv[0], uv[1], uv[2], uv[3]};
    std::vector<Color> oc(c);
    std::vector<int> otri(tri);
    benchmark::DoNotOptimize(ov.data());
    benchmark::DoNotOptimize(otri.data());
    benchmark::DoNotOptimize(ouv[3].data());
  }
  state.SetItemsProcessed(state.iterations() * kRenderers * kVertices);
}
BENCHMARK(BM_ReadAppendAndCopy)->Unit(benchmark::kMillisecond);

void BM_MeshBacker_UpdateMeshRenderObject(benchmark::State& state) {
  Scene& s = Sources();
  Core::MeshBacker b;
  b.BackerType = Core::MeshBackerType::MESH_RENDER;
  b.DoNormal = b.DoTangents = true;
  // Combining once before the loop leaves only the per-renderer update to be timed. UVs and
  // colours stay off, as the Eigen loop handles only positions, normals and tangents.
  b.AddGameObjects(s.renderers);
  for (auto _ : state) {
    for (Renderer* r : s.renderers) b.UpdateMeshRenderObject(r);
    benchmark::DoNotOptimize(b.vertices().data());
  }
  state.SetItemsProcessed(state.iterations() * kRenderers * kVertices);
  Engine::DestroyImmediate(&b.render()->gameObject());
}
BENCHMARK(BM_MeshBacker_UpdateMeshRenderObject)->Unit(benchmark::kMillisecond);

void BM_MeshBacker_UpdateAllAndApplyUpdate(benchmark::State& state) {
  Scene& s = Sources();
  Core::MeshBacker b;
  b.BackerType = Core::MeshBackerType::MESH_RENDER;
  b.DoNormal = b.DoTangents = true;
  b.AddGameObjects(s.renderers);
  // The first Apply is kept off the clock, so the loop measures updates to a mesh that has already
  // been applied.
  b.Apply();
  for (auto _ : state) {
    for (Renderer* r : s.renderers) b.UpdateMeshRenderObject(r);
    b.ApplyUpdate();
    benchmark::DoNotOptimize(b.renderMesh()->vertexCount());
  }
  state.SetItemsProcessed(state.iterations() * kRenderers * kVertices);
  Engine::DestroyImmediate(&b.render()->gameObject());
}
BENCHMARK(BM_MeshBacker_UpdateAllAndApplyUpdate)->Unit(benchmark::kMillisecond);

// Eigen: per source, positions = A * P + t, normals = normalised(A * N), tangents' xyz = A * T.
void BM_EigenBatchedAffine(benchmark::State& state) {
  Scene& s = Sources();
  using Mat3X = Eigen::Matrix<float, 3, Eigen::Dynamic>;
  std::vector<Mat3X> P, N, T;
  std::vector<Eigen::Affine3f> M;
  for (std::size_t r = 0; r < s.meshes.size(); ++r) {
    const auto& m = *s.meshes[r];
    // Views the vertex array as a 3 x 500 matrix with one vertex per column, which needs Vector3
    // to be exactly three packed floats starting at x. push_back then copies the data into a
    // matrix of its own.
    P.push_back(Eigen::Map<const Mat3X>(&m.vertices()[0].x, 3, kVertices));
    N.push_back(Eigen::Map<const Mat3X>(&m.normals()[0].x, 3, kVertices));
    Mat3X t(3, kVertices);
    // Tangents have a fourth component, so the packed three-float view doesn't fit them. The xyz
    // parts are copied column by column and w is left out.
    for (int i = 0; i < kVertices; ++i) t.col(i) << m.tangents()[i].x, m.tangents()[i].y, m.tangents()[i].z;
    T.push_back(t);
    Eigen::Affine3f a;
    // Eigen stores this matrix column by column, so m must hold its 16 floats in that order. The
    // copy is finished within this statement, so even a matrix returned by value lives long
    // enough.
    a.matrix() = Eigen::Map<const Eigen::Matrix4f>(s.renderers[r]->transform().localToWorldMatrix().m.data());
    M.push_back(a);
  }
  Mat3X outP(3, kRenderers * kVertices), outN(3, kRenderers * kVertices), outT(3, kRenderers * kVertices);
  for (auto _ : state) {
    for (std::size_t r = 0; r < P.size(); ++r) {
      // Selects the 500 output columns of source r: for r = 2 these are 1000 to 1499.
      const auto cols = Eigen::seqN(static_cast<Eigen::Index>(r * kVertices), kVertices);
      // noalias writes straight into the output without a temporary, which is valid because inputs
      // and outputs are separate matrices. The full transform applies the translation to
      // positions, while the two lines below use only its linear part, since directions must not
      // be moved.
      outP(Eigen::all, cols).noalias() = M[r] * P[r];
      outN(Eigen::all, cols).noalias() = (M[r].linear() * N[r]).colwise().normalized();
      outT(Eigen::all, cols).noalias() = M[r].linear() * T[r];
    }
    benchmark::DoNotOptimize(outP.data());
    benchmark::DoNotOptimize(outN.data());
    benchmark::DoNotOptimize(outT.data());
  }
  state.SetItemsProcessed(state.iterations() * kRenderers * kVertices);
}
BENCHMARK(BM_EigenBatchedAffine)->Unit(benchmark::kMillisecond);

}  // namespace
namespace {
// Stops before Apply, so the gap between this time and that of the combined benchmark is roughly
// the cost of filling the mesh.
void BM_MeshBacker_CombineOnly(benchmark::State& state) {
  Scene& s = Sources();
  for (auto _ : state) {
    Core::MeshBacker b;
    AllStreams(b);
    b.AddGameObjects(s.renderers);
    benchmark::DoNotOptimize(b.vertices().data());
    state.PauseTiming();
    Engine::DestroyImmediate(&b.render()->gameObject());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MeshBacker_CombineOnly)->Unit(benchmark::kMillisecond);
}  // namespace
namespace {
void BM_MeshBacker_ApplyOnly(benchmark::State& state) {
  Scene& s = Sources();
  Core::MeshBacker b;
  AllStreams(b);
  b.AddGameObjects(s.renderers);
  // The combined arrays don't change between iterations, so each Apply hands over the same data
  // again.
  for (auto _ : state) {
    b.Apply();
    benchmark::DoNotOptimize(b.renderMesh()->vertexCount());
  }
  Engine::DestroyImmediate(&b.render()->gameObject());
}
BENCHMARK(BM_MeshBacker_ApplyOnly)->Unit(benchmark::kMillisecond);
}  // namespace
