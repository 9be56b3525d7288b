/*
 * Keeps dynamic fonts in a process-wide map by alias, and finds shaders through the replaceable
 * hook Get, or through Shader::Find while none is set.
 */
#include "platform/ui/ui_font.h"

#include "platform/assets/assets.h"

namespace platform::ui {

std::function<void(BaseFont&)> BaseFont::textureRebuilt;
ShaderConfig::Lookup ShaderConfig::Get;

std::shared_ptr<Shader> ShaderConfig::GetShader(const std::string& name) {
  return Get ? Get(name) : Shader::Find(name);
}

namespace {
// Built on first use, so registering from another file's static initialiser works; the map has no
// lock.
std::map<std::string, std::shared_ptr<DynamicFont>>& Registry() {
  static std::map<std::string, std::shared_ptr<DynamicFont>> fonts;
  return fonts;
}
}  // namespace

void FontManager::RegisterFont(std::shared_ptr<DynamicFont> font, const std::string& alias) {
  if (!font) return;
  Registry()[alias] = std::move(font);
}

void FontManager::UnregisterFont(const std::string& alias) { Registry().erase(alias); }

std::shared_ptr<DynamicFont> FontManager::GetFont(const std::string& name) {
  // Unlike operator[], find adds no null entry for an unknown name.
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second;
}

std::size_t FontManager::Count() { return Registry().size(); }

void FontManager::Clear() { Registry().clear(); }

}  // namespace platform::ui
