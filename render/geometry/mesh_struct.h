// MeshStruct: the mesh combiner's cache record of one source mesh, read from the engine once
// however many renderers share the mesh. Plain record; every member is readable and writable.
// The streams are the mesh's immutable snapshots (platform::MeshStream: shared, never changed
// in place, null when absent), so a read costs no copy; the bone weights are the record's own
// array, since mapping rewrites them.
// Thread-safety: main thread only, like the combiner that owns it.
#pragma once

#include <vector>

#include "platform/assets/mesh.h"
#include "platform/base/math.h"
#include "platform/base/math_matrix.h"

namespace Core {

struct MeshStruct {
  int VertexCount = 0;
  platform::MeshStream<platform::Vector3> Vertices;
  platform::MeshStream<platform::Vector3> Normals;
  platform::MeshStream<platform::Vector4> Tangents;
  platform::MeshStream<platform::Vector2> UV, UV2, UV3, UV4;
  platform::MeshStream<platform::Color> Colors;
  // One index array per submesh.
  std::vector<platform::MeshStream<int>> Triangles;
  // Its bones were mapped once (skinned combining).
  bool IsMappingedBones = false;
  // The mesh's own bounds, stored at mapping.
  platform::Bounds Bounds;
  // The combined bone count when the mesh was mapped.
  int BoneBegin = 0;
  // For each combined bone added at mapping, the index into the source renderer's bones.
  std::vector<int> BoneIndexs;
  // Parallel to BoneIndexs.
  std::vector<platform::Matrix4x4> Bindposes;
  // The mesh's weights, rewritten at mapping to hold combined bone indices.
  std::vector<platform::BoneWeight> BoneWeights;
};

}  // namespace Core
