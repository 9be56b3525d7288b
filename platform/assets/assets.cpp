/*
 * Turns bundle payloads into asset objects and implements how those objects behave. DecodeAsset
 * checks the binary layout, builds text, textures and audio straight from the bytes, and parses
 * the other kinds as JSON for DecodeJsonAsset, which builds one asset per kind. References between
 * assets go through the caller's lookup; while a data object reads its fields, that lookup is also
 * reachable through a thread-local pointer. Process-wide state is the id counter, a weak list of
 * decoded shaders, the data type registry, the shader globals and the property ids. A failed
 * decode gives null and an error text.
 */
#include "platform/assets/assets.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/assets/assets_type_registry.h"
#include "platform/base/json_nesting.h"

namespace platform {

namespace {

// The post-increment in the Asset constructor hands out 1 first, which keeps 0 out of use. Being
// atomic, it gives different ids to assets constructed on different threads.
std::atomic<int> g_nextAssetId{1};

std::mutex g_shadersMu;
// The references are weak, so being listed does not keep a shader alive. The list is built on
// first use and does not depend on the order in which static objects are initialised.
std::vector<std::weak_ptr<Shader>>& LiveShaders() {  // guarded by g_shadersMu
  static std::vector<std::weak_ptr<Shader>> shaders;
  return shaders;
}

// Expired entries are dropped before the new one is added, so the list does not grow with every
// shader ever loaded. A shader that was destroyed but is still referenced stays listed, and Find
// skips it.
void RememberShader(const std::shared_ptr<Shader>& s) {
  std::lock_guard<std::mutex> lock(g_shadersMu);
  auto& list = LiveShaders();
  std::erase_if(list, [](const std::weak_ptr<Shader>& w) { return w.expired(); });
  list.push_back(s);
}

// The lookup of the bundle whose data object is reading its fields on this thread.
thread_local const AssetLookup* tCurrentLookup = nullptr;

// Built on the first call, so a type can be registered from another file's static initialiser.
TypeRegistry<DataObjectTypes::Factory>& Types() {
  static TypeRegistry<DataObjectTypes::Factory> r;
  return r;
}

// The length must match exactly: [0, 0, 16] is refused when n is 4. `out` is filled as the
// elements are read, so after a false return it may be partly written and must not be used.
bool ReadFloats(const nlohmann::json& j, float* out, std::size_t n) {
  if (!j.is_array() || j.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!j[i].is_number()) return false;
    out[i] = j[i].get<float>();
  }
  return true;
}

// Checks the node itself, then its components, then its children depth-first, and returns the
// first problem found. An optional member may be left out, but a JSON null counts as present and
// fails its type check.
std::string CheckNode(const nlohmann::json& node, int depth) {
  // The root is depth 0, so a node at depth 64 passes and its child at 65 is refused. Testing this
  // first also bounds the recursion.
  if (depth > 64) return "object template nested too deeply";
  if (!node.is_object()) return "object template node is not an object";
  auto name = node.find("name");
  if (name == node.end() || !name->is_string()) return "object template node has no name";
  if (auto a = node.find("active"); a != node.end() && !a->is_boolean()) {
    return "'active' is not a boolean";
  }
  if (auto l = node.find("layer"); l != node.end()) {
    // A whole number written as 3.0 is a float in JSON and is refused. An unsigned value too large
    // for int64 turns negative in the conversion, so the lower bound catches it.
    if (!l->is_number_integer() || l->get<std::int64_t>() < 0 || l->get<std::int64_t>() > 31) {
      return "'layer' is not a layer number";
    }
  }
  if (auto t = node.find("tag"); t != node.end() && !t->is_string()) return "'tag' is not text";
  if (auto c = node.find("components"); c != node.end()) {
    if (!c->is_array()) return "'components' is not an array";
    for (const auto& comp : *c) {
      if (!comp.is_object()) return "component is not an object";
      auto type = comp.find("type");
      // The order matters: get_ref throws when the value is not a string, so is_string has to come
      // first.
      if (type == comp.end() || !type->is_string() || type->get_ref<const std::string&>().empty()) {
        return "component has no type";
      }
      if (auto f = comp.find("fields"); f != comp.end() && !f->is_object()) {
        return "component fields are not an object";
      }
    }
  }
  if (auto ch = node.find("children"); ch != node.end()) {
    if (!ch->is_array()) return "'children' is not an array";
    for (const auto& child : *ch) {
      std::string bad = CheckNode(child, depth + 1);
      if (!bad.empty()) return bad;
    }
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Asset::Asset(std::string name) : name_(std::move(name)), instanceId_(g_nextAssetId++) {}

// The flag is set before OnDestroy runs, so a nested call to Destroy returns at once and the data
// is released only once.
void Asset::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  OnDestroy();
}

TextAsset::TextAsset(std::string name, std::vector<std::uint8_t> bytes)
    : Asset(std::move(name)), bytes_(std::move(bytes)) {}

// The bytes EF BB BF 68 69 give "hi", while bytes() still returns all five. The size test comes
// first so that payloads shorter than three bytes are not read past their end.
std::string TextAsset::text() const {
  std::size_t start = 0;
  if (bytes_.size() >= 3 && bytes_[0] == 0xEF && bytes_[1] == 0xBB && bytes_[2] == 0xBF) start = 3;
  return std::string(reinterpret_cast<const char*>(bytes_.data()) + start, bytes_.size() - start);
}

// Swapping with an empty temporary frees the buffer now; clear() would keep its capacity.
void TextAsset::OnDestroy() { std::vector<std::uint8_t>().swap(bytes_); }

// The sizes are read from the member texture_, because the parameter has already been moved from.
// This needs texture_ to stay declared before width_ and height_. The stored sizes remain readable
// after the asset is destroyed.
TextureAsset::TextureAsset(std::string name, std::shared_ptr<Texture2D> texture)
    : Asset(std::move(name)),
      texture_(std::move(texture)),
      width_(texture_ ? texture_->width() : 0),
      height_(texture_ ? texture_->height() : 0) {}

// Destroys the Texture2D itself instead of just dropping this reference, so anyone else sharing
// that texture is affected too.
void TextureAsset::OnDestroy() {
  if (texture_) texture_->Destroy();
  texture_.reset();
}

// The rect is stored as given. Whether it fits the texture is checked in DecodeJsonAsset, so code
// that builds a sprite directly must pass a rect that fits.
Sprite::Sprite(std::string name, std::shared_ptr<TextureAsset> texture, SpriteRect rect,
               SpritePivot pivot)
    : Asset(std::move(name)), texture_(std::move(texture)), rect_(rect), pivot_(pivot) {}

// The frame count is stored apart from the samples, so a clip without data still reports its
// length.
AudioClip::AudioClip(std::string name, int frequency, int channels, int frames,
                     std::vector<std::int16_t> pcm)
    : Asset(std::move(name)),
      frequency_(frequency),
      channels_(channels),
      frames_(frames),
      pcm_(std::move(pcm)) {}

// Afterwards hasData() is false, but frequency, channels, frame count and length still answer as
// before.
void AudioClip::OnDestroy() { std::vector<std::int16_t>().swap(pcm_); }

Shader::Shader(std::string name, bool supported) : Asset(std::move(name)), supported_(supported) {}

// Scans in decode order, so of two live shaders with the same name the one decoded first wins. A
// shader constructed directly, without going through DecodeJsonAsset, is not in the list and is
// not found.
std::shared_ptr<Shader> Shader::Find(std::string_view name) {
  std::lock_guard<std::mutex> lock(g_shadersMu);
  for (const auto& w : LiveShaders()) {
    auto s = w.lock();
    if (s && !s->destroyed() && s->name() == name) return s;
  }
  return nullptr;
}

// Anything but a JSON object is replaced by an empty one, so the accessors can look up keys
// without checking the type again.
Material::Material(std::string name, std::string shaderName, std::shared_ptr<Shader> shader,
                   nlohmann::json properties)
    : Asset(std::move(name)),
      shaderName_(std::move(shaderName)),
      shader_(std::move(shader)),
      properties_(properties.is_object() ? std::move(properties) : nlohmann::json::object()) {
  // nlohmann::json keeps object members sorted by key, so authored properties enter the set order
  // alphabetically: {"b": 1, "a": 2} gives a, then b.
  for (const auto& item : properties_.items()) order_.push_back(item.key());
}

// The constructor derives the order from the property keys alone, so order_ is overwritten to keep
// the source's order and its texture slots. The values are copied, while the shader and the
// textures are shared with the source.
std::shared_ptr<Material> Material::Copy(std::string name) const {
  auto m = std::make_shared<Material>(std::move(name), shaderName_, shader_, properties_);
  m->order_ = order_;
  m->keywords_ = keywords_;
  m->textures_ = textures_;
  m->textures2D_ = textures2D_;
  return m;
}

// The name is read before the pointer is moved away. A null shader leaves the old shaderName_ in
// place.
void Material::SetShader(std::shared_ptr<Shader> shader) {
  if (shader) shaderName_ = shader->name();
  shader_ = std::move(shader);
}

bool Shader::Declares(std::string_view property) const {
  for (const auto& n : declared_)
    if (n == property) return true;
  return false;
}

namespace {
struct ShaderGlobals {
  std::map<std::string, float, std::less<>> floats;
  int maxLod = 2147483647;
};
ShaderGlobals& shaderGlobals() {
  static ShaderGlobals g;
  return g;
}
}  // namespace

// Names are never erased, so size + 1 is always a fresh id: the first name gets 1, the second 2.
// The id has to be computed before the insertion changes the size.
int Shader::PropertyToID(std::string_view name) {
  static std::map<std::string, int, std::less<>> ids;
  auto it = ids.find(name);
  if (it != ids.end()) return it->second;
  const int id = static_cast<int>(ids.size()) + 1;
  ids.emplace(std::string(name), id);
  return id;
}

void Shader::SetGlobalFloat(std::string_view name, float value) {
  shaderGlobals().floats[std::string(name)] = value;
}
float Shader::GetGlobalFloat(std::string_view name) {
  auto it = shaderGlobals().floats.find(name);
  return it == shaderGlobals().floats.end() ? 0.0f : it->second;
}
int Shader::globalMaximumLOD() { return shaderGlobals().maxLod; }
void Shader::SetGlobalMaximumLOD(int lod) { shaderGlobals().maxLod = lod; }
// Clears the floats and restores the default level of detail. Property ids are kept elsewhere and
// stay valid.
void Shader::ResetGlobals() { shaderGlobals() = ShaderGlobals{}; }

// Texture slots count by key, so a slot whose texture was set to null still makes this true.
bool Material::HasProperty(std::string_view property) const {
  return properties_.contains(std::string(property)) || textures_.count(property) != 0 ||
         textures2D_.count(property) != 0 ||
         (shader_ && shader_->Declares(property));
}

// The texture setters call this on every set, so the scan is what keeps a name from being listed
// twice, also when it holds both a number and a texture.
void Material::NoteSet(std::string_view property) {
  for (const auto& n : order_)
    if (n == property) return;
  order_.emplace_back(property);
}

// An existing four-element array is overwritten element by element, without building a new one. A
// value of another shape, such as a number left by SetFloat, is replaced by an array.
void Material::SetVector(std::string_view property, const Vector4& v) {
  if (auto it = properties_.find(property); it != properties_.end()) {
    if (it->is_array() && it->size() == 4) {
      (*it)[0] = v.x;
      (*it)[1] = v.y;
      (*it)[2] = v.z;
      (*it)[3] = v.w;
    } else {
      *it = nlohmann::json::array({v.x, v.y, v.z, v.w});
    }
    return;
  }
  properties_[std::string(property)] = nlohmann::json::array({v.x, v.y, v.z, v.w});
  NoteSet(property);
}

// A value of the wrong shape reads the same as an absent one: a number, an array of three, or an
// array with a non-number in it all give the zero vector.
Vector4 Material::GetVector(std::string_view property) const {
  auto it = properties_.find(std::string(property));
  if (it == properties_.end() || !it->is_array() || it->size() != 4) return {};
  for (const auto& e : *it)
    if (!e.is_number()) return {};
  return {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
          (*it)[3].get<float>()};
}

void Material::SetTexture(std::string_view property, std::shared_ptr<RenderTexture> texture) {
  textures_[std::string(property)] = std::move(texture);
  NoteSet(property);
}

std::shared_ptr<RenderTexture> Material::GetTexture(std::string_view property) const {
  auto it = textures_.find(property);
  return it == textures_.end() ? nullptr : it->second;
}

// Render textures and 2D textures have separate maps, so one name can hold both at once and
// setting one does not clear the other.
void Material::SetTexture2D(std::string_view property, std::shared_ptr<Texture2D> texture) {
  textures2D_[std::string(property)] = std::move(texture);
  NoteSet(property);
}

std::shared_ptr<Texture2D> Material::GetTexture2D(std::string_view property) const {
  auto it = textures2D_.find(property);
  return it == textures2D_.end() ? nullptr : it->second;
}

// The check keeps each keyword in the list once; DisableKeyword relies on that when it stops at
// the first match.
void Material::EnableKeyword(std::string_view keyword) {
  if (!IsKeywordEnabled(keyword)) keywords_.emplace_back(keyword);
}

void Material::DisableKeyword(std::string_view keyword) {
  for (auto it = keywords_.begin(); it != keywords_.end(); ++it)
    if (*it == keyword) {
      // Erasing invalidates the iterator, so the loop must not continue after this.
      keywords_.erase(it);
      return;
    }
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
  for (const auto& k : keywords_)
    if (k == keyword) return true;
  return false;
}

float Material::GetFloat(std::string_view property, float fallback) const {
  auto it = properties_.find(std::string(property));
  return (it != properties_.end() && it->is_number()) ? it->get<float>() : fallback;
}

void Material::SetFloat(std::string_view property, float value) {
  // Effects set the same few values every frame: update in place, without a new key or a scan
  // of the set order (a key already present is in it).
  if (auto it = properties_.find(property); it != properties_.end()) {
    *it = value;
    return;
  }
  properties_[std::string(property)] = value;
  NoteSet(property);
}

// Drops the references without destroying the shader or the textures, which other materials may
// share. Properties, keywords and the shader name stay readable.
void Material::OnDestroy() {
  shader_.reset();
  textures_.clear();
  textures2D_.clear();
}

// ---------------------------------------------------------------------------------------------

void DataObjectTypes::Register(std::string typeName, Factory factory) {
  Types().Register(std::move(typeName), std::move(factory));
}

bool DataObjectTypes::IsRegistered(std::string_view typeName) {
  return Types().IsRegistered(typeName);
}

void DataObjectTypes::Unregister(std::string_view typeName) { Types().Unregister(typeName); }

// Two cases give null early: no data object is being read on this thread, or the read was started
// with an empty lookup, which would throw if called.
std::shared_ptr<Asset> DataObjectTypes::Resolve(AssetKind kind, std::string_view name) {
  if (tCurrentLookup == nullptr || !*tCurrentLookup) return nullptr;
  return (*tCurrentLookup)(kind, name);
}

// Validates the document before looking up the type, so a malformed document is reported as such
// even when its type is unknown.
std::shared_ptr<DataObject> DataObjectTypes::Create(std::string name,
                                                    const nlohmann::json& document,
                                                    std::string& error) {
  if (!document.is_object()) {
    error = "data object is not a JSON object";
    return nullptr;
  }
  auto type = document.find("type");
  if (type == document.end() || !type->is_string()) {
    error = "data object has no type";
    return nullptr;
  }
  const std::string& typeName = type->get_ref<const std::string&>();
  // A document without "fields" passes an empty object to ReadFields, never a null value.
  nlohmann::json fields = nlohmann::json::object();
  if (auto f = document.find("fields"); f != document.end()) {
    if (!f->is_object()) {
      error = "data object fields are not an object";
      return nullptr;
    }
    fields = *f;
  }
  Factory factory = Types().Find(typeName);
  if (!factory) {
    error = "unknown data object type '" + typeName + "'";
    return nullptr;
  }
  // The factory and ReadFields are supplied by the registered type. A standard exception from
  // either becomes an error prefixed with the type name.
  try {
    std::shared_ptr<DataObject> obj = factory();
    if (!obj) {
      error = "factory of '" + typeName + "' made nothing";
      return nullptr;
    }
    obj->SetName(std::move(name));
    obj->typeName_ = typeName;
    // The name and type are set before this call so that an override can use them. fields_ is
    // filled only afterwards, because moving `fields` earlier would leave nothing to read; an
    // override must use its argument, not fields().
    obj->ReadFields(fields);
    obj->fields_ = std::move(fields);
    return obj;
  } catch (const std::exception& e) {
    error = typeName + ": " + e.what();
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------

AssetBundleManifest::AssetBundleManifest(
    std::string name, std::vector<std::pair<std::string, std::vector<std::string>>> bundles)
    : Asset(std::move(name)), bundles_(std::move(bundles)) {}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> out;
  out.reserve(bundles_.size());
  for (const auto& b : bundles_) out.push_back(b.first);
  return out;
}

// Null means the bundle is not listed, whereas a listed bundle with no dependencies gives an empty
// list. The pointer refers into bundles_ and is valid only as long as the manifest lives.
const std::vector<std::string>* AssetBundleManifest::Direct(std::string_view bundle) const {
  for (const auto& b : bundles_) {
    if (b.first == bundle) return &b.second;
  }
  return nullptr;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(
    std::string_view bundle) const {
  const auto* d = Direct(bundle);
  return d ? *d : std::vector<std::string>{};
}

// With a: [b, c], b: [d] and d: [a], asking for a gives b, d, c. The lists of b and d are followed
// before c is reached, and the link back to a is skipped.
std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
  std::vector<std::string> out;
  // Starting with the requested bundle marked as seen keeps it out of the result even when a cycle
  // leads back to it.
  std::vector<std::string> seen{std::string(bundle)};
  // Explicit stack of (list, next index): deep chains cannot exhaust the call stack.
  std::vector<std::pair<const std::vector<std::string>*, std::size_t>> stack;
  if (const auto* d = Direct(bundle)) stack.emplace_back(d, 0);
  while (!stack.empty()) {
    auto& [list, i] = stack.back();
    if (i >= list->size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before anything is pushed, because growing the stack can invalidate
    // `list` and `i`. `dep` refers to the manifest's own storage and survives the push.
    const std::string& dep = (*list)[i++];
    if (std::find(seen.begin(), seen.end(), dep) != seen.end()) continue;
    seen.push_back(dep);
    out.push_back(dep);
    // A dependency with no entry of its own is still in the result; there is just nothing further
    // to follow.
    if (const auto* d = Direct(dep)) stack.emplace_back(d, 0);
  }
  return out;
}

ObjectTemplate::ObjectTemplate(std::string name, nlohmann::json root)
    : Asset(std::move(name)), root_(std::move(root)) {}
// object(), Instantiate(), OnDestroy() and the destructor live in scene_loader.cpp beside the
// object builder.

SceneAsset::SceneAsset(std::string name, nlohmann::json roots, std::optional<std::string> sky)
    : Asset(std::move(name)), roots_(std::move(roots)), sky_(std::move(sky)) {}

std::string CheckTemplateNode(const nlohmann::json& node) { return CheckNode(node, 0); }

// ---------------------------------------------------------------------------------------------

namespace {

// A `break` leads to the shared "not an object" message at the end, while more specific failures
// set their own error and return. `error` must be empty on entry, or that last message would not
// be set. `payload` is read again only for manifests.
std::shared_ptr<Asset> DecodeJsonAsset(const BundleEntry& entry, const nlohmann::json& doc,
                                       const std::vector<std::uint8_t>& payload,
                                       const AssetLookup& lookup, std::string& error) {
  switch (entry.kind) {
    case AssetKind::Sprite: {
      if (!doc.is_object()) break;
      auto tex = doc.find("texture");
      if (tex == doc.end() || !tex->is_string()) {
        error = "sprite names no texture";
        return nullptr;
      }
      auto found = lookup ? lookup(AssetKind::Texture, tex->get_ref<const std::string&>())
                          : nullptr;
      // The cast of a null pointer is null, so a missing texture and an asset of another type end
      // in the same error.
      auto texture = std::dynamic_pointer_cast<TextureAsset>(found);
      if (!texture) {
        error = "sprite texture '" + tex->get<std::string>() + "' not found";
        return nullptr;
      }
      // Without a "rect" the sprite covers the whole texture.
      SpriteRect rect{0, 0, static_cast<float>(texture->width()),
                      static_cast<float>(texture->height())};
      if (auto r = doc.find("rect"); r != doc.end()) {
        float v[4];
        if (!ReadFloats(*r, v, 4)) {
          error = "sprite rect is not [x, y, width, height]";
          return nullptr;
        }
        rect = SpriteRect{v[0], v[1], v[2], v[3]};
      }
      // On a 64x64 texture, [32, 0, 32, 64] passes because 32 + 32 is 64, while [33, 0, 32, 64]
      // reaches 65 and is refused. Negating the whole condition also refuses a NaN, for which each
      // comparison is false. The default rect is tested too, so a texture without area gives no
      // sprite.
      if (!(rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
            rect.x + rect.width <= texture->width() && rect.y + rect.height <= texture->height())) {
        error = "sprite rect lies outside its texture";
        return nullptr;
      }
      SpritePivot pivot;
      if (auto p = doc.find("pivot"); p != doc.end()) {
        float v[2];
        if (!ReadFloats(*p, v, 2)) {
          error = "sprite pivot is not [x, y]";
          return nullptr;
        }
        pivot = SpritePivot{v[0], v[1]};
      }
      return std::make_shared<Sprite>(entry.name, std::move(texture), rect, pivot);
    }
    case AssetKind::ObjectTemplate: {
      // CheckTemplateNode returns empty text for a well-formed node, so `error` serves as both
      // result and message.
      error = CheckTemplateNode(doc);
      if (!error.empty()) return nullptr;
      return std::make_shared<ObjectTemplate>(entry.name, doc);
    }
    case AssetKind::Scene: {
      if (!doc.is_object()) break;
      // A scene without "roots" is valid and has no root nodes.
      nlohmann::json roots = nlohmann::json::array();
      if (auto r = doc.find("roots"); r != doc.end()) {
        if (!r->is_array()) {
          error = "scene roots are not an array";
          return nullptr;
        }
        for (const auto& node : *r) {
          error = CheckTemplateNode(node);
          if (!error.empty()) return nullptr;
        }
        roots = *r;
      }
      std::optional<std::string> sky;
      // A null sky is treated like one that was left out.
      if (auto s = doc.find("sky"); s != doc.end() && !s->is_null()) {
        if (!s->is_string()) {
          error = "scene sky is not a material name";
          return nullptr;
        }
        sky = s->get<std::string>();
      }
      return std::make_shared<SceneAsset>(entry.name, std::move(roots), std::move(sky));
    }
    case AssetKind::Shader: {
      if (!doc.is_object()) break;
      // The document may give a name different from the entry's. Shader::Find compares with this
      // name, while the bundle lookup is asked by kind and name.
      std::string name = entry.name;
      if (auto n = doc.find("name"); n != doc.end()) {
        if (!n->is_string()) {
          error = "shader name is not text";
          return nullptr;
        }
        name = n->get<std::string>();
      }
      bool supported = true;
      if (auto s = doc.find("supported"); s != doc.end()) {
        if (!s->is_boolean()) {
          error = "shader 'supported' is not a boolean";
          return nullptr;
        }
        supported = s->get<bool>();
      }
      auto shader = std::make_shared<Shader>(std::move(name), supported);
      // Only a weak reference is recorded, so the shader lives only as long as the returned
      // pointer or a copy of it.
      RememberShader(shader);
      return shader;
    }
    case AssetKind::Material: {
      if (!doc.is_object()) break;
      std::string shaderName;
      if (auto s = doc.find("shader"); s != doc.end() && !s->is_null()) {
        if (!s->is_string()) {
          error = "material shader is not a name";
          return nullptr;
        }
        shaderName = s->get<std::string>();
      }
      nlohmann::json props = nlohmann::json::object();
      if (auto p = doc.find("properties"); p != doc.end()) {
        if (!p->is_object()) {
          error = "material properties are not an object";
          return nullptr;
        }
        props = *p;
      }
      std::shared_ptr<Shader> shader;
      if (!shaderName.empty()) {
        // The material's own source is asked first, and the process-wide list is the fallback.
        // Finding no shader is not an error: the material is made with a null shader and keeps the
        // name.
        if (lookup) shader = std::dynamic_pointer_cast<Shader>(lookup(AssetKind::Shader, shaderName));
        if (!shader) shader = Shader::Find(shaderName);
      }
      return std::make_shared<Material>(entry.name, std::move(shaderName), std::move(shader),
                                        std::move(props));
    }
    case AssetKind::Data: {
      // Nested reads (an object naming another) restore the outer lookup when they end.
      const AssetLookup* outer = tCurrentLookup;
      // The pointer refers to the caller's lookup, which is valid only during this call. Create
      // turns standard exceptions into error text, so the outer pointer is restored after such a
      // failed read as well.
      tCurrentLookup = &lookup;
      auto obj = DataObjectTypes::Create(entry.name, doc, error);
      tCurrentLookup = outer;
      return obj;
    }
    case AssetKind::Manifest: {
      // Parsed again keeping member order, so the bundle list reads in file order.
      auto ordered = nlohmann::ordered_json::parse(payload.begin(), payload.end(), nullptr, false);
      auto bundles = ordered.is_object() ? ordered.find("bundles") : ordered.end();
      if (!ordered.is_object() || bundles == ordered.end() || !bundles->is_object()) {
        error = "manifest has no bundle list";
        return nullptr;
      }
      std::vector<std::pair<std::string, std::vector<std::string>>> list;
      list.reserve(bundles->size());
      for (auto it = bundles->begin(); it != bundles->end(); ++it) {
        if (!it.value().is_array()) {
          error = "manifest entry '" + it.key() + "' is not a list";
          return nullptr;
        }
        std::vector<std::string> deps;
        deps.reserve(it.value().size());
        for (const auto& d : it.value()) {
          if (!d.is_string()) {
            error = "manifest entry '" + it.key() + "' lists a non-name";
            return nullptr;
          }
          deps.push_back(d.get<std::string>());
        }
        list.emplace_back(it.key(), std::move(deps));
      }
      return std::make_shared<AssetBundleManifest>(entry.name, std::move(list));
    }
    default:
      break;
  }
  if (error.empty()) error = std::string(AssetKindName(entry.kind)) + " document is not an object";
  return nullptr;
}

}  // namespace

// The entry supplies the kind and the name, and the payload is consumed. `lookup` may be empty: a
// sprite then fails for lack of its texture, while a material can still find its shader by name.
std::shared_ptr<Asset> DecodeAsset(const BundleEntry& entry, std::vector<std::uint8_t> payload,
                                   const AssetLookup& lookup, std::string& error) {
  error.clear();
  // The fixed-offset reads below make no size checks of their own, so this has to run before them.
  const std::string bad = CheckBinaryPayload(entry.kind, payload.data(), payload.size());
  if (!bad.empty()) {
    error = bad;
    return nullptr;
  }
  try {
    switch (entry.kind) {
      case AssetKind::Text:
        return std::make_shared<TextAsset>(entry.name, std::move(payload));
      case AssetKind::Texture: {
        // The header holds the width in bytes 0-1, the height in bytes 2-3 and the format in byte
        // 4. Numbers are little-endian: the bytes 00 01 read as 256.
        const int w = ReadU16LE(payload.data()), h = ReadU16LE(payload.data() + 2);
        // Any format other than kTextureFormatAlpha8 is taken as RGBA32 here, so a new format
        // needs its own case.
        const auto format = payload[4] == kTextureFormatAlpha8 ? TextureFormat::Alpha8
                                                               : TextureFormat::RGBA32;
        auto texture = Texture2D::Create(w, h, format, false);
        if (!texture) {
          error = "texture of " + std::to_string(w) + "x" + std::to_string(h) +
                  " exceeds the device's largest texture";
          return nullptr;
        }
        texture->LoadRawTextureData(payload.data() + kTextureHeaderSize,
                                    payload.size() - kTextureHeaderSize);
        texture->Apply(false);
        return std::make_shared<TextureAsset>(entry.name, std::move(texture));
      }
      case AssetKind::AudioClip: {
        const std::uint8_t* p = payload.data();
        const std::uint32_t frequency = ReadU32LE(p);
        const std::uint16_t channels = ReadU16LE(p + 4);
        const std::uint32_t frames = ReadU32LE(p + 6);
        // AudioClip stores these counts as int, so anything above 2147483647 has to be refused
        // before the casts.
        if (frequency > 0x7fffffffu || frames > 0x7fffffffu) {
          error = "audio clip counts out of range";
          return nullptr;
        }
        // Two bytes make one sample: 8 bytes after the header give 4 values, and a payload of just
        // the header gives a clip without data.
        std::vector<std::int16_t> pcm((payload.size() - kAudioClipHeaderSize) / 2);
        for (std::size_t i = 0; i < pcm.size(); ++i) {
          // Each sample is assembled from its bytes and then reinterpreted as signed: FF FF reads
          // as 65535 and becomes -1.
          pcm[i] = static_cast<std::int16_t>(ReadU16LE(p + kAudioClipHeaderSize + 2 * i));
        }
        return std::make_shared<AudioClip>(entry.name, static_cast<int>(frequency), channels,
                                           static_cast<int>(frames), std::move(pcm));
      }
      default: {
        // Nesting is measured on the raw text before parsing, so a document that is too deep is
        // never built as a tree.
        if (!JsonNestingWithin(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()))) {
          error = std::string(AssetKindName(entry.kind)) + " nests too deeply";
          return nullptr;
        }
        auto doc = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
        if (doc.is_discarded()) {
          error = std::string(AssetKindName(entry.kind)) + " is not valid JSON";
          return nullptr;
        }
        // The payload has not been moved from on this path, which the manifest case needs for its
        // second, order-keeping parse.
        return DecodeJsonAsset(entry, doc, payload, lookup, error);
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

}  // namespace platform
