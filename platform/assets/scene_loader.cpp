/*
 * Turns JSON nodes into scene objects, either as templates to be cloned or as live objects of a
 * loaded scene. BuildSceneObject checks the node, BuildNode walks the tree, and
 * ComponentTypes::Create looks up the factory for each component. LoadSceneAsync queues a job that
 * finds the scene, registers a builder for it with the engine, loads it, updates the shared
 * skybox, and then tells the listeners. Listeners and skybox live in one LoaderState for the whole
 * process.
 */
#include "platform/assets/scene_loader.h"

#include <map>

#include "platform/assets/asset_bundle.h"
#include "platform/assets/assets_resources.h"
#include "platform/assets/assets_type_registry.h"
#include "platform/base/log.h"

namespace platform {

namespace {

TypeRegistry<ComponentTypes::Factory>& Types() {
  // Allocated once and not deleted, so the registry can still be used while other statics are
  // being destroyed at exit.
  static auto* r = new TypeRegistry<ComponentTypes::Factory>();
  return *r;
}

// main thread only
struct LoaderState {
  // Starts at 1, which leaves 0 free to mean "no token". Tokens only grow, and the map is sorted
  // by them, so listeners run in the order they were added.
  std::uint64_t nextToken = 1;
  std::map<std::uint64_t, SceneLoader::Listener> listeners;
  std::shared_ptr<Material> skybox;
};
LoaderState& Loader() {
  static auto* s = new LoaderState();
  return *s;
}

// "Levels/Town/Main" gives "Main"; text without a slash comes back whole. The result points into
// `s` and must not outlive it.
std::string_view LastSegment(std::string_view s) {
  const auto slash = s.find_last_of('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

void BuildInto(const nlohmann::json& node, SceneObject& obj) {
  obj.SetLayer(node.value("layer", 0));
  obj.SetTag(node.value("tag", std::string("Untagged")));
  if (auto comps = node.find("components"); comps != node.end()) {
    for (const auto& comp : *comps) {
      // Stands in for missing "fields", so a factory gets an object either way.
      static const nlohmann::json kNoFields = nlohmann::json::object();
      auto f = comp.find("fields");
      ComponentTypes::Create(obj, comp["type"].get<std::string>(),
                             f != comp.end() ? *f : kNoFields);
    }
  }
}

// Expects a node that has already been checked, as the name and component types are read without a
// test. A live node is switched off before it gets a parent or components, since adding a
// component to an active object would wake it before its fields are read.
SceneObject* BuildNode(const nlohmann::json& node, SceneObject* parent, bool asTemplate) {
  const std::string name = node["name"].get<std::string>();
  SceneObject* obj = asTemplate ? SceneObject::CreateTemplate(name) : SceneObject::Create(name);
  if (!obj) return nullptr;
  if (!asTemplate) obj->SetActive(false);
  if (parent) obj->SetParent(parent, false);
  BuildInto(node, *obj);
  if (auto children = node.find("children"); children != node.end()) {
    for (const auto& child : *children) {
      SceneObject* c = BuildNode(child, obj, asTemplate);
      // Children take their own active value while the root is still off, so nothing below wakes
      // until BuildSceneObject switches the root on. A child with "active": false stays off even
      // then.
      if (c && !asTemplate) c->SetActive(child.value("active", true));
    }
  }
  if (asTemplate) obj->SetActive(node.value("active", true));
  return obj;
}

}  // namespace

void ComponentTypes::Register(std::string typeName, Factory factory) {
  Types().Register(std::move(typeName), std::move(factory));
}

bool ComponentTypes::IsRegistered(std::string_view typeName) {
  return Types().IsRegistered(typeName);
}

void ComponentTypes::Unregister(std::string_view typeName) { Types().Unregister(typeName); }

Component* ComponentTypes::Create(SceneObject& obj, const std::string& typeName,
                                  const nlohmann::json& fields) {
  // The factory is held by value, so changing the registration while it runs does not affect this
  // call.
  Factory factory = Types().Find(typeName);
  if (!factory) {
    EngineLog::Warning("SceneLoader: component type '" + typeName + "' on '" + obj.name() +
                       "' is not registered; left out");
    return nullptr;
  }
  try {
    // The exception stops here, so one failing component does not end the build of the rest of the
    // tree.
    return factory(obj, fields);
  } catch (const std::exception& e) {
    EngineLog::Error("SceneLoader: component '" + typeName + "' on '" + obj.name() +
                     "' failed: " + e.what());
    return nullptr;
  }
}

SceneObject* BuildSceneObject(const nlohmann::json& node, SceneObject* parent, bool asTemplate) {
  const std::string bad = CheckTemplateNode(node);
  if (!bad.empty()) {
    EngineLog::Error("SceneLoader: " + bad);
    return nullptr;
  }
  SceneObject* root = BuildNode(node, parent, asTemplate);
  // Comes last for live objects: the whole tree with its fields is in place before anything in it
  // can wake.
  if (root && !asTemplate) root->SetActive(node.value("active", true));
  return root;
}

// --- ObjectTemplate's engine side ---

ObjectTemplate::~ObjectTemplate() {
  if (SceneObject* o = object_.Get()) Engine::DestroyImmediate(o);
}

// The object is built on first use and then reused. If the engine has destroyed it in the
// meantime, or the last build failed, the handle is empty and the next call builds again.
SceneObject* ObjectTemplate::object() {
  if (destroyed()) return nullptr;
  if (SceneObject* o = object_.Get()) return o;
  SceneObject* o = BuildSceneObject(root_, nullptr, true);
  object_ = Handle<SceneObject>(o);
  return o;
}

SceneObject* ObjectTemplate::Instantiate(SceneObject* parent) {
  SceneObject* o = object();
  return o ? SceneObject::Instantiate(o, parent) : nullptr;
}

// Drops the document as well as the object. Clones made earlier by Instantiate are not touched.
void ObjectTemplate::OnDestroy() {
  if (SceneObject* o = object_.Get()) Engine::DestroyImmediate(o);
  object_.Reset();
  root_ = nullptr;
}

// --- scenes ---

std::shared_ptr<AsyncOperation> SceneLoader::LoadSceneAsync(std::string_view nameOrPath,
                                                            LoadSceneMode mode) {
  auto op = std::make_shared<AsyncOperation>();
  // The name is copied into a string because the caller's view may be gone by the time the job
  // runs.
  AssetLoader::Submit(nullptr, [op, wanted = std::string(nameOrPath), mode] {
    std::shared_ptr<SceneAsset> scene;
    std::shared_ptr<AssetBundle> from;
    for (auto& b : AssetBundle::GetAllLoadedAssetBundles()) {
      if ((scene = b->FindScene(wanted))) {
        // Remembers the bundle, so that the sky material is looked up where the scene was found.
        from = b;
        break;
      }
    }
    if (!scene) scene = Resources::FindScene(wanted);
    if (!scene) {
      EngineLog::Error("SceneLoader: scene '" + wanted +
                       "' is in no loaded bundle and not among the built-in resources");
      // A failed search still completes the operation, so a caller waiting on it is not left
      // hanging; no listener runs.
      op->Complete();
      return;
    }
    LoadedScene loaded;
    loaded.path = scene->name();
    loaded.name = std::string(LastSegment(scene->name()));
    if (scene->sky()) {
      loaded.sky = from ? from->LoadAsset<Material>(*scene->sky())
                        : Resources::Load<Material>(*scene->sky());
      if (!loaded.sky) {
        EngineLog::Warning("SceneLoader: sky material '" + *scene->sky() + "' of scene '" +
                           loaded.name + "' not found");
      }
    }
    // Shared by the builder and this job: the builder fills the list during LoadScene, and the job
    // copies it afterwards into `loaded`.
    auto roots = std::make_shared<std::vector<Handle<SceneObject>>>();
    // The engine keeps the builder; it must not keep the scene's document alive.
    std::weak_ptr<SceneAsset> weakScene = scene;
    Engine::RegisterScene(loaded.name, [weakScene, roots] {
      // The builder stays registered and may run again, so roots from an earlier run are dropped
      // first.
      roots->clear();
      auto scene = weakScene.lock();
      if (!scene || scene->destroyed()) return;
      for (const auto& node : scene->roots()) {
        if (SceneObject* r = BuildSceneObject(node, nullptr, false)) roots->emplace_back(r);
      }
    });
    Engine::LoadScene(loaded.name, mode);
    loaded.roots = *roots;
    // A scene without a sky leaves the previous skybox in place. It is set before the listeners
    // run, so they already see the new one.
    if (loaded.sky) Loader().skybox = loaded.sky;
    auto listeners = Loader().listeners;  // a listener may add or remove listeners
    // A listener removed by an earlier one during this loop is still called for this load, and one
    // added now waits for the next.
    for (auto& [token, fn] : listeners) {
      try {
        fn(loaded, mode);
      } catch (const std::exception& e) {
        EngineLog::Exception(std::string("scene-loaded listener: ") + e.what());
      }
    }
    op->Complete();
  });
  return op;
}

std::uint64_t SceneLoader::AddSceneLoaded(Listener listener) {
  auto& s = Loader();
  const std::uint64_t token = s.nextToken++;
  s.listeners.emplace(token, std::move(listener));
  return token;
}

void SceneLoader::RemoveSceneLoaded(std::uint64_t token) { Loader().listeners.erase(token); }

std::shared_ptr<Material> SceneLoader::skybox() { return Loader().skybox; }
void SceneLoader::SetSkybox(std::shared_ptr<Material> material) {
  Loader().skybox = std::move(material);
}

}  // namespace platform
