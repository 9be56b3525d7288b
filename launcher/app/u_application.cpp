#include "launcher/app/u_application.h"

#include "foundation/config/config_manager.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "net/http/http_connections.h"
#include "platform/app/app.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/tween_library.h"
#include "platform/ui/ui_root.h"
#include "resources/archive/bundle_system.h"
#include "resources/manager/resource_manager.h"
#include "resources/shaders/shaders.h"

namespace Core {

void UApplication::Created() {
  SetInstance(this);
  Logger::isEditor = platform::App::isEditor();
  Logger::OnLog = Logger::Sink([](const std::string& m) { platform::EngineLog::Info(m); });
  Logger::OnLogWarn = Logger::Sink([](const std::string& m) { platform::EngineLog::Warning(m); });
  Logger::OnLogError = Logger::Sink([](const std::string& m) { platform::EngineLog::Error(m); });
  const platform::Handle<UApplication> self(this);
  // Bound with this component as target, so the runners skip it once it is gone; the stage
  // takes a plain function and logs by itself then.
  auto sink = [self](const std::string& e) {
    if (UApplication* app = self.Get()) {
      app->OnException(e);
    } else {
      platform::EngineLog::Error(e);
    }
  };
  logException_ = Logger::Sink::Lambda(self, sink);
  threadException_ = CallBack<const std::string&>::Lambda(self, sink);
  timerException_ = CallBack<const std::string&>::Lambda(self, sink);
  resourceException_ = CallBack<std::string>::Lambda(self, [sink](std::string e) { sink(e); });
  Logger::OnLogException = logException_;
  ThreadHelper::OnException = threadException_;
  TimerManager::OnException = timerException_;
  ResourceManager::OnException = resourceException_;
  platform::Stage::onException = [sink](const std::string& e) { sink(e); };
  platform::Engine::DontDestroyOnLoad(&gameObject());
  platform::TweenLibrary::Init(true, true, platform::TweenLogBehaviour::Default);
  ConfigManager::Reset();
}

void UApplication::Update() {
  TimerManager::Update();
  ThreadHelper::Update();
  ResourceManager::Update();
}

void UApplication::Destroyed() {
  // Sinks bound to this component would swallow what they get once it is gone: the runners go
  // back to their own reporting, and logged exceptions to the engine log.
  if (ThreadHelper::OnException == threadException_) ThreadHelper::OnException.Clear();
  if (TimerManager::OnException == timerException_) TimerManager::OnException.Clear();
  if (ResourceManager::OnException == resourceException_) ResourceManager::OnException.Clear();
  if (Logger::OnLogException.Get() == logException_)
    Logger::OnLogException = Logger::Sink([](const std::string& e) { platform::EngineLog::Error(e); });
  Shaders::SetShaders(nullptr);
  HTTPConnections::Clear();
  ResourceManager::Dispose();
  BundleSystem::Dispose();
  SingletonBehaviour<UApplication>::Destroyed();
}

void UApplication::OnApplicationFocus(bool) {}
void UApplication::OnApplicationQuit() {}

void UApplication::OnException(const std::string& exception) { platform::EngineLog::Error(exception); }

}  // namespace Core
