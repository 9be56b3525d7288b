// Reading an authored audio asset's JSON fields: the asset format of every audio settings asset.
//
// A document is {"type": "<class name>", "fields": {...}} (the engine's data-object form); fields
// carry the class's own field names, a missing field keeps its default, enums are written by
// member name, "name" (optional) is the registry name (else the last segment of the asset path).
// References to other assets are asset paths (or null for "missing"), resolved through the
// bundle or built-in resources being read, so one asset named twice is one shared object.
//
// Failure: an unknown field is one warning line; a field of the wrong type or out of range, or a
// reference cycle, throws AssetFieldError, which rejects the asset (its load answers null with one
// error line naming the asset and the field). Thread-safety: one reader per thread (the stack of
// assets being read is per thread).
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"

namespace Sonivo {

class AssetFieldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AssetFields {
 public:
  AssetFields(const nlohmann::json& fields, std::string owner) : fields_(fields), owner_(std::move(owner)) {}

  bool Has(const char* key) const { return fields_.contains(key); }
  void Read(const char* key, bool& out);
  void Read(const char* key, int& out, int min = INT32_MIN, int max = INT32_MAX);
  void Read(const char* key, float& out, float min = -3.0e38f, float max = 3.0e38f);
  void Read(const char* key, std::string& out);
  void Read(const char* key, std::optional<std::string>& out);  // null: none
  void Read(const char* key, std::vector<std::string>& out);
  void Read(const char* key, std::vector<std::pair<float, float>>& out);  // [[x, y], ...]
  // An enum written by member name; `names` lists the members in value order.
  template <class E>
  void ReadEnum(const char* key, E& out, std::initializer_list<const char*> names) {
    int v = static_cast<int>(out);
    ReadEnumIndex(key, v, names);
    out = static_cast<E>(v);
  }
  // A nested object (or array of objects) read by `fn` with its own reader.
  const nlohmann::json* Object(const char* key);
  const nlohmann::json* Array(const char* key);
  void Known(const char* key) { known_.insert(key); }

  // A reference to another data object of type T (path, or null for none).
  template <class T>
  std::shared_ptr<T> Ref(const nlohmann::json& value, const std::string& where) {
    auto obj = ResolveRef(value, where);
    if (!obj) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(obj);
    if (!typed) Fail(where, "'" + value.get<std::string>() + "' is a " + obj->typeName() + ", not the kind asked");
    return typed;
  }
  template <class T>
  void ReadRef(const char* key, std::shared_ptr<T>& out) {
    if (const nlohmann::json* v = Find(key)) out = Ref<T>(*v, key);
  }
  template <class T>
  void ReadRefs(const char* key, std::vector<std::shared_ptr<T>>& out) {
    const nlohmann::json* list = Array(key);
    if (!list) return;
    out.clear();
    for (std::size_t i = 0; i < list->size(); ++i)
      out.push_back(Ref<T>((*list)[i], std::string(key) + "[" + std::to_string(i) + "]"));
  }

  // A clip: null for none; an asset path answered by the bundle being read (an AudioClip entry);
  // else a file path ending ".wav", ".ogg" or ".flac", relative to the application's data folder,
  // decoded from the file. A rooted path, "..", a backslash or an empty segment, a file that does
  // not decode, or anything else rejects the asset.
  void ReadClip(const char* key, std::shared_ptr<platform::AudioClip>& out);

  // Warns once per field the class does not know.
  void WarnUnknown() const;
  [[noreturn]] void Fail(const std::string& key, const std::string& what) const;
  const std::string& owner() const { return owner_; }

 private:
  void ReadEnumIndex(const char* key, int& out, std::initializer_list<const char*> names);
  std::shared_ptr<platform::DataObject> ResolveRef(const nlohmann::json& value, const std::string& where);
  const nlohmann::json* Find(const char* key);

  const nlohmann::json& fields_;
  std::string owner_;
  std::set<std::string> known_;
};

// Marks an asset path as being read on this thread for as long as it lives; a reference to a
// path on the stack is a cycle.
class AssetReadScope {
 public:
  explicit AssetReadScope(std::string path);
  ~AssetReadScope();
  AssetReadScope(const AssetReadScope&) = delete;
  AssetReadScope& operator=(const AssetReadScope&) = delete;
  // "a -> b -> a" when `path` is being read, else empty.
  static std::string CycleTo(const std::string& path);
};

}  // namespace Sonivo
