// The engine's assets as they come out of asset bundles and the built-in resources: text assets,
// textures, sprites, audio clips, shaders, materials, authored data objects, object templates
// and the bundle manifest. Scenes are not assets one loads; bundles and the built-in resources
// offer them to the scene loader by name.
//
// Ownership: assets are shared (std::shared_ptr). The bundle (or the built-in resources) keeps
// every asset it has decoded until it is unloaded, so loading the same asset twice answers the
// same object; callers may keep an asset after Unload(false). Unload(true) and
// Resources::UnloadAsset destroy the asset: its data is released and destroyed() is true, which
// callers treat as null.
//
// Thread-safety: assets are main-thread objects. The type registry (DataObjectTypes) may be used
// from any thread (one mutex guards it); factories run on the main thread.
//
// Failure: assets are built from checked payloads only; a payload that does not decode gives no
// asset and an engine error line (see asset_bundle.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/asset_bundle_format.h"
#include "platform/engine/engine_object.h"
#include "platform/engine/scene_object.h"
#include "platform/assets/texture.h"
#include "platform/assets/render_texture.h"
#include "platform/base/math.h"

namespace platform {

class Asset : public std::enable_shared_from_this<Asset> {
 public:
  virtual ~Asset() = default;
  Asset(const Asset&) = delete;
  Asset& operator=(const Asset&) = delete;

  virtual AssetKind kind() const = 0;
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // Unique for the life of the process; never 0.
  int GetInstanceID() const { return instanceId_; }

  bool destroyed() const { return destroyed_; }
  // Releases the asset's data and marks it destroyed; later calls do nothing.
  void Destroy();

 protected:
  explicit Asset(std::string name);
  // Releases what the subclass holds; runs once, from Destroy().
  virtual void OnDestroy() {}

 private:
  std::string name_;
  const int instanceId_;
  bool destroyed_ = false;
};

// True when the asset is absent or destroyed: what callers compare with null.
inline bool IsNull(const std::shared_ptr<Asset>& a) { return !a || a->destroyed(); }
// The same for a reference to a kind of asset, read in place (no converted reference made).
template <class T>
  requires std::is_base_of_v<Asset, T>
bool IsNull(const std::shared_ptr<T>& a) {
  return !a || a->destroyed();
}

class TextAsset final : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Text;
  TextAsset(std::string name, std::vector<std::uint8_t> bytes);
  AssetKind kind() const override { return kKind; }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // The bytes as UTF-8 text, without a leading UTF-8 byte-order mark.
  std::string text() const;

 protected:
  void OnDestroy() override;

 private:
  std::vector<std::uint8_t> bytes_;
};

// A 2D texture asset: the engine texture with its pixels uploaded.
class TextureAsset final : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Texture;
  TextureAsset(std::string name, std::shared_ptr<Texture2D> texture);
  AssetKind kind() const override { return kKind; }

  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  int width() const { return width_; }
  int height() const { return height_; }

 protected:
  void OnDestroy() override;

 private:
  std::shared_ptr<Texture2D> texture_;
  int width_;
  int height_;
};

struct SpriteRect {
  float x = 0, y = 0, width = 0, height = 0;
};
struct SpritePivot {
  float x = 0.5f, y = 0.5f;  // normalised within the rect
};

class Sprite final : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Sprite;
  Sprite(std::string name, std::shared_ptr<TextureAsset> texture, SpriteRect rect,
         SpritePivot pivot);
  AssetKind kind() const override { return kKind; }

  const std::shared_ptr<TextureAsset>& texture() const { return texture_; }
  SpriteRect rect() const { return rect_; }
  SpritePivot pivot() const { return pivot_; }

 protected:
  void OnDestroy() override { texture_.reset(); }

 private:
  std::shared_ptr<TextureAsset> texture_;
  SpriteRect rect_;
  SpritePivot pivot_;
};

class AudioClip final : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::AudioClip;
  // `pcm` is empty or frames x channels interleaved samples.
  AudioClip(std::string name, int frequency, int channels, int frames,
            std::vector<std::int16_t> pcm);
  AssetKind kind() const override { return kKind; }

  int frequency() const { return frequency_; }
  int channels() const { return channels_; }
  int samples() const { return frames_; }  // frames per channel
  float length() const { return frequency_ > 0 ? static_cast<float>(frames_) / frequency_ : 0; }
  bool hasData() const { return !pcm_.empty(); }
  const std::vector<std::int16_t>& pcm() const { return pcm_; }

 protected:
  void OnDestroy() override;

 private:
  const int frequency_;
  const int channels_;
  const int frames_;
  std::vector<std::int16_t> pcm_;
};

class Shader final : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Shader;
  Shader(std::string name, bool supported);
  AssetKind kind() const override { return kKind; }

  bool isSupported() const { return supported_; }
  // The property names the shader declares (what Material::HasProperty also answers for).
  void SetDeclaredProperties(std::vector<std::string> names) { declared_ = std::move(names); }
  bool Declares(std::string_view property) const;

  // Global shader state: floats read by every shader, and the highest shader level of detail
  // drawn (default 2147483647: no limit).
  static void SetGlobalFloat(std::string_view name, float value);
  static float GetGlobalFloat(std::string_view name);  // 0 when never set
  // The engine's id of a shader property name: the same for the same name for the life of the
  // process, never 0.
  static int PropertyToID(std::string_view name);
  static int globalMaximumLOD();
  static void SetGlobalMaximumLOD(int lod);
  static void ResetGlobals();

  // The engine's lookup by name (exact): the first live shader of that name among those loaded
  // from bundles and the built-in resources, else null.
  static std::shared_ptr<Shader> Find(std::string_view name);

 private:
  const bool supported_;
  std::vector<std::string> declared_;
};

class Material final : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Material;
  Material(std::string name, std::string shaderName, std::shared_ptr<Shader> shader,
           nlohmann::json properties);
  AssetKind kind() const override { return kKind; }

  // The shader, or null when none of that name was found when the material was loaded.
  const std::shared_ptr<Shader>& shader() const { return shader_; }
  void SetShader(std::shared_ptr<Shader> shader);
  const std::string& shaderName() const { return shaderName_; }

  // A new material with this one's shader, values, textures and keywords.
  std::shared_ptr<Material> Copy(std::string name) const;

  bool HasProperty(std::string_view property) const;
  // The number stored under `property`, or `fallback` when it is absent or not a number.
  float GetFloat(std::string_view property, float fallback = 0) const;
  void SetFloat(std::string_view property, float value);
  // Vectors and colours are stored as four-number arrays.
  void SetVector(std::string_view property, const Vector4& value);
  Vector4 GetVector(std::string_view property) const;  // zero when absent
  void SetColor(std::string_view property, const Color& c) { SetVector(property, {c.r, c.g, c.b, c.a}); }
  // Texture slots hold render textures (null clears the slot's texture, the slot stays).
  void SetTexture(std::string_view property, std::shared_ptr<RenderTexture> texture);
  std::shared_ptr<RenderTexture> GetTexture(std::string_view property) const;
  const std::map<std::string, std::shared_ptr<RenderTexture>, std::less<>>& textures() const {
    return textures_;
  }
  // Slots holding 2D textures (lookup strips, lightmaps): kept apart from the render textures.
  void SetTexture2D(std::string_view property, std::shared_ptr<Texture2D> texture);
  std::shared_ptr<Texture2D> GetTexture2D(std::string_view property) const;
  const nlohmann::json& properties() const { return properties_; }
  // Names of the properties in the order they were first set (authored ones first).
  const std::vector<std::string>& setOrder() const { return order_; }

  void EnableKeyword(std::string_view keyword);
  void DisableKeyword(std::string_view keyword);
  bool IsKeywordEnabled(std::string_view keyword) const;
  const std::vector<std::string>& shaderKeywords() const { return keywords_; }

 protected:
  void OnDestroy() override;

 private:
  void NoteSet(std::string_view property);

  std::string shaderName_;
  std::shared_ptr<Shader> shader_;
  nlohmann::json properties_;  // an object
  std::vector<std::string> order_;
  std::vector<std::string> keywords_;  // enabled, in the order enabled
  std::map<std::string, std::shared_ptr<RenderTexture>, std::less<>> textures_;
  std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> textures2D_;
};

// An authored configuration object. Each type name is registered with a factory; the loaded
// object reads its fields from the asset's "fields" object.
class DataObject : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Data;
  AssetKind kind() const override { return kKind; }

  const std::string& typeName() const { return typeName_; }
  // The asset's fields as authored.
  const nlohmann::json& fields() const { return fields_; }

 protected:
  DataObject() : Asset({}) {}
  // Reads the authored fields; a throw (for example nlohmann::json's type_error) makes the load
  // fail with the exception's text.
  virtual void ReadFields(const nlohmann::json& fields) { (void)fields; }

 private:
  friend class DataObjectTypes;
  std::string typeName_;
  nlohmann::json fields_;
};

// The type-name registry of authored data objects.
class DataObjectTypes {
 public:
  using Factory = std::function<std::shared_ptr<DataObject>()>;
  DataObjectTypes() = delete;

  // Replaces an earlier registration of the name.
  static void Register(std::string typeName, Factory factory);
  template <class T>
  static void Register(std::string typeName) {
    Register(std::move(typeName), [] { return std::shared_ptr<DataObject>(std::make_shared<T>()); });
  }
  static bool IsRegistered(std::string_view typeName);
  static void Unregister(std::string_view typeName);

  // Builds an object of the registered type from {"type", "fields"}; null with `error` set
  // when the type is unknown, the document is malformed or ReadFields throws.
  static std::shared_ptr<DataObject> Create(std::string name, const nlohmann::json& document,
                                            std::string& error);
  // Only while a data object of a bundle or of the built-in resources reads its fields: the asset
  // of that kind and name from the same source, decoded once and shared (so references between
  // authored objects keep their identity). Null outside such a read or when there is no such asset.
  static std::shared_ptr<Asset> Resolve(AssetKind kind, std::string_view name);
};

// The dependency manifest: which bundles each bundle needs directly. Bundle names compare
// exactly (they are physical names, already lower case).
class AssetBundleManifest final : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Manifest;
  AssetBundleManifest(std::string name,
                      std::vector<std::pair<std::string, std::vector<std::string>>> bundles);
  AssetKind kind() const override { return kKind; }

  // Every bundle listed, in file order.
  std::vector<std::string> GetAllAssetBundles() const;
  // The bundle's own list, as written (empty for an unknown bundle).
  std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
  // Depth-first, pre-order closure of the direct lists: each bundle once, cycles cut, the bundle
  // itself left out.
  std::vector<std::string> GetAllDependencies(std::string_view bundle) const;

 private:
  const std::vector<std::string>* Direct(std::string_view bundle) const;
  std::vector<std::pair<std::string, std::vector<std::string>>> bundles_;
};

// A scene object template: its checked node tree, and the engine's template object built from it
// on first use (scene_loader.cpp). Destroying the asset, or dropping its last reference, destroys
// the template object; live instances stay.
class ObjectTemplate final : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::ObjectTemplate;
  ObjectTemplate(std::string name, nlohmann::json root);
  ~ObjectTemplate() override;
  AssetKind kind() const override { return kKind; }

  const nlohmann::json& root() const { return root_; }
  // The template object (never active, never found by name); null once destroyed.
  SceneObject* object();
  // A live copy through SceneObject::Instantiate (named as the template + "(Clone)"), under
  // `parent` or as a root of the active scene; null once destroyed.
  SceneObject* Instantiate(SceneObject* parent = nullptr);

 protected:
  void OnDestroy() override;

 private:
  nlohmann::json root_;
  Handle<SceneObject> object_;
};

// A scene as a bundle or the built-in resources offer it: its root nodes and sky material.
class SceneAsset final : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Scene;
  SceneAsset(std::string name, nlohmann::json roots, std::optional<std::string> sky);
  AssetKind kind() const override { return kKind; }

  const nlohmann::json& roots() const { return roots_; }
  const std::optional<std::string>& sky() const { return sky_; }

 private:
  nlohmann::json roots_;  // an array of nodes
  std::optional<std::string> sky_;
};

// Which assets a load asks for: a kind (or any), narrowed further by a C++ type.
struct AssetType {
  std::optional<AssetKind> kind;
  std::function<bool(const Asset&)> accepts;  // null: every asset of the kind

  static AssetType Any() { return {}; }
  static AssetType OfKind(AssetKind k) { return AssetType{k, nullptr}; }
  template <class T>
  static AssetType Of() {
    if constexpr (std::is_same_v<T, Asset>) {
      return Any();
    } else {
      return AssetType{T::kKind, [](const Asset& a) { return dynamic_cast<const T*>(&a) != nullptr; }};
    }
  }
  bool Matches(const Asset& a) const {
    return (!kind || a.kind() == *kind) && (!accepts || accepts(a));
  }
};

// Validates an object-template node: {"name": text, "active": bool, "layer": int, "tag": text,
// "components": [{"type": text, "fields": object}], "children": [nodes]}; every member but
// "name" may be left out. Depth is bounded (64). Empty text when the node is well formed.
std::string CheckTemplateNode(const nlohmann::json& node);

// Builds an asset from a payload already checked against its kind's layout (sprites and
// materials resolve their texture or shader through `lookup`). Null with `error` set when the
// payload does not decode.
using AssetLookup = std::function<std::shared_ptr<Asset>(AssetKind kind, std::string_view name)>;
std::shared_ptr<Asset> DecodeAsset(const BundleEntry& entry, std::vector<std::uint8_t> payload,
                                   const AssetLookup& lookup, std::string& error);

}  // namespace platform
