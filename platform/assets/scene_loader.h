// Scene objects built from JSON node trees (object templates and scenes of bundles and the
// built-in resources), the component type registry they name their components by, and the
// asynchronous scene load by name with its scene-loaded event.
//
// Node: {"name": text, "active": bool (true), "layer": 0-31 (0), "tag": text ("Untagged"),
// "components": [{"type": registered name, "fields": object}], "children": [nodes]}.
// A live object tree is built with its root inactive, so every component has its fields before
// its Awake; the root then takes its own "active" value.
//
// Thread-safety: main thread only; the registry may be changed from any thread (one mutex).
// Failure: a component type that is not registered, or a factory that throws, is left out with an
// engine warning or error line; the rest of the tree is built. A scene that no loaded bundle and
// no built-in resource holds is logged as an error and its operation completes without loading.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"
#include "platform/assets/assets_async.h"
#include "platform/engine/engine.h"

namespace platform {

class ComponentTypes {
 public:
  // Adds the component to `obj` and reads `fields` into it; answers it (null: not added).
  using Factory = std::function<Component*(SceneObject& obj, const nlohmann::json& fields)>;
  ComponentTypes() = delete;

  // Replaces an earlier registration of the name.
  static void Register(std::string typeName, Factory factory);
  // AddComponent<T>(), then T::ReadFields(fields) when T has it.
  template <class T>
  static void Register(std::string typeName) {
    Register(std::move(typeName), [](SceneObject& obj, const nlohmann::json& fields) -> Component* {
      T* c = obj.AddComponent<T>();
      if constexpr (requires(T& t, const nlohmann::json& f) { t.ReadFields(f); }) {
        if (c) c->ReadFields(fields);
      }
      return c;
    });
  }
  static bool IsRegistered(std::string_view typeName);
  static void Unregister(std::string_view typeName);
  // Adds the component named `typeName`; null (with an engine line) when it cannot.
  static Component* Create(SceneObject& obj, const std::string& typeName,
                           const nlohmann::json& fields);
};

// Builds a checked node tree (CheckTemplateNode) as template objects, or as live objects under
// `parent` (null: a root of the active scene). Answers the root; null for a node that is not
// well formed (with an engine error line).
SceneObject* BuildSceneObject(const nlohmann::json& node, SceneObject* parent, bool asTemplate);

struct LoadedScene {
  std::string name;  // the scene's last path segment, as the engine knows it
  std::string path;  // the asset name it was found under
  std::vector<Handle<SceneObject>> roots;
  std::shared_ptr<Material> sky;
};

class SceneLoader {
 public:
  using Listener = std::function<void(const LoadedScene&, LoadSceneMode)>;
  SceneLoader() = delete;

  // Finds the scene (loaded bundles first, then the built-in resources) at the next frame,
  // builds it with Engine::LoadScene (Single: replacing the objects not kept) and runs the
  // scene-loaded listeners before the operation completes.
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view nameOrPath,
                                                        LoadSceneMode mode = LoadSceneMode::Single);

  // Answers a token (never 0); listeners run in the order added.
  static std::uint64_t AddSceneLoaded(Listener listener);
  static void RemoveSceneLoaded(std::uint64_t token);

  // The sky material of the last scene loaded with one (settable like the engine's render
  // settings).
  static std::shared_ptr<Material> skybox();
  static void SetSkybox(std::shared_ptr<Material> material);
};

}  // namespace platform
