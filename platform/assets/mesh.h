// The engine's meshes as checked CPU data: vertex streams, per-submesh triangle lists, the index
// format, 4-slot bone weights, bind poses and bounds.
//
// Invariants, kept by every setter: each stream other than the positions is empty or has one
// entry per vertex; every index of every submesh is below the vertex count (and below 65536 with
// 16-bit indices); triangle lists hold whole triangles; bone weights are finite with indices of 0
// or more. A setter that would break one refuses: it logs an engine error, changes nothing and
// answers false.
//
// Readable flag: UploadMeshData(true) keeps the GPU copy only: the mesh stays drawable but its
// streams read as empty (with an engine error per read) and its setters refuse, as the engine's.
// readCount() counts stream reads, so callers can prove a cache.
//
// Streams are immutable shared arrays: a setter replaces the array, never changes it in place, so
// the shared reads (sharedVertices() ...) are snapshots that stay valid and unchanged whatever
// happens to the mesh later; they cost no copy.
//
// Ownership: whoever creates a mesh holds it (shared_ptr); renderers and filters share it.
// Destroy() releases the data and marks it destroyed. Thread-safety: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/math.h"
#include "platform/base/math_matrix.h"

namespace platform {

enum class IndexFormat : int { UInt16 = 0, UInt32 = 1 };

// An immutable shared array (null reads as empty).
template <class T>
using MeshStream = std::shared_ptr<const std::vector<T>>;

struct BoneWeight {
  float weight0 = 0, weight1 = 0, weight2 = 0, weight3 = 0;
  int boneIndex0 = 0, boneIndex1 = 0, boneIndex2 = 0, boneIndex3 = 0;

  float weight(int slot) const {
    return slot == 0 ? weight0 : slot == 1 ? weight1 : slot == 2 ? weight2 : weight3;
  }
  int boneIndex(int slot) const {
    return slot == 0 ? boneIndex0 : slot == 1 ? boneIndex1 : slot == 2 ? boneIndex2 : boneIndex3;
  }
  void SetBoneIndex(int slot, int index) {
    (slot == 0 ? boneIndex0 : slot == 1 ? boneIndex1 : slot == 2 ? boneIndex2 : boneIndex3) = index;
  }
  bool operator==(const BoneWeight& o) const = default;
};

class Mesh {
 public:
  static std::shared_ptr<Mesh> Create(std::string name = {});
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // Unique among meshes for the life of the process; never 0.
  int GetInstanceID() const { return instanceId_; }
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  bool isReadable() const { return readable_; }
  bool destroyed() const { return destroyed_; }
  void Destroy();

  int vertexCount() const { return vertices_ ? static_cast<int>(vertices_->size()) : 0; }
  int subMeshCount() const { return static_cast<int>(submeshes_.size()); }
  IndexFormat indexFormat() const { return indexFormat_; }

  // --- reads (empty, with an engine error, on an unreadable mesh) ---
  const std::vector<Vector3>& vertices() const;
  const std::vector<Vector3>& normals() const;
  const std::vector<Vector4>& tangents() const;
  // channel 0 to 3
  const std::vector<Vector2>& uv(int channel = 0) const;
  const std::vector<Color>& colors() const;
  const std::vector<BoneWeight>& boneWeights() const;
  const std::vector<Matrix4x4>& bindposes() const;
  const std::vector<int>& GetTriangles(int submesh) const;  // empty when out of range
  // Snapshots of the same (null, with an engine error, on an unreadable mesh; null also for an
  // empty stream).
  MeshStream<Vector3> sharedVertices() const;
  MeshStream<Vector3> sharedNormals() const;
  MeshStream<Vector4> sharedTangents() const;
  MeshStream<Vector2> sharedUV(int channel = 0) const;
  MeshStream<Color> sharedColors() const;
  MeshStream<int> sharedTriangles(int submesh) const;
  // Every submesh's indices, in order.
  std::vector<int> triangles() const;
  // The total index count over all submeshes (no stream read).
  int indexCount() const;
  Bounds bounds() const { return bounds_; }
  int readCount() const { return reads_; }

  // --- writes (refused on an unreadable or destroyed mesh) ---
  // A new vertex count drops the other streams; refused when an index would fall out of range.
  bool SetVertices(std::vector<Vector3> v);
  bool SetNormals(std::vector<Vector3> n);
  bool SetTangents(std::vector<Vector4> t);
  bool SetUV(int channel, std::vector<Vector2> uv);
  bool SetColors(std::vector<Color> c);
  bool SetBoneWeights(std::vector<BoneWeight> w);
  bool SetBindposes(std::vector<Matrix4x4> b);
  // The same with a snapshot of another mesh (or any shared array), without a copy; the same
  // checks apply. Null clears the stream.
  bool ShareVertices(MeshStream<Vector3> v);
  bool ShareNormals(MeshStream<Vector3> n);
  bool ShareUV(int channel, MeshStream<Vector2> uv);
  bool ShareColors(MeshStream<Color> c);
  bool ShareTriangles(MeshStream<int> indices, int submesh, bool calculateBounds = true);
  // Growing adds empty submeshes, shrinking drops the last ones.
  bool SetSubMeshCount(int count);
  // `calculateBounds`: RecalculateBounds afterwards.
  bool SetTriangles(std::vector<int> indices, int submesh, bool calculateBounds = true);
  // Refused when switching to 16-bit while an index or the vertex count needs more.
  bool SetIndexFormat(IndexFormat format);
  void SetBounds(const Bounds& b) { bounds_ = b; }
  void RecalculateBounds();
  // Per-vertex tangents from positions, normals, uv channel 0 and the triangles (w = handedness
  // +-1); refused without normals or uv.
  bool RecalculateTangents();
  // Drops every stream and submesh (the index format stays).
  void Clear();
  // Sends the data to the GPU; `markNoLongerReadable` drops the CPU copy for reading.
  void UploadMeshData(bool markNoLongerReadable);
  int uploadCount() const { return uploads_; }

 private:
  explicit Mesh(std::string name);
  bool Writable(const char* what) const;
  const void* Read(const char* what) const;
  template <class T> bool SetStream(MeshStream<T>& dst, MeshStream<T> src, const char* what);

  const int instanceId_;
  std::string name_;
  bool readable_ = true;
  bool destroyed_ = false;
  IndexFormat indexFormat_ = IndexFormat::UInt16;
  MeshStream<Vector3> vertices_;
  MeshStream<Vector3> normals_;
  MeshStream<Vector4> tangents_;
  MeshStream<Vector2> uv_[4];
  MeshStream<Color> colors_;
  MeshStream<BoneWeight> boneWeights_;
  MeshStream<Matrix4x4> bindposes_;
  std::vector<MeshStream<int>> submeshes_;
  Bounds bounds_;
  mutable int reads_ = 0;
  int uploads_ = 0;
};

}  // namespace platform
