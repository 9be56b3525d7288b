/*
 * Keeps mesh data as immutable shared arrays behind checks that run before anything is stored.
 * Vector setters wrap their data with Make and mostly pass it to the matching Share method or to
 * SetStream, which validates and then swaps the pointer. Positions come first, since the
 * per-vertex streams are measured against them, and a submesh must exist before it takes
 * triangles. Stream getters go through Read, which applies the readable flag and counts, while
 * internal code uses Of directly and leaves the count alone.
 */
#include "platform/assets/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <string>

#include "platform/base/log.h"

namespace platform {
namespace {
int g_nextMeshId = 1;

// One lasting empty vector per element type, so getters that return a reference have something to
// refer to when a stream is null or access is refused.
template <class T>
const std::vector<T>& Empty() {
  static const std::vector<T> e;
  return e;
}

template <class T>
const std::vector<T>& Of(const MeshStream<T>& s) {
  return s ? *s : Empty<T>();
}

// Empty input becomes null, so an empty stream has a single stored form and needs no allocation.
template <class T>
MeshStream<T> Make(std::vector<T>&& v) {
  if (v.empty()) return nullptr;
  return std::make_shared<const std::vector<T>>(std::move(v));
}

// True when no float of the array is NaN or infinite; branch-free so that it vectorises (the
// streams are copied in bulk and checked on every set).
template <class T>
bool AllFinite(const std::vector<T>& v) {
  // The scan treats the array as packed floats, so the element size must be a multiple of a float
  // and its bytes must be plain data.
  static_assert(sizeof(T) % sizeof(float) == 0 && std::is_trivially_copyable_v<T>);
  // Counts floats, not elements: 10 elements of 12 bytes give 30.
  const std::size_t n = v.size() * (sizeof(T) / sizeof(float));
  const auto* bytes = reinterpret_cast<const unsigned char*>(v.data());
  std::uint32_t bad = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, bytes + i * sizeof bits, sizeof bits);
    // Infinity and NaN both have all exponent bits set. 1.0f is 0x3f800000 and passes, while
    // infinity is 0x7f800000 and sets the flag.
    bad |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
  }
  return bad == 0;
}

// Bone weights mix floats with integer indices, so the bitwise scan above does not fit them. This
// overload tests the fields by name and also rejects negative bone indices. It sets no upper limit
// on them, and does not require the weights to add up to 1.
bool AllFinite(const std::vector<BoneWeight>& v) {
  return std::all_of(v.begin(), v.end(), [](const BoneWeight& w) {
    return std::isfinite(w.weight0) && std::isfinite(w.weight1) && std::isfinite(w.weight2) &&
           std::isfinite(w.weight3) && w.boneIndex0 >= 0 && w.boneIndex1 >= 0 &&
           w.boneIndex2 >= 0 && w.boneIndex3 >= 0;
  });
}

// True when every index is in [0, limit).
bool AllBelow(const std::vector<int>& indices, long long limit) {
  // A negative limit counts as 0, under which an empty list passes and one with entries fails.
  const auto lim = static_cast<std::uint64_t>(std::max<long long>(limit, 0));
  std::uint32_t bad = 0;
  for (int i : indices)
    bad |= static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) >= lim || i < 0);
  return bad == 0;
}
}  // namespace

std::shared_ptr<Mesh> Mesh::Create(std::string name) {
  return std::shared_ptr<Mesh>(new Mesh(std::move(name)));
}

Mesh::Mesh(std::string name) : instanceId_(g_nextMeshId++), name_(std::move(name)) {}
Mesh::~Mesh() = default;

// Clear has no readable check, so the data is released even after the mesh was made unreadable. A
// second call does nothing.
void Mesh::Destroy() {
  if (destroyed_) return;
  Clear();
  destroyed_ = true;
}

// The returned pointer serves only as a yes or no for the getters. Only a granted read raises the
// count. Getters with a channel or submesh argument test its range first, so a bad argument is
// neither logged nor counted.
const void* Mesh::Read(const char* what) const {
  if (!readable_ || destroyed_) {
    EngineLog::Error(std::string("Not allowed to access ") + what + " on mesh '" + name_ +
                     "' (isReadable is false)");
    return nullptr;
  }
  ++reads_;
  return this;
}

// The gate that the checked setters pass first, before they look at their data. Unlike Read it
// counts nothing.
bool Mesh::Writable(const char* what) const {
  if (destroyed_ || !readable_) {
    EngineLog::Error(std::string("Not allowed to set ") + what + " on mesh '" + name_ +
                     "' (isReadable is false)");
    return false;
  }
  return true;
}

const std::vector<Vector3>& Mesh::vertices() const {
  return Read("vertices") ? Of(vertices_) : Empty<Vector3>();
}
const std::vector<Vector3>& Mesh::normals() const {
  return Read("normals") ? Of(normals_) : Empty<Vector3>();
}
const std::vector<Vector4>& Mesh::tangents() const {
  return Read("tangents") ? Of(tangents_) : Empty<Vector4>();
}
const std::vector<Vector2>& Mesh::uv(int channel) const {
  if (channel < 0 || channel > 3) return Empty<Vector2>();
  return Read("uv") ? Of(uv_[channel]) : Empty<Vector2>();
}
const std::vector<Color>& Mesh::colors() const {
  return Read("colors") ? Of(colors_) : Empty<Color>();
}
const std::vector<BoneWeight>& Mesh::boneWeights() const {
  return Read("boneWeights") ? Of(boneWeights_) : Empty<BoneWeight>();
}
const std::vector<Matrix4x4>& Mesh::bindposes() const {
  return Read("bindposes") ? Of(bindposes_) : Empty<Matrix4x4>();
}
const std::vector<int>& Mesh::GetTriangles(int submesh) const {
  if (submesh < 0 || submesh >= subMeshCount()) return Empty<int>();
  return Read("triangles") ? Of(submeshes_[submesh]) : Empty<int>();
}

MeshStream<Vector3> Mesh::sharedVertices() const { return Read("vertices") ? vertices_ : nullptr; }
MeshStream<Vector3> Mesh::sharedNormals() const { return Read("normals") ? normals_ : nullptr; }
MeshStream<Vector4> Mesh::sharedTangents() const { return Read("tangents") ? tangents_ : nullptr; }
MeshStream<Vector2> Mesh::sharedUV(int channel) const {
  if (channel < 0 || channel > 3) return nullptr;
  return Read("uv") ? uv_[channel] : nullptr;
}
MeshStream<Color> Mesh::sharedColors() const { return Read("colors") ? colors_ : nullptr; }
MeshStream<int> Mesh::sharedTriangles(int submesh) const {
  if (submesh < 0 || submesh >= subMeshCount()) return nullptr;
  return Read("triangles") ? submeshes_[submesh] : nullptr;
}

// Asks for access once, so the whole list counts as one read however many submeshes it joins.
std::vector<int> Mesh::triangles() const {
  std::vector<int> all;
  if (!Read("triangles")) return all;
  all.reserve(indexCount());
  for (const auto& s : submeshes_) all.insert(all.end(), Of(s).begin(), Of(s).end());
  return all;
}

// Skips Read, so it also works on an unreadable mesh. Submeshes with 6 and 3 indices give 9.
int Mesh::indexCount() const {
  std::size_t n = 0;
  for (const auto& s : submeshes_) n += Of(s).size();
  return static_cast<int>(n);
}

// Shared path for streams with one entry per vertex. With 4 vertices it takes 4 entries, or none
// to clear the stream, and refuses 3. The old stream stays in place until every check has passed.
template <class T>
bool Mesh::SetStream(MeshStream<T>& dst, MeshStream<T> src, const char* what) {
  if (!Writable(what)) return false;
  const std::vector<T>& v = Of(src);
  if (!v.empty() && v.size() != Of(vertices_).size()) {
    EngineLog::Error(std::string("Mesh.") + what + " is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.");
    return false;
  }
  if (!AllFinite(v)) {
    EngineLog::Error(std::string("Mesh.") + what + " holds a value that is not finite");
    return false;
  }
  dst = v.empty() ? nullptr : std::move(src);
  return true;
}

bool Mesh::SetVertices(std::vector<Vector3> v) { return ShareVertices(Make(std::move(v))); }

// All checks come before the first change, so a refusal leaves the mesh as it was. To shrink a
// mesh, first clear it or reduce its triangles: 3 vertices are refused while a submesh still uses
// index 3.
bool Mesh::ShareVertices(MeshStream<Vector3> shared) {
  if (!Writable("vertices")) return false;
  const std::vector<Vector3>& v = Of(shared);
  if (!AllFinite(v)) {
    EngineLog::Error("Mesh.vertices holds a value that is not finite");
    return false;
  }
  // vertexCount() and the triangle indices are ints, so a larger array could not be counted.
  if (v.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  for (const auto& s : submeshes_)
    if (!AllBelow(Of(s), static_cast<long long>(v.size()))) {
      EngineLog::Error("Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the triangles array.");
      return false;
    }
  // Must compare with the old positions before they are replaced below. An equal count keeps
  // normals, uv and the rest, even though the positions moved. Bounds are not recomputed here.
  if (v.size() != Of(vertices_).size()) {
    normals_.reset();
    tangents_.reset();
    for (auto& u : uv_) u.reset();
    colors_.reset();
    boneWeights_.reset();
  }
  vertices_ = v.empty() ? nullptr : std::move(shared);
  return true;
}

bool Mesh::SetNormals(std::vector<Vector3> n) { return ShareNormals(Make(std::move(n))); }
bool Mesh::ShareNormals(MeshStream<Vector3> n) { return SetStream(normals_, std::move(n), "normals"); }
bool Mesh::SetTangents(std::vector<Vector4> t) {
  return SetStream(tangents_, Make(std::move(t)), "tangents");
}
bool Mesh::SetUV(int channel, std::vector<Vector2> uv) { return ShareUV(channel, Make(std::move(uv))); }
bool Mesh::ShareUV(int channel, MeshStream<Vector2> uv) {
  if (channel < 0 || channel > 3) {
    EngineLog::Error("Mesh.uv channel out of range");
    return false;
  }
  return SetStream(uv_[channel], std::move(uv), "uv");
}
bool Mesh::SetColors(std::vector<Color> c) { return ShareColors(Make(std::move(c))); }
bool Mesh::ShareColors(MeshStream<Color> c) { return SetStream(colors_, std::move(c), "colors"); }
bool Mesh::SetBoneWeights(std::vector<BoneWeight> w) {
  return SetStream(boneWeights_, Make(std::move(w)), "boneWeights");
}

// Bind poses are not tied to the vertex count, so they bypass SetStream and are checked only for
// finite values.
bool Mesh::SetBindposes(std::vector<Matrix4x4> b) {
  if (!Writable("bindposes")) return false;
  if (!AllFinite(b)) {
    EngineLog::Error("Mesh.bindposes holds a value that is not finite");
    return false;
  }
  bindposes_ = Make(std::move(b));
  return true;
}

bool Mesh::SetSubMeshCount(int count) {
  if (!Writable("subMeshCount")) return false;
  if (count < 0) {
    EngineLog::Error("Mesh.subMeshCount can not be negative");
    return false;
  }
  // Added submeshes start as null, which reads as an empty triangle list.
  submeshes_.resize(static_cast<std::size_t>(count));
  return true;
}

bool Mesh::SetTriangles(std::vector<int> indices, int submesh, bool calculateBounds) {
  return ShareTriangles(Make(std::move(indices)), submesh, calculateBounds);
}

bool Mesh::ShareTriangles(MeshStream<int> shared, int submesh, bool calculateBounds) {
  if (!Writable("triangles")) return false;
  const std::vector<int>& indices = Of(shared);
  if (submesh < 0 || submesh >= subMeshCount()) {
    EngineLog::Error("Failed setting triangles. Submesh index is out of bounds.");
    return false;
  }
  if (indices.size() % 3 != 0) {
    EngineLog::Error("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.");
    return false;
  }
  // With 70000 vertices the limit is 65536 for 16-bit indices and 70000 for 32-bit ones.
  const long long limit = indexFormat_ == IndexFormat::UInt16
                              ? std::min<long long>(vertexCount(), 65536)
                              : vertexCount();
  if (!AllBelow(indices, limit)) {
      EngineLog::Error("Failed setting triangles. Some indices are referencing out of bounds vertices. IndexCount: " +
                       std::to_string(indices.size()) + ", VertexCount: " + std::to_string(vertexCount()));
      return false;
  }
  submeshes_[submesh] = indices.empty() ? nullptr : std::move(shared);
  // The bounds cover every vertex of the mesh, not just those this submesh uses. Callers filling
  // several submeshes can pass false until the last one.
  if (calculateBounds) RecalculateBounds();
  return true;
}

bool Mesh::SetIndexFormat(IndexFormat format) {
  if (!Writable("indexFormat")) return false;
  // Only narrowing needs a scan, as every index that fits 16 bits also fits 32.
  if (format == IndexFormat::UInt16) {
    for (const auto& s : submeshes_)
      if (!AllBelow(Of(s), 65536)) {
        EngineLog::Error("Mesh.indexFormat: 16-bit indices can not address every vertex");
        return false;
      }
  }
  indexFormat_ = format;
  return true;
}

void Mesh::RecalculateBounds() {
  const auto& vertices = Of(vertices_);
  if (vertices.empty()) {
    bounds_ = Bounds();
    return;
  }
  // Starts from the first vertex rather than zero, so the origin is not pulled in: x values 2 and
  // 5 give a range of 2 to 5.
  Vector3 lo = vertices[0], hi = vertices[0];
  for (const Vector3& p : vertices) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  bounds_.SetMinMax(lo, hi);
}

// Sums the uv directions of each triangle into its corners, then fits the sum to the normal of
// each vertex. Normals and uv channel 0 must be set beforehand.
bool Mesh::RecalculateTangents() {
  if (!Writable("tangents")) return false;
  const auto& vertices = Of(vertices_);
  const auto& normals = Of(normals_);
  const auto& uv = Of(uv_[0]);
  const std::size_t n = vertices.size();
  if (normals.size() != n || uv.size() != n) {
    EngineLog::Error("RecalculateTangents needs normals and uv");
    return false;
  }
  std::vector<Vector3> tan(n), bit(n);
  for (const auto& sub : submeshes_) {
    const auto& s = Of(sub);
    for (std::size_t t = 0; t + 2 < s.size(); t += 3) {
      const int a = s[t], b = s[t + 1], c = s[t + 2];
      const Vector3 e1 = vertices[b] - vertices[a], e2 = vertices[c] - vertices[a];
      const float s1 = uv[b].x - uv[a].x, t1 = uv[b].y - uv[a].y;
      const float s2 = uv[c].x - uv[a].x, t2 = uv[c].y - uv[a].y;
      const float det = s1 * t2 - s2 * t1;
      // Triangles whose uv corners coincide or lie on a line have no usable direction, and
      // dividing by such a value would blow up the sums.
      if (std::fabs(det) < 1e-12f) continue;
      const float r = 1.0f / det;
      // Solves for the directions in which u and v grow. Edges (2,0,0) and (0,2,0) with uv steps
      // (1,0) and (0,1) give det 1, sdir (2,0,0) and tdir (0,2,0).
      const Vector3 sdir = (e1 * t2 - e2 * t1) * r, tdir = (e2 * s1 - e1 * s2) * r;
      for (int v : {a, b, c}) {
        tan[v] += sdir;
        bit[v] += tdir;
      }
    }
  }
  std::vector<Vector4> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    Vector3 nn = normals[i], t = tan[i];
    Vector3::OrthoNormalize(nn, t);
    // Compares the rebuilt bitangent with the summed one. Normal (0,0,1) and tangent (1,0,0) give
    // (0,1,0), so a sum of (0,2,0) yields 1 and a mirrored (0,-2,0) yields -1.
    const float w = Vector3::Dot(Vector3::Cross(nn, t), bit[i]) < 0 ? -1.0f : 1.0f;
    out[i] = {t.x, t.y, t.z, w};
  }
  tangents_ = Make(std::move(out));
  return true;
}

// Only this mesh's references are dropped, so snapshots handed out earlier keep their arrays.
// Name, id and readable flag stay too.
void Mesh::Clear() {
  vertices_.reset();
  normals_.reset();
  tangents_.reset();
  for (auto& u : uv_) u.reset();
  colors_.reset();
  boneWeights_.reset();
  bindposes_.reset();
  submeshes_.clear();
  bounds_ = Bounds();
}

void Mesh::UploadMeshData(bool markNoLongerReadable) {
  if (destroyed_) return;
  ++uploads_;
  // One way: nothing here sets the flag back to true. The arrays stay held, so vertexCount() and
  // indexCount() still answer.
  if (markNoLongerReadable) readable_ = false;
}

}  // namespace platform
