/*
 * Merges the meshes of many renderers into one mesh drawn by one renderer, with a submesh for each
 * material that has triangles. Adding checks a renderer, appends its streams, bones and triangles
 * to shared lists and disables it; the mesh changes only when Apply uploads those lists. Source
 * meshes are cached by instance id, so repeats are not read again. On the static path the start
 * vertex of each renderer is remembered, so UpdateMeshRenderObject can rewrite its part and
 * ApplyUpdate can upload it. Clear readies the object for another batch, while Dispose ends its
 * use.
 */
#include "render/geometry/mesh_backer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/base/log.h"

namespace Core {

using platform::BoneWeight;
using platform::Color;
using platform::Material;
using platform::Matrix4x4;
using platform::Mesh;
using platform::MeshFilter;
using platform::MeshRenderer;
using platform::Renderer;
using platform::SkinnedMeshRenderer;
using platform::Vector2;
using platform::Vector3;
using platform::Vector4;

std::size_t MeshBacker::BoneKeyHash::operator()(const BoneKey& k) const {
  // The id passes through 32 unsigned bits so that a negative one is not sign-extended. The pose
  // is hashed as raw bits, so 0.0 and -0.0 count as different; the unsigned products may wrap.
  std::size_t h = static_cast<std::size_t>(static_cast<std::uint32_t>(k.boneId)) * 0x9E3779B97F4A7C15ull;
  for (std::uint32_t b : k.bindPose) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

MeshBacker::MeshBacker() {
  meshs_.reserve(4);
  triangles_.reserve(2);
  materials_.reserve(2);
  objectIndexs_.reserve(64);
  boneIndexs_.reserve(32);
}

MeshBacker::~MeshBacker() = default;

void MeshBacker::CheckUsable() const {
  if (disposed_) throw InvalidOperation("MeshBacker is disposed");
}

void MeshBacker::Initialize() {
  CheckUsable();
  // A present renderMesh_ marks the work as done, so each add may call this; after Clear the next
  // call builds a new object.
  if (renderMesh_) return;
  renderMesh_ = Mesh::Create();
  platform::SceneObject* o = platform::SceneObject::Create({});
  if (platform::SceneObject* root = Root.Get()) o->SetParent(root, true);
  if (StaticPath()) {
    render_ = platform::Handle<Renderer>(o->AddComponent<MeshRenderer>());
    o->AddComponent<MeshFilter>()->sharedMesh = renderMesh_;
  } else {
    auto* smr = o->AddComponent<SkinnedMeshRenderer>();
    smr->sharedMesh = renderMesh_;
    smr->updateWhenOffscreen = true;
    render_ = platform::Handle<Renderer>(smr);
  }
}

// Answers null for a renderer whose type does not fit the current path as well as for one without
// a mesh; Check turns both into an error.
std::shared_ptr<Mesh> MeshBacker::GetRenderMesh(Renderer* render) const {
  if (!render) return nullptr;
  if (StaticPath()) {
    if (!dynamic_cast<MeshRenderer*>(render)) return nullptr;
    const MeshFilter* f = render->GetComponent<MeshFilter>();
    return f ? f->sharedMesh : nullptr;
  }
  const auto* smr = dynamic_cast<SkinnedMeshRenderer*>(render);
  return smr ? smr->sharedMesh : nullptr;
}

// The reference stays valid while other meshes are added, since an unordered_map does not move its
// elements when it grows; Clear and Dispose end it. The Do flags count only when a mesh is first
// read: one turned on later does not fill in a cached record. An unreadable mesh throws before
// anything is stored.
MeshStruct& MeshBacker::GetMesh(const std::shared_ptr<Mesh>& shareMesh) {
  const int id = shareMesh->GetInstanceID();
  if (auto it = meshs_.find(id); it != meshs_.end()) return it->second;
  if (shareMesh->destroyed() || !shareMesh->isReadable())
    throw ArgumentError("MeshBacker: mesh " + shareMesh->name() + " is not readable");
  MeshStruct m;
  m.Vertices = shareMesh->sharedVertices();
  m.VertexCount = shareMesh->vertexCount();
  const std::string& name = shareMesh->name();
  if (DoNormal) {
    m.Normals = shareMesh->sharedNormals();
    if (!m.Normals && Logger::isEditor) platform::EngineLog::Warning(name + " NO Normal");
  }
  if (DoTangents) m.Tangents = shareMesh->sharedTangents();
  m.Triangles.resize(static_cast<std::size_t>(shareMesh->subMeshCount()));
  for (int s = 0; s < shareMesh->subMeshCount(); ++s) m.Triangles[s] = shareMesh->sharedTriangles(s);
  // The first two channels get (0.5, 0.5) for each vertex when the mesh has none, which keeps
  // those lists in step with the positions. The third and fourth stay null instead.
  const auto uvOrHalf = [&](int channel, const char* message) {
    platform::MeshStream<Vector2> uv = shareMesh->sharedUV(channel);
    if (!uv) {
      platform::EngineLog::Error(name + message);
      uv = std::make_shared<const std::vector<Vector2>>(static_cast<std::size_t>(m.VertexCount),
                                                        Vector2{0.5f, 0.5f});
    }
    return uv;
  };
  if (DoUV) m.UV = uvOrHalf(0, " has no UV generating...");
  if (DoUV2) m.UV2 = uvOrHalf(1, " has no UV2 generating...");
  if (DoUV3) m.UV3 = shareMesh->sharedUV(2);
  if (DoUV4) m.UV4 = shareMesh->sharedUV(3);
  if (DoColor) m.Colors = shareMesh->sharedColors();
  // The record holds its own weights, unlike the shared streams, because Combine rewrites their
  // bone indices in place.
  if (SkinnedBones()) m.BoneWeights = shareMesh->boneWeights();
  return meshs_.emplace(id, std::move(m)).first->second;
}

namespace {
template <class T>
void Append(std::vector<T>& dst, const platform::MeshStream<T>& src) {
  if (src) dst.insert(dst.end(), src->begin(), src->end());
}
}  // namespace

template <class T>
void MeshBacker::GrowList(std::vector<T>& v, int extra) {
  const std::size_t want = v.size() + static_cast<std::size_t>(std::max(extra, 0));
  if (v.capacity() < want) v.reserve(want);
}

// Totals the batch first, so the lists grow once and not renderer by renderer.
void MeshBacker::GrowUpCapacity(const std::vector<Renderer*>& renders) {
  int vertexCount = 0, weightCount = 0;
  for (auto it = renders.rbegin(); it != renders.rend(); ++it) {
    const auto shareMesh = GetRenderMesh(*it);
    if (!shareMesh) continue;  // refused later, by the combining
    const MeshStruct& m = GetMesh(shareMesh);
    vertexCount += m.VertexCount;
    if (SkinnedBones()) weightCount += static_cast<int>(m.BoneWeights.size());
  }
  GrowUpCapacity(static_cast<int>(renders.size()), vertexCount, weightCount);
}

void MeshBacker::GrowUpCapacity(int size, int vertexCount, int boneWeightsCount) {
  GrowList(vertices_, vertexCount);
  if (DoNormal) GrowList(normals_, vertexCount);
  if (DoTangents) GrowList(tangents_, vertexCount);
  if (DoUV) GrowList(uv_[0], vertexCount);
  if (DoUV2) GrowList(uv_[1], vertexCount);
  if (DoUV3) GrowList(uv_[2], vertexCount);
  if (DoUV4) GrowList(uv_[3], vertexCount);
  if (DoColor) GrowList(colors_, vertexCount);
  if (SkinnedBones()) {
    GrowList(boneWeights_, boneWeightsCount);
    // Leaves room for 32 bones per renderer, so ten renderers reserve 320 more. This is capacity
    // only; a renderer with more bones still fits.
    const std::size_t bones = bindPoses_.size() + static_cast<std::size_t>(std::max(size, 0)) * 32;
    if (bindPoses_.capacity() < bones) bindPoses_.reserve(bones);
    if (bones_.capacity() < bones) bones_.reserve(bones);
  }
}

// Throws for what Combine could not handle. It adds to the mesh cache but not to the combined
// lists, so a refused renderer leaves them as they were. pending holds the ids accepted earlier in
// the same batch, which objectIndexs_ does not know yet.
void MeshBacker::Check(Renderer* render, const std::vector<int>& pending) {
  if (!render) throw ArgumentError("MeshBacker: no renderer");
  const auto shareMesh = GetRenderMesh(render);
  if (!shareMesh)
    throw ArgumentError("MeshBacker: " + render->gameObject().name() + " has no " +
                        (StaticPath() ? "mesh renderer with a mesh filter and mesh"
                                      : "skinned renderer with a mesh"));
  // objectIndexs_ has room for one start vertex per renderer, so a second copy could not be found
  // for updates. The other path keeps no such record and accepts repeats.
  if (StaticPath()) {
    const int id = render->GetInstanceID();
    if (objectIndexs_.count(id) || std::count(pending.begin(), pending.end(), id))
      throw DuplicateKey("MeshBacker: " + render->gameObject().name() + " is added already");
  }
  if (!render->transform().localToWorldMatrix().isFinite())
    throw ArgumentError("MeshBacker: the transform of " + render->gameObject().name() +
                        " is not finite");
  const MeshStruct& m = GetMesh(shareMesh);
  const auto& mats = render->sharedMaterials();
  // Combine pairs material i with submesh i, so a surplus material would have nothing to draw.
  // Fewer materials are accepted, and a mesh with a single submesh is not tested because it uses
  // sharedMaterial alone.
  if (m.Triangles.size() > 1 && mats.size() > m.Triangles.size())
    throw ArgumentError("MeshBacker: " + render->gameObject().name() + " has " +
                        std::to_string(mats.size()) + " materials for " +
                        std::to_string(m.Triangles.size()) + " submeshes");
  if (!SkinnedBones()) return;
  const auto* smr = static_cast<SkinnedMeshRenderer*>(render);
  const auto bones = smr->bones();
  // Combine indexes the bones and poses without testing and dereferences each bone, so a bad index
  // or a null bone has to stop here.
  const auto need = [&](int index, std::size_t poses) {
    if (index < 0 || static_cast<std::size_t>(index) >= bones.size() ||
        static_cast<std::size_t>(index) >= poses)
      throw ArgumentError("MeshBacker: bone index " + std::to_string(index) + " of " +
                          shareMesh->name() + " is past the bones or bind poses");
    if (!bones[static_cast<std::size_t>(index)])
      throw ArgumentError("MeshBacker: bone " + std::to_string(index) + " of " +
                          render->gameObject().name() + " is missing");
  };
  // Once a mesh is mapped, its weights hold combined bone indices and no longer fit this
  // renderer's array. BoneIndexs keeps the source indices, so those are tested instead; SIZE_MAX
  // lifts the pose limit because the poses are already cached.
  if (!m.IsMappingedBones) {
    if (static_cast<int>(m.BoneWeights.size()) != m.VertexCount)
      throw ArgumentError("MeshBacker: " + shareMesh->name() + " has " +
                          std::to_string(m.BoneWeights.size()) + " bone weights for " +
                          std::to_string(m.VertexCount) + " vertices");
    const std::size_t poses = shareMesh->bindposes().size();
    for (const BoneWeight& w : m.BoneWeights)
      for (int s = 0; s < 4; ++s) need(w.boneIndex(s), poses);
  } else {
    for (int i : m.BoneIndexs) need(i, SIZE_MAX);
  }
}

// The whole batch is checked before anything is combined, so one bad renderer leaves all of them
// out. Both loops run from last to first: the last renderer gets the lowest vertex indices.
void MeshBacker::AddGameObjects(const std::vector<Renderer*>& renders) {
  CheckUsable();
  std::vector<int> pending;
  for (auto it = renders.rbegin(); it != renders.rend(); ++it) {
    Check(*it, pending);
    pending.push_back((*it)->GetInstanceID());
  }
  Initialize();
  GrowUpCapacity(renders);
  for (auto it = renders.rbegin(); it != renders.rend(); ++it) Combine(*it);
}

void MeshBacker::AddGameObject(Renderer* render) {
  CheckUsable();
  Check(render, {});
  Initialize();
  Combine(render);
}

// Unlike AddGameObject this does not call Initialize, and Apply does nothing until Initialize has
// made the mesh.
void MeshBacker::CombieObject(Renderer* render) {
  CheckUsable();
  Check(render, {});
  Combine(render);
}

// Relies on Check having passed for this renderer, since the casts and array accesses here are not
// tested again.
void MeshBacker::Combine(Renderer* render) {
  const auto shareMesh = GetRenderMesh(render);
  MeshStruct& mesh = GetMesh(shareMesh);

  if (SkinnedBones()) {
    auto* smr = static_cast<SkinnedMeshRenderer*>(render);
    const auto renderBones = smr->bones();
    // The first copy of a mesh maps its bones and rewrites its cached weights; later copies reuse
    // that mapping with a shift.
    if (!mesh.IsMappingedBones) {
      mesh.IsMappingedBones = true;
      bounds_.Encapsulate(render->bounds());
      mesh.Bounds = shareMesh->bounds();
      const std::vector<Matrix4x4> poses = shareMesh->bindposes();
      mesh.BoneIndexs.clear();
      mesh.BoneIndexs.reserve(renderBones.size());
      mesh.Bindposes.clear();
      mesh.Bindposes.reserve(poses.size());
      mesh.BoneBegin = static_cast<int>(bones_.size());
      for (BoneWeight& w : mesh.BoneWeights) {
        // All four slots are mapped, even those with a weight of 0, so their bones are taken as
        // well.
        for (int s = 0; s < 4; ++s) {
          const int src = w.boneIndex(s);
          platform::Transform* b = renderBones[static_cast<std::size_t>(src)];
          const Matrix4x4& p = poses[static_cast<std::size_t>(src)];
          // Bone and bind pose share one index, so the same object with another pose needs its own
          // entry.
          BoneKey key{b->gameObject().GetInstanceID(), {}};
          std::memcpy(key.bindPose.data(), p.m.data(), sizeof key.bindPose);
          // The size before the push is the new element's index: with 10 bones present, the first
          // new bone gets 10, and later slots with the same key find 10 again.
          auto [it, added] = boneIndexs_.try_emplace(key, static_cast<int>(bones_.size()));
          if (added) {
            bones_.emplace_back(&b->gameObject());
            bindPoses_.push_back(p);
            mesh.BoneIndexs.push_back(src);
            mesh.Bindposes.push_back(p);
          }
          w.SetBoneIndex(s, it->second);
        }
        boneWeights_.push_back(w);
      }
      // Emptied after each mesh so that its bones form one unbroken run from BoneBegin. If a mesh
      // shared entries with an earlier one, the single shift used for its later copies would move
      // those indices wrongly.
      boneIndexs_.clear();
    } else {
      bounds_.Encapsulate(render->bounds());
      // Must be computed before bones_ grows. If the first copy began at 10 and 45 bones are
      // present now, the shift is 35 and index 12 becomes 47.
      const int shift = static_cast<int>(bones_.size()) - mesh.BoneBegin;
      for (int i : mesh.BoneIndexs)
        bones_.emplace_back(&renderBones[static_cast<std::size_t>(i)]->gameObject());
      bindPoses_.insert(bindPoses_.end(), mesh.Bindposes.begin(), mesh.Bindposes.end());
      // Taken by value so that the cached weights keep the first copy's indices, to which each
      // shift is relative.
      for (BoneWeight w : mesh.BoneWeights) {
        for (int s = 0; s < 4; ++s) w.SetBoneIndex(s, w.boneIndex(s) + shift);
        boneWeights_.push_back(w);
      }
    }
  }

  // The source disappears at once, while the combined mesh shows it only after Apply.
  render->SetEnabled(false);
  // Read before the append, so it is the index of this mesh's first vertex: after meshes of 100
  // and 50 vertices it is 150.
  const int vertIndex = static_cast<int>(vertices_.size());
  if (StaticPath()) objectIndexs_.emplace(render->GetInstanceID(), vertIndex);

  // Positions go in as the source mesh has them, in its local space; on the static path
  // UpdateMeshRenderObject writes the world positions.
  Append(vertices_, mesh.Vertices);
  if (DoNormal) Append(normals_, mesh.Normals);
  if (DoTangents) Append(tangents_, mesh.Tangents);
  if (DoUV) Append(uv_[0], mesh.UV);
  if (DoUV2) Append(uv_[1], mesh.UV2);
  if (DoUV3) Append(uv_[2], mesh.UV3);
  if (DoUV4) Append(uv_[3], mesh.UV4);
  if (DoColor) Append(colors_, mesh.Colors);

  const bool invert = IsMatrixMirrored(render->transform().localToWorldMatrix());
  if (mesh.Triangles.size() <= 1) {
    CollectTrianglesAndMaterials(mesh, 0, invert, vertIndex, render->sharedMaterial());
  } else {
    const auto& mats = render->sharedMaterials();
    for (std::size_t i = 0; i < mats.size(); ++i)
      CollectTrianglesAndMaterials(mesh, static_cast<int>(i), invert, vertIndex, mats[i]);
  }
}

// The sign of the triple product of the rows tells whether the matrix flips handedness. A scale of
// (-1, 1, 1) gives -1, so mirrored; two negative axes give 1. Including the translation in the
// length only scales a row by a positive factor. A row of almost no length becomes zero, and the
// answer is then false.
bool MeshBacker::IsMatrixMirrored(const Matrix4x4& tm) {
  Vector3 r[3];
  for (int row = 0; row < 3; ++row) {
    const platform::Vector4 v = tm.GetRow(row);
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    r[row] = len > 1e-5f ? Vector3{v.x / len, v.y / len, v.z / len} : Vector3{};
  }
  return Vector3::Dot(r[2], Vector3::Cross(r[0], r[1])) < 0;
}

// triangles_[i] belongs to materials_[i], and materials are matched by pointer, so equal but
// separate ones get separate lists. triangles_ may be longer than materials_ but not shorter. A
// missing submesh counts as empty; its material is still recorded, and Apply leaves it out if the
// list stays empty.
void MeshBacker::CollectTrianglesAndMaterials(const MeshStruct& mesh, int subMeshId,
                                              bool invertTriangles, int vertIndex,
                                              const std::shared_ptr<Material>& mat) {
  static const std::vector<int> kNone;
  const platform::MeshStream<int>* sub =
      subMeshId >= 0 && subMeshId < static_cast<int>(mesh.Triangles.size())
          ? &mesh.Triangles[static_cast<std::size_t>(subMeshId)]
          : nullptr;
  const std::vector<int>& t = sub && *sub ? **sub : kNone;
  const auto found = std::find(materials_.begin(), materials_.end(), mat);
  std::vector<int>* list;
  if (found == materials_.end()) {
    if (triangles_.size() > materials_.size()) {
      list = &triangles_[materials_.size()];  // a spare list kept by Clear
    } else {
      triangles_.emplace_back();
      triangles_.back().reserve(t.size() * 2);
      list = &triangles_.back();
    }
    materials_.push_back(mat);
  } else {
    list = &triangles_[static_cast<std::size_t>(found - materials_.begin())];
    // Doubling keeps repeated adds cheap: at capacity 300 with 290 used, 60 more indices reserve
    // 600.
    if (list->capacity() - list->size() < t.size())
      list->reserve(2 * std::max(list->capacity(), t.size()));
  }
  const std::size_t first = list->size();
  for (int i : t) list->push_back(vertIndex + i);
  // Swapping two corners reverses the winding, so 4, 5, 6 becomes 5, 4, 6 and a mirrored mesh
  // keeps its front faces outward. Starting at first spares the triangles that earlier renderers
  // put in this list.
  if (invertTriangles)
    for (std::size_t k = first; k + 1 < list->size(); k += 3) std::swap((*list)[k], (*list)[k + 1]);
}

// Computes from the cached source arrays and not from the last result, so repeated calls do not
// accumulate. A renderer that was not added, or whose mesh is not cached, is skipped silently. The
// result shows after ApplyUpdate or Apply.
void MeshBacker::UpdateMeshRenderObject(Renderer* r) {
  if (!StaticPath()) {
    platform::EngineLog::Error("UpdateMeshRenderObject Only for MeshRender");
    return;
  }
  if (!r) return;
  const MeshFilter* f = r->GetComponent<MeshFilter>();
  if (!f || !f->sharedMesh) return;
  const auto rec = meshs_.find(f->sharedMesh->GetInstanceID());
  const auto at = objectIndexs_.find(r->GetInstanceID());
  if (rec == meshs_.end() || at == objectIndexs_.end()) return;
  const MeshStruct& mesh = rec->second;
  const Matrix4x4 m = r->transform().localToWorldMatrix();
  if (!m.isFinite()) {
    platform::EngineLog::Error("UpdateMeshRenderObject: the transform of " +
                               r->gameObject().name() + " is not finite");
    return;
  }
  if (!mesh.Vertices) return;
  const std::size_t base = static_cast<std::size_t>(at->second);
  const std::size_t n = mesh.Vertices->size();
  // Column-major: a(row, col) = m[col * 4 + row].
  const float a00 = m.m[0], a10 = m.m[1], a20 = m.m[2];
  const float a01 = m.m[4], a11 = m.m[5], a21 = m.m[6];
  const float a02 = m.m[8], a12 = m.m[9], a22 = m.m[10];
  const float t0 = m.m[12], t1 = m.m[13], t2 = m.m[14];
  Vector3* out = vertices_.data() + base;
  for (std::size_t k = 0; k < n; ++k) {
    const Vector3& p = (*mesh.Vertices)[k];
    out[k] = {a00 * p.x + a01 * p.y + a02 * p.z + t0, a10 * p.x + a11 * p.y + a12 * p.z + t1,
              a20 * p.x + a21 * p.y + a22 * p.z + t2};
  }
  // A combined stream is shorter than the positions when some source lacked it; then this
  // source's entries are not where its vertices are, and are left alone.
  if (DoNormal && mesh.Normals && mesh.Normals->size() == n && normals_.size() >= base + n) {
    Vector3* on = normals_.data() + base;
    for (std::size_t k = 0; k < n; ++k) {
      const Vector3& v = (*mesh.Normals)[k];
      // A direction takes no translation, and normalizing removes the length that scale gives it.
      on[k] = Vector3{a00 * v.x + a01 * v.y + a02 * v.z, a10 * v.x + a11 * v.y + a12 * v.z,
                      a20 * v.x + a21 * v.y + a22 * v.z}
                  .normalized();
    }
  }
  if (DoTangents && mesh.Tangents && mesh.Tangents->size() == n && tangents_.size() >= base + n) {
    Vector4* ot = tangents_.data() + base;
    for (std::size_t k = 0; k < n; ++k) {
      const Vector4& v = (*mesh.Tangents)[k];
      // The w of a tangent is the sign of the bitangent and not a coordinate, so it passes
      // unchanged.
      ot[k] = {a00 * v.x + a01 * v.y + a02 * v.z, a10 * v.x + a11 * v.y + a12 * v.z,
               a20 * v.x + a21 * v.y + a22 * v.z, v.w};
    }
  }
}

void MeshBacker::Apply() {
  CheckUsable();
  if (!renderMesh_) return;  // nothing added yet
  Mesh& mesh = *renderMesh_;
  Renderer* r = render_.Get();
  // Emptied first, so that old triangles do not point past the end of a shorter vertex list.
  mesh.Clear();
  if (vertices_.empty()) {
    if (r) r->SetEnabled(false);
    return;
  }
  // Materials whose lists stayed empty get no submesh, so they leave the material array too:
  // the i-th material then draws the i-th submesh.
  std::vector<std::shared_ptr<Material>> drawn;
  drawn.reserve(materials_.size());
  for (std::size_t i = 0; i < materials_.size(); ++i)
    if (!triangles_[i].empty()) drawn.push_back(materials_[i]);
  if (r) {
    r->SetEnabled(true);
    r->SetSharedMaterials(drawn);
  }
  // 65534 vertices keep 16-bit indices and 65535 switch to 32 bits. The format is set before the
  // triangles whose indices it must hold.
  const auto wide = vertices_.size() >= 65535 ? platform::IndexFormat::UInt32
                                              : platform::IndexFormat::UInt16;
  if (mesh.indexFormat() != wide) mesh.SetIndexFormat(wide);
  mesh.SetVertices(vertices_);
  mesh.SetSubMeshCount(static_cast<int>(drawn.size()));
  int submesh = 0;
  // Skips the same empty lists as the loop that built drawn, and in the same order, which keeps
  // submesh and material numbers equal. Spare lists past the last material are empty too.
  for (const auto& list : triangles_)
    if (!list.empty()) mesh.SetTriangles(list, submesh++, false);
  if (DoNormal && !normals_.empty()) mesh.SetNormals(normals_);
  if (DoTangents && !tangents_.empty()) mesh.SetTangents(tangents_);
  if (DoUV && !uv_[0].empty()) mesh.SetUV(0, uv_[0]);
  if (DoUV2 && !uv_[1].empty()) mesh.SetUV(1, uv_[1]);
  if (DoUV3 && !uv_[2].empty()) mesh.SetUV(2, uv_[2]);
  if (DoUV4 && !uv_[3].empty()) mesh.SetUV(3, uv_[3]);
  if (DoColor && !colors_.empty()) mesh.SetColors(colors_);
  if (SkinnedBones()) {
    // The cast also gives null when the renderer is gone; the mesh still receives its poses and
    // weights.
    if (auto* smr = dynamic_cast<SkinnedMeshRenderer*>(r)) {
      smr->SetBones(bones());
      smr->localBounds = bounds_;
    }
    mesh.SetBindposes(bindPoses_);
    mesh.SetBoneWeights(boneWeights_);
  }
  mesh.RecalculateBounds();
}

// Uploads just the streams that UpdateMeshRenderObject rewrites. Triangles, UVs and colours stay
// as Apply left them, so renderers added since then need Apply instead.
void MeshBacker::ApplyUpdate() {
  CheckUsable();
  if (!renderMesh_) return;
  Mesh& mesh = *renderMesh_;
  mesh.SetVertices(vertices_);
  if (DoNormal && !normals_.empty()) mesh.SetNormals(normals_);
  if (DoTangents && !tangents_.empty()) mesh.SetTangents(tangents_);
  mesh.RecalculateBounds();
}

std::vector<platform::Transform*> MeshBacker::bones() const {
  std::vector<platform::Transform*> out;
  out.reserve(bones_.size());
  // A destroyed bone leaves a null in its place, not a shorter list, because weights and bind
  // poses refer to bones by position.
  for (const auto& h : bones_) out.push_back(h.Alive() ? &h.Get()->transform() : nullptr);
  return out;
}

// Keeps the capacity of the vertex lists for the next batch, and the emptied triangle lists are
// handed out again. The mesh cache has to go too: its mapped weights and BoneBegin refer to the
// bones dropped here.
void MeshBacker::Clear() {
  objectIndexs_.clear();
  meshs_.clear();
  boneIndexs_.clear();
  materials_.clear();
  vertices_.clear();
  normals_.clear();
  tangents_.clear();
  for (auto& u : uv_) u.clear();
  colors_.clear();
  for (auto& list : triangles_) list.clear();
  bones_.clear();
  boneWeights_.clear();
  bindPoses_.clear();
  // The scene object itself is not destroyed here; only this class's references to it and to the
  // mesh are dropped.
  render_.Reset();
  if (renderMesh_) {
    renderMesh_->UploadMeshData(true);
    renderMesh_.reset();
  }
  bounds_ = platform::Bounds();
}

void MeshBacker::Dispose() {
  if (Logger::isEditor && !vertices_.empty())
    platform::EngineLog::Error("Please invoke Clear first.");
  disposed_ = true;
  // Swapping with an empty temporary frees the memory, which clear would keep.
  std::unordered_map<int, MeshStruct>().swap(meshs_);
  render_.Reset();
  renderMesh_.reset();
  std::vector<Vector3>().swap(vertices_);
  std::vector<Vector3>().swap(normals_);
  std::vector<Vector4>().swap(tangents_);
  for (auto& u : uv_) std::vector<Vector2>().swap(u);
  std::vector<Color>().swap(colors_);
  std::vector<std::vector<int>>().swap(triangles_);
  std::vector<std::shared_ptr<Material>>().swap(materials_);
  std::unordered_map<int, int>().swap(objectIndexs_);
  boneIndexs_.clear();
  std::vector<platform::Handle<platform::SceneObject>>().swap(bones_);
  std::vector<BoneWeight>().swap(boneWeights_);
  std::vector<Matrix4x4>().swap(bindPoses_);
}

}  // namespace Core
