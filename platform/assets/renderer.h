// The engine's renderers as CPU state: a mesh filter holding a shared mesh, the mesh renderer
// that draws it, and the skinned renderer with its bones and a CPU linear-blend-skinning
// BakeMesh. Renderers hold an ordered list of shared materials, compared by identity (the same
// shared_ptr); a null entry is a material slot without a material. Switching a renderer off is
// Component::SetEnabled(false).
//
// Ownership: the engine owns the components (through their scene objects); meshes and materials
// are shared. Bones are held as handles: a destroyed bone reads as null.
// Thread-safety: main thread only.
// Failure: BakeMesh refuses (engine error, target untouched, false) a mesh whose weights or bind
// poses do not match its bones, a missing or destroyed bone, or a non-finite transform.
#pragma once

#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/assets/assets.h"
#include "platform/assets/mesh.h"
#include "platform/engine/component.h"

namespace platform {

// Per-renderer shader values that override the materials' without copying them (the engine's
// material property block); textures only, as far as the system sets them.
class MaterialPropertyBlock {
 public:
  void SetTexture(std::string_view property, std::shared_ptr<Texture2D> texture);
  void SetTexture(int propertyId, std::shared_ptr<Texture2D> texture);
  std::shared_ptr<Texture2D> GetTexture(std::string_view property) const;
  bool isEmpty() const { return textures_.empty(); }
  void Clear() { textures_.clear(); }

 private:
  std::map<int, std::shared_ptr<Texture2D>> textures_;  // by property id
};

class Renderer : public Component {
 public:
  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  void SetSharedMaterials(std::vector<std::shared_ptr<Material>> m) { materials_ = std::move(m); }
  // The first slot (null when there is none).
  std::shared_ptr<Material> sharedMaterial() const {
    return materials_.empty() ? nullptr : materials_.front();
  }
  // Replaces the first slot (adds one when there is none).
  void SetSharedMaterial(std::shared_ptr<Material> m);
  // The renderer's own material: a copy of `m` named "<name> (Instance)" in the first slot (null
  // empties the slot). Each copy counts in materialInstances().
  void SetMaterial(const std::shared_ptr<Material>& m);
  int materialInstances() const { return instances_; }
  // Replaces the renderer's block (a copy is kept); propertyBlockSets() counts the calls.
  void SetPropertyBlock(const MaterialPropertyBlock& block);
  const MaterialPropertyBlock& propertyBlock() const { return block_; }
  int propertyBlockSets() const { return blockSets_; }
  // The world-space box of what it draws.
  virtual Bounds bounds() const = 0;
  std::string TypeName() const override { return "Renderer"; }

 private:
  std::vector<std::shared_ptr<Material>> materials_;
  int instances_ = 0;
  MaterialPropertyBlock block_;
  int blockSets_ = 0;
};

class MeshFilter : public Component {
 public:
  std::shared_ptr<Mesh> sharedMesh;
  std::string TypeName() const override { return "MeshFilter"; }
};

// Draws the mesh of the MeshFilter on the same object.
class MeshRenderer : public Renderer {
 public:
  Bounds bounds() const override;
  std::string TypeName() const override { return "MeshRenderer"; }
};

class SkinnedMeshRenderer : public Renderer {
 public:
  std::shared_ptr<Mesh> sharedMesh;
  bool updateWhenOffscreen = false;
  // Relative to the root bone (or to the renderer's own transform without one).
  Bounds localBounds;

  // Destroyed bones read as null.
  std::vector<Transform*> bones() const;
  void SetBones(const std::vector<Transform*>& bones);
  int boneCount() const { return static_cast<int>(bones_.size()); }
  Transform* rootBone() const;
  void SetRootBone(Transform* bone);

  Bounds bounds() const override;
  std::string TypeName() const override { return "SkinnedMeshRenderer"; }

  // Skins sharedMesh at the bones' current pose into `out`, in the renderer's local space: each
  // position is sum over the four slots of weight x (worldToLocal x bone localToWorld x bind
  // pose) x vertex; normals and tangents (xyz, w kept) by the same linear parts, normalised.
  // Streams not moved by skinning (uv, colours, triangles) are copied; the result is a static
  // mesh, so it gets no bone weights or bind poses. Without bone weights the mesh is copied as
  // it is. Answers false on the failures above.
  bool BakeMesh(Mesh& out);
  int bakeCount() const { return bakes_; }

 private:
  std::vector<Handle<SceneObject>> bones_;
  Handle<SceneObject> rootBone_;
  int bakes_ = 0;
};

// Draws a trail behind its moving object; the headless engine keeps only how often it was cleared.
class TrailRenderer : public Renderer {
 public:
  void Clear() { ++clears_; }
  int clearCount() const { return clears_; }
  Bounds bounds() const override;
  std::string TypeName() const override { return "TrailRenderer"; }

 private:
  int clears_ = 0;
};

// Draws one sprite (null: nothing).
class SpriteRenderer : public Renderer {
 public:
  std::shared_ptr<Sprite> sprite;
  Bounds bounds() const override;
  std::string TypeName() const override { return "SpriteRenderer"; }
};

// The same skinning on plain arrays (the renderer's BakeMesh and the tests use it): `skin[b]` is
// the matrix of bone b (worldToLocal x bone x bind pose). Empty outputs for empty inputs.
void SkinVertices(const std::vector<Matrix4x4>& skin, const std::vector<BoneWeight>& weights,
                  const std::vector<Vector3>& positions, const std::vector<Vector3>& normals,
                  const std::vector<Vector4>& tangents, std::vector<Vector3>& outPositions,
                  std::vector<Vector3>& outNormals, std::vector<Vector4>& outTangents);

}  // namespace platform
