/*
 * Resolves a shader name through a cache, then a loaded bundle, then Shader::Find, and files the
 * outcome under the lower-cased name. Cache and bundle are static and change together, so
 * replacing the bundle also drops the answers it gave.
 */
#include "resources/shaders/shaders.h"

#include "foundation/logger.h"
#include "platform/app/app.h"

namespace Core {

namespace {
std::unordered_map<std::string, std::shared_ptr<platform::Shader>> MakeCache() {
  std::unordered_map<std::string, std::shared_ptr<platform::Shader>> m;
  m.reserve(64);
  return m;
}

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The pointer can be non-null while the engine object behind it is destroyed, so a cached shader
// must pass both tests before it is reused.
bool Live(const std::shared_ptr<platform::Shader>& s) { return s && !s->destroyed(); }
}  // namespace

std::unordered_map<std::string, std::shared_ptr<platform::Shader>> Shaders::shaders = MakeCache();
std::shared_ptr<platform::AssetBundle> Shaders::bundle;

std::shared_ptr<platform::Shader> Shaders::GetShader(const std::string& name) {
  const std::string key = Lower(name);
  auto it = shaders.find(key);
  if (it != shaders.end() && Live(it->second)) return it->second;
  const bool editor = platform::App::isEditor();
  std::shared_ptr<platform::Shader> shader;
  if (!editor && bundle && !bundle->unloaded()) shader = bundle->LoadAsset<platform::Shader>(key);
  // The bundle is asked with the lower-case key, the engine with the name as given, because only
  // the cache and bundle ignore case.
  if (!Live(shader)) shader = platform::Shader::Find(name);
  // A destroyed result becomes null, so callers need only a null test.
  if (!Live(shader)) shader = nullptr;
  if (editor) {
    if (!shader) Logger::LogError("Can not found Shader for name:" + name);
    return shader;
  }
  shaders[key] = shader;
  return shader;
}

void Shaders::SetShaders(std::shared_ptr<platform::AssetBundle> value) {
  shaders.clear();
  // Handing the current bundle in again must not leave it unloaded.
  if (bundle && bundle != value) bundle->Unload(false);
  bundle = std::move(value);
}

}  // namespace Core
