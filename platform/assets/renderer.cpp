/*
 * Works out what renderers cover in the world, keeps their material slots, and skins meshes on the
 * CPU. BakeMesh checks the mesh and its bones, turns each bone into one matrix and passes these to
 * SkinVertices, which does no checking of its own. The target mesh is cleared only after the last
 * check has passed, so a refused bake leaves it as it was.
 */
#include "platform/assets/renderer.h"

#include <algorithm>
#include <string>

#include "platform/base/log.h"
#include "platform/engine/scene_object.h"

namespace platform {

void MaterialPropertyBlock::SetTexture(std::string_view property, std::shared_ptr<Texture2D> t) {
  SetTexture(Shader::PropertyToID(property), std::move(t));
}
void MaterialPropertyBlock::SetTexture(int id, std::shared_ptr<Texture2D> t) {
  textures_[id] = std::move(t);
}
std::shared_ptr<Texture2D> MaterialPropertyBlock::GetTexture(std::string_view property) const {
  auto it = textures_.find(Shader::PropertyToID(property));
  return it == textures_.end() ? nullptr : it->second;
}

Bounds TrailRenderer::bounds() const { return Bounds(transform().position(), {}); }
Bounds SpriteRenderer::bounds() const { return Bounds(transform().position(), {}); }

// Every call with a material makes a new copy, even for the same one. Passing an instance back in
// copies it again, so "Wood (Instance)" becomes "Wood (Instance) (Instance)". Null makes no copy
// and is not counted.
void Renderer::SetMaterial(const std::shared_ptr<Material>& m) {
  if (!m) return SetSharedMaterial(nullptr);
  ++instances_;
  SetSharedMaterial(m->Copy(m->name() + " (Instance)"));
}

void Renderer::SetPropertyBlock(const MaterialPropertyBlock& block) {
  block_ = block;
  ++blockSets_;
}

// Touches the first slot only: {A, B} given C becomes {C, B}. Null on an empty list still adds a
// slot, one without a material.
void Renderer::SetSharedMaterial(std::shared_ptr<Material> m) {
  if (materials_.empty()) {
    materials_.push_back(std::move(m));
  } else {
    materials_.front() = std::move(m);
  }
}

Bounds MeshRenderer::bounds() const {
  const MeshFilter* f = GetComponent<MeshFilter>();
  if (!f || !f->sharedMesh) return Bounds(transform().position(), {});
  return f->sharedMesh->bounds().Transformed(transform().localToWorldMatrix());
}

// A destroyed bone leaves a null in its place instead of being dropped, so positions in the result
// still match the bone indices of the mesh's weights.
std::vector<Transform*> SkinnedMeshRenderer::bones() const {
  std::vector<Transform*> out;
  out.reserve(bones_.size());
  for (const auto& h : bones_) out.push_back(h.Alive() ? &h.Get()->transform() : nullptr);
  return out;
}

void SkinnedMeshRenderer::SetBones(const std::vector<Transform*>& bones) {
  bones_.clear();
  bones_.reserve(bones.size());
  // Null entries keep their slot too. BakeMesh pairs bones with bind poses by position, so
  // skipping one would shift all bones after it.
  for (Transform* t : bones) bones_.emplace_back(t ? &t->gameObject() : nullptr);
}

Transform* SkinnedMeshRenderer::rootBone() const {
  return rootBone_.Alive() ? &rootBone_.Get()->transform() : nullptr;
}

void SkinnedMeshRenderer::SetRootBone(Transform* bone) {
  rootBone_ = Handle<SceneObject>(bone ? &bone->gameObject() : nullptr);
}

Bounds SkinnedMeshRenderer::bounds() const {
  const Transform* root = rootBone();
  return localBounds.Transformed((root ? *root : transform()).localToWorldMatrix());
}

// Needs at least one weight entry per position, and a bone index within `skin` for every slot
// whose weight is not zero. Normals or tangents whose count differs from the positions are treated
// as absent and give an empty output.
void SkinVertices(const std::vector<Matrix4x4>& skin, const std::vector<BoneWeight>& weights,
                  const std::vector<Vector3>& positions, const std::vector<Vector3>& normals,
                  const std::vector<Vector4>& tangents, std::vector<Vector3>& outPositions,
                  std::vector<Vector3>& outNormals, std::vector<Vector4>& outTangents) {
  const std::size_t n = positions.size();
  outPositions.resize(n);
  outNormals.resize(normals.size() == n ? n : 0);
  outTangents.resize(tangents.size() == n ? n : 0);
  for (std::size_t i = 0; i < n; ++i) {
    const BoneWeight& w = weights[i];
    // The blended matrix, then one transform per stream.
    Matrix4x4 m;
    const float ws[4] = {w.weight0, w.weight1, w.weight2, w.weight3};
    const int bs[4] = {w.boneIndex0, w.boneIndex1, w.boneIndex2, w.boneIndex3};
    for (int s = 0; s < 4; ++s) {
      // An unused slot is skipped before its bone index is looked up.
      if (ws[s] == 0) continue;
      const Matrix4x4& b = skin[static_cast<std::size_t>(bs[s])];
      // Elements 0 to 11 hold the three axis columns and 12 to 14 the translation. With weights
      // 0.75 and 0.25 on bones whose element 12 is 4 and 8, the blend is 3 + 2 = 5. Element 15 is
      // left out because transforming points and directions this way does not use it.
      for (int k = 0; k < 12; ++k) m.m[k] += b.m[k] * ws[s];
      m.m[12] += b.m[12] * ws[s];
      m.m[13] += b.m[13] * ws[s];
      m.m[14] += b.m[14] * ws[s];
    }
    outPositions[i] = m.MultiplyPoint3x4(positions[i]);
    // Blending and scaling change the length of a direction, so it is normalised again.
    if (!outNormals.empty()) outNormals[i] = m.MultiplyVector(normals[i]).normalized();
    if (!outTangents.empty()) {
      const Vector4& t = tangents[i];
      const Vector3 d = m.MultiplyVector({t.x, t.y, t.z}).normalized();
      // w is the handedness sign, not part of the direction, so it passes through unchanged.
      outTangents[i] = {d.x, d.y, d.z, t.w};
    }
  }
}

// `out` must be a different mesh from sharedMesh, because the source is still read after
// out.Clear().
bool SkinnedMeshRenderer::BakeMesh(Mesh& out) {
  if (!sharedMesh || sharedMesh->destroyed() || !sharedMesh->isReadable()) {
    EngineLog::Error("BakeMesh: the skinned renderer has no readable mesh");
    return false;
  }
  const Mesh& src = *sharedMesh;
  const auto& weights = src.boneWeights();
  const auto& poses = src.bindposes();
  const int n = src.vertexCount();
  std::vector<Matrix4x4> skin;
  // A mesh without weights skips this block, so missing bones or unmatched bind poses do not stop
  // its bake.
  if (!weights.empty()) {
    if (static_cast<int>(weights.size()) != n) {
      EngineLog::Error("BakeMesh: bone weights do not match the vertex count");
      return false;
    }
    const int boneCount = static_cast<int>(bones_.size());
    if (static_cast<int>(poses.size()) != boneCount) {
      EngineLog::Error("BakeMesh: bind poses do not match the bones");
      return false;
    }
    int highest = 0;  // indices are never negative (the mesh checks)
    for (const BoneWeight& w : weights)
      highest = std::max({highest, w.boneIndex0, w.boneIndex1, w.boneIndex2, w.boneIndex3});
    // Slots with zero weight count here as well. With 3 bones the valid indices are 0 to 2; with
    // no bones a weighted mesh is refused, since 0 >= 0.
    if (highest >= boneCount) {
      EngineLog::Error("BakeMesh: bone index " + std::to_string(highest) +
                       " past the bone count " + std::to_string(boneCount));
      return false;
    }
    const Matrix4x4 toLocal = transform().worldToLocalMatrix();
    skin.reserve(bones_.size());
    for (std::size_t b = 0; b < bones_.size(); ++b) {
      if (!bones_[b].Alive()) {
        EngineLog::Error("BakeMesh: bone " + std::to_string(b) + " is missing");
        return false;
      }
      // Read from right to left: the bind pose takes a vertex from mesh space into the bone's
      // space, the bone's current transform takes that to the world, and toLocal brings it into
      // the renderer's space. Changing the order of the factors gives a different result.
      skin.push_back(toLocal * bones_[b].Get()->transform().localToWorldMatrix() * poses[b]);
      if (!skin.back().isFinite()) {
        EngineLog::Error("BakeMesh: a bone transform is not finite");
        return false;
      }
    }
  }
  std::vector<Vector3> pos, nor;
  std::vector<Vector4> tan;
  if (weights.empty()) {
    pos = src.vertices();
    nor = src.normals();
    tan = src.tangents();
  } else {
    SkinVertices(skin, weights, src.vertices(), src.normals(), src.tangents(), pos, nor, tan);
  }
  if (!out.isReadable() || out.destroyed()) {
    EngineLog::Error("BakeMesh: the target mesh is not writable");
    return false;
  }
  out.Clear();
  out.SetIndexFormat(src.indexFormat());
  out.SetVertices(std::move(pos));
  out.SetNormals(std::move(nor));
  out.SetTangents(std::move(tan));
  // Unmoved streams are shared with the source, not copied.
  for (int c = 0; c < 4; ++c) out.ShareUV(c, src.sharedUV(c));
  out.ShareColors(src.sharedColors());
  out.SetSubMeshCount(src.subMeshCount());
  for (int s = 0; s < src.subMeshCount(); ++s) out.ShareTriangles(src.sharedTriangles(s), s, false);
  // Skinning moves the vertices, so the source's bounds no longer fit and are worked out from the
  // new positions.
  out.RecalculateBounds();
  ++bakes_;
  return true;
}

}  // namespace platform
