// Sample game assembly 3: the game's entry type "Main". It uses both earlier assemblies, takes
// the launcher's 21 start values through "SetInitParamFromLauncher" and logs that it started.
// It creates the application root when there is none, then imports its language text and its
// hero table from its bundles and logs hero 1 ("Game row 1: ...") with its title resolved. Once
// started it plays one sound event and one voice line of its sound bank through the audio facade
// (loaded on first play) and logs each one's end ("Game sound UI_Confirm ended").
#include <string>

#include "audio/runtime/audio_manager.h"
#include "foundation/config/config_manager.h"
#include "foundation/config/lang.h"
#include "launcher/app/u_application.h"
#include "launcher/handover/launcher_init_params.h"
#include "platform/engine/component.h"
#include "platform/hotupdate/hot_update_abi.h"
#include "platform/base/log.h"
#include "platform/engine/scene_object.h"
#include "resources/config/config_import.h"
#include "resources/manager/resource_manager.h"

#ifndef SAMPLE_GAME_VERSION
#define SAMPLE_GAME_VERSION "v1"
#endif

namespace sample_game {

std::string Describe(int id);  // in assembly 2

namespace {

LauncherInitParams g_lastParams;  // what the last Main received

struct HeroConfig : Core::Config {
  std::string name;
  std::int32_t hp = 0;
  std::string title;
  static void Describe(Core::ConfigClass<HeroConfig>& c) {
    c.Name("QuillonDemo.HeroConfig")
        .Field("name", &HeroConfig::name)
        .Field("hp", &HeroConfig::hp)
        .Field("title", &HeroConfig::title);
  }
};

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Render(const LauncherInitValue& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const auto* t = std::get_if<std::optional<std::string>>(&v)) return *t ? Quote(**t) : "null";
  std::string out = "[";
  for (const auto& s : std::get<std::vector<std::string>>(v)) {
    if (out.size() > 1) out += ",";
    out += Quote(s);
  }
  return out + "]";
}

class Main final : public platform::Component {
 public:
  Main() { RegisterMessage("SetInitParamFromLauncher", &Main::SetInitParamFromLauncher); }
  std::string TypeName() const override { return "Main"; }

 protected:
  void Awake() override {
    platform::EngineLog::Info("Main " SAMPLE_GAME_VERSION " created");
    if (Core::UApplication::Instance() == nullptr)
      platform::SceneObject::Create("UApplication")->AddComponent<Core::UApplication>();
    LoadConfig();
  }
  void Start() override {
    std::string text;
    for (const auto& v : params_) text += (text.empty() ? "" : ", ") + Render(v);
    platform::EngineLog::Info("Main " SAMPLE_GAME_VERSION " started (" + Describe(1) + ") with " +
                              std::to_string(params_.size()) + " values: " + text);
    PlaySounds();
  }

 private:
  void SetInitParamFromLauncher(const LauncherInitParams& params) {
    params_ = params;
    g_lastParams = params;
    platform::EngineLog::Info("Main " SAMPLE_GAME_VERSION " SetInitParamFromLauncher");
  }
  // The language text first, so that the row's '@' title resolves when it is first built.
  void LoadConfig() {
    const platform::Handle<Main> self(this);
    Core::ResourceManager::Load<platform::TextAsset>(
        "Config/Language", Core::CallBack<std::shared_ptr<platform::TextAsset>>::Lambda(
                               self, [self](std::shared_ptr<platform::TextAsset> asset) {
                                 Core::ConfigImport::ImportDirectText(
                                     "Config/Language", asset,
                                     Core::CallBack<Core::LanguageData>::Lambda(
                                         self, [](Core::LanguageData d) { Core::Lang::InitLanguage(d); }));
                                 Core::ConfigImport::ImportConfig<HeroConfig>(
                                     "Config/HeroConfig", Core::CallBack<>::Lambda(self, [] { ShowHero(); }));
                               }));
  }
  // Each end callback runs once, when the sound has ended (also when it was refused).
  void PlaySounds() {
    const platform::Handle<Main> self(this);
    auto ended = [self](const char* kind, std::string name) {
      return Sonivo::AudioEndCallback::Lambda(self, [kind, name](platform::SceneObject*) {
        platform::EngineLog::Info(std::string("Game ") + kind + " " + name + " ended");
      });
    };
    AudioManager::PlaySound("UI_Confirm", &gameObject(), 0, ended("sound", "UI_Confirm"), AudioManager::Trigger::Code);
    AudioManager::PlayVoice("Vo_Hero_Greeting", &gameObject(), 0, ended("voice", "Vo_Hero_Greeting"),
                            AudioManager::Trigger::Code);
  }
  static void ShowHero() {
    auto hero = Core::ConfigManager::Instance()->GetConfig<HeroConfig>(1);
    if (!hero) return;
    platform::EngineLog::Info("Game row 1: " + hero->name + ", hp " + std::to_string(hero->hp) + ", " + hero->title);
  }

  LauncherInitParams params_;
};

platform::Component* AddMain(platform::SceneObject* target) {
  return target->AddComponent<Main>();
}

}  // namespace
}  // namespace sample_game

// For tests and tools that inspect the sample game in-process.
extern "C" __attribute__((visibility("default"))) const LauncherInitParams* sample_game_last_params() {
  return &sample_game::g_lastParams;
}
extern "C" __attribute__((visibility("default"))) const char* sample_game_version() {
  return SAMPLE_GAME_VERSION;
}

extern "C" __attribute__((visibility("default"))) int hot_register(const rt_hot_registrar* r) {
  if (r == nullptr || r->abi_version != RT_HOT_ABI_VERSION) return RT_HOT_ABI_MISMATCH;
  return r->add_type(r->context, "Main", &sample_game::AddMain);
}
