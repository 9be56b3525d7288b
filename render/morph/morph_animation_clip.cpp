#include "render/morph/morph_animation_clip.h"

#include <cmath>

namespace Core {

using platform::Mesh;

std::unique_ptr<MorphAnimationClip> MorphAnimationClip::Create(
    const platform::AnimationClip& ac, std::shared_ptr<Mesh> sharedMesh, MeshStack* recycles,
    std::string& error) {
  if (!std::isfinite(ac.length) || !(ac.length > 0) || !std::isfinite(ac.frameRate) ||
      !(ac.frameRate > 0)) {
    error = "MorphAnimation: clip " + ac.name() + " has no frames";
    return nullptr;
  }
  const float frameRate = 1.0f / ac.frameRate;
  const float frames = std::ceil(ac.length / frameRate);
  if (!(frames >= 1) || frames > 32767) {
    error = "MorphAnimation: clip " + ac.name() + " has more than 32767 frames";
    return nullptr;
  }
  std::unique_ptr<MorphAnimationClip> c(new MorphAnimationClip());
  c->NameHash = ac.GetInstanceID();
  c->sharedMesh = std::move(sharedMesh);
  c->recycles = recycles;
  c->length = ac.length;
  c->frameRate = frameRate;
  c->totulFrames = static_cast<std::int16_t>(frames);
  c->meshs.resize(static_cast<std::size_t>(c->totulFrames));
  c->ordered.assign(static_cast<std::size_t>(c->totulFrames), false);
  c->verts.resize(static_cast<std::size_t>(c->totulFrames));
  c->baked_.assign(static_cast<std::size_t>(c->totulFrames), false);
  c->IsOnce = ac.wrapMode != platform::WrapMode::Loop;
  return c;
}

int MorphAnimationClip::TimeToFrame(float time) const {
  if (!std::isfinite(time)) return 0;
  if (IsOnce) {
    if (time >= length) return totulFrames - 1;
    if (time < 0) return 0;
    return std::min(static_cast<int>(time / frameRate), totulFrames - 1);
  }
  float q = std::floor(time / frameRate);
  // Far beyond int range only after years of play: reduce first, the slot is the same.
  if (std::fabs(q) > 1e9f) q = std::fmod(q, static_cast<float>(totulFrames));
  return static_cast<int>(q);
}

int MorphAnimationClip::Reduce(int frameId) const {
  const int r = frameId % totulFrames;
  return r < 0 ? r + totulFrames : r;
}

void MorphAnimationClip::OrderFrame(int frameId) {
  if (meshs.empty()) return;  // disposed
  ordered[static_cast<std::size_t>(Reduce(frameId))] = true;
}

void MorphAnimationClip::DrawFrame(int frameId, platform::MeshFilter& mf,
                                   platform::SkinnedMeshRenderer& smr,
                                   const std::shared_ptr<platform::AnimationClip>& ac,
                                   platform::SceneObject& o) {
  if (meshs.empty() || !ac) return;  // disposed
  const auto i = static_cast<std::size_t>(Reduce(frameId));
  if (meshs[i]) {
    mf.sharedMesh = meshs[i];
    return;
  }
  std::shared_ptr<Mesh> mesh;
  bool fresh = false;
  if (!recycles->empty()) {
    mesh = std::move(recycles->back());
    recycles->pop_back();
  } else {
    mesh = Mesh::Create();
    fresh = true;
  }
  if (baked_[i]) {
    mesh->ShareVertices(verts[i]);
    if (fresh) {
      const Mesh& src = *sharedMesh;
      mesh->SetIndexFormat(src.indexFormat());
      mesh->ShareUV(0, src.sharedUV(0));
      mesh->SetSubMeshCount(src.subMeshCount());
      for (int s = 0; s < src.subMeshCount(); ++s) mesh->ShareTriangles(src.sharedTriangles(s), s, false);
      mesh->ShareNormals(src.sharedNormals());
      mesh->SetBounds(src.bounds());
      if (mesh->vertexCount() < mesh->indexCount()) mesh->RecalculateTangents();
    }
    mesh->RecalculateBounds();
  } else {
    platform::Transform& t = o.transform();
    const platform::Vector3 scale = t.localScale();
    t.SetLocalScale(platform::Vector3::one());
    smr.sharedMesh = sharedMesh;
    ac->SampleAnimation(o, frameRate * static_cast<float>(i));
    const bool ok = smr.BakeMesh(*mesh);
    t.SetLocalScale(scale);
    if (!ok) {
      recycles->push_back(std::move(mesh));
      return;
    }
    mesh->SetBindposes({});
    mesh->SetBoneWeights({});
    mesh->SetColors({});
    mesh->ShareNormals(sharedMesh->sharedNormals());
    verts[i] = mesh->sharedVertices();
    baked_[i] = true;
  }
  meshs[i] = mesh;
  mf.sharedMesh = std::move(mesh);
}

void MorphAnimationClip::RecycleMesh() {
  for (std::size_t i = 0; i < meshs.size(); ++i) {
    if (ordered[i]) {
      ordered[i] = false;
    } else if (meshs[i]) {
      recycles->push_back(std::move(meshs[i]));
      meshs[i].reset();
    }
  }
}

void MorphAnimationClip::Dispose() {
  for (auto& m : meshs)
    if (m) recycles->push_back(std::move(m));
  meshs.clear();
  ordered.clear();
  verts.clear();
  baked_.clear();
}

}  // namespace Core
