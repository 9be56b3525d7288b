// MeshBacker: merges the meshes of many renderers into one mesh drawn by one new renderer, to cut
// draw calls. Static meshes (MESH_RENDER: mesh renderers with a mesh filter) stay in their own
// local space until UpdateMeshRenderObject writes them in world space; skinned meshes (every
// other type: skinned renderers) have their bones merged into one bone list (bone data only for
// SKINNED_MESH_RENDER). One submesh per distinct material (compared by identity; a null material
// is a material too). Source renderers are switched off as they are added and stay off.
//
// Use: set the options, AddGameObjects / AddGameObject, then Apply (static: call
// UpdateMeshRenderObject for every source first, and again plus ApplyUpdate when they move).
// Clear empties the combiner for the next build (the combined object stays in the scene, its
// mesh uploaded and no longer readable); Dispose drops everything.
//
// Failure: a renderer that cannot be combined is refused before anything changes, with
// Core::ArgumentError (wrong renderer kind or no mesh, an unreadable mesh, a non-finite
// transform, more materials than submeshes, bone weights that do not match the vertices, bone
// indices past the bones or bind poses, missing bones) or Core::DuplicateKey (a static renderer
// added twice); AddGameObjects checks the whole batch before combining any. Calls after
// Dispose raise Core::InvalidOperation. Missing UVs are replaced and logged (engine log).
//
// Ownership: the combiner owns its lists and the cache; the engine owns the combined object;
// meshes and materials are shared. Thread-safety: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/assets/renderer.h"
#include "platform/engine/engine_object.h"
#include "platform/engine/scene_object.h"
#include "render/geometry/mesh_struct.h"

namespace Core {

enum class MeshBackerType : int { NONE = 0, MESH_RENDER = 1, SKINNED_MESH_RENDER = 2 };

class MeshBacker {
 public:
  MeshBacker();
  ~MeshBacker();
  MeshBacker(const MeshBacker&) = delete;
  MeshBacker& operator=(const MeshBacker&) = delete;

  // --- options, set before the first add ---
  MeshBackerType BackerType = MeshBackerType::NONE;
  // The parent of the combined object (kept at its world position); none: a root.
  platform::Handle<platform::SceneObject> Root;
  bool DoNormal = false, DoTangents = false, DoUV = false, DoUV2 = false, DoUV3 = false,
       DoUV4 = false, DoColor = false;

  void Initialize();
  // Combines from the last renderer to the first.
  void AddGameObjects(const std::vector<platform::Renderer*>& renders);
  void AddGameObject(platform::Renderer* render);
  void GrowUpCapacity(const std::vector<platform::Renderer*>& renders);
  void GrowUpCapacity(int size, int vertexCount, int boneWeightsCount);
  // Static path: the mesh filter's shared mesh; otherwise the skinned renderer's (null: none).
  std::shared_ptr<platform::Mesh> GetRenderMesh(platform::Renderer* render) const;
  // The cached record of a mesh, read and cached on first request.
  MeshStruct& GetMesh(const std::shared_ptr<platform::Mesh>& shareMesh);
  void CombieObject(platform::Renderer* render);
  static bool IsMatrixMirrored(const platform::Matrix4x4& tm);
  void CollectTrianglesAndMaterials(const MeshStruct& mesh, int subMeshId, bool invertTriangles,
                                    int vertIndex, const std::shared_ptr<platform::Material>& mat);
  void UpdateMeshRenderObject(platform::Renderer* r);
  void Apply();
  void ApplyUpdate();
  void Clear();
  void Dispose();

  // --- state, for callers that inspect the build ---
  platform::Renderer* render() const { return render_.Get(); }
  const std::shared_ptr<platform::Mesh>& renderMesh() const { return renderMesh_; }
  const std::vector<platform::Vector3>& vertices() const { return vertices_; }
  const std::vector<platform::Vector3>& normals() const { return normals_; }
  const std::vector<platform::Vector4>& tangents() const { return tangents_; }
  const std::vector<platform::Vector2>& uv(int channel) const { return uv_[channel & 3]; }
  const std::vector<platform::Color>& colors() const { return colors_; }
  const std::vector<std::vector<int>>& triangles() const { return triangles_; }
  const std::vector<std::shared_ptr<platform::Material>>& materials() const { return materials_; }
  std::vector<platform::Transform*> bones() const;
  const std::vector<platform::BoneWeight>& boneWeights() const { return boneWeights_; }
  const std::vector<platform::Matrix4x4>& bindPoses() const { return bindPoses_; }
  const platform::Bounds& bounds() const { return bounds_; }
  std::size_t cachedMeshCount() const { return meshs_.size(); }

 private:
  // Equal bones share a combined index only when both the bone and its bind pose are the same.
  struct BoneKey {
    int boneId;
    std::array<std::uint32_t, 16> bindPose;
    bool operator==(const BoneKey&) const = default;
  };
  struct BoneKeyHash {
    std::size_t operator()(const BoneKey& k) const;
  };

  bool StaticPath() const { return BackerType == MeshBackerType::MESH_RENDER; }
  bool SkinnedBones() const { return BackerType == MeshBackerType::SKINNED_MESH_RENDER; }
  void CheckUsable() const;
  // Throws when `render` cannot be combined; `pending` holds renderer ids of the same batch.
  void Check(platform::Renderer* render, const std::vector<int>& pending);
  // CombieObject after the checks.
  void Combine(platform::Renderer* render);
  template <class T> void GrowList(std::vector<T>& v, int extra);

  bool disposed_ = false;
  std::unordered_map<int, MeshStruct> meshs_;
  platform::Handle<platform::Renderer> render_;
  std::shared_ptr<platform::Mesh> renderMesh_;
  std::vector<platform::Vector3> vertices_, normals_;
  std::vector<platform::Vector4> tangents_;
  std::vector<platform::Vector2> uv_[4];
  std::vector<platform::Color> colors_;
  std::vector<std::vector<int>> triangles_;
  std::vector<std::shared_ptr<platform::Material>> materials_;
  std::unordered_map<int, int> objectIndexs_;
  std::unordered_map<BoneKey, int, BoneKeyHash> boneIndexs_;
  platform::Bounds bounds_;
  std::vector<platform::Handle<platform::SceneObject>> bones_;
  std::vector<platform::BoneWeight> boneWeights_;
  std::vector<platform::Matrix4x4> bindPoses_;
};

}  // namespace Core
