// The client runner: a headless engine stepped in real time. For now it runs a small scene whose
// one component logs its frames to the engine log (printed on stderr) and quits after a few.
#include <string>

#include "platform/app.h"
#include "platform/component.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/net_service.h"
#include "platform/scene_object.h"
#include "platform/time.h"

namespace {

class FrameLogger : public platform::Component {
 public:
  explicit FrameLogger(int frames) : frames_(frames) {}

 protected:
  void Start() override { platform::EngineLog::Info("client: headless engine started"); }
  void Update() override {
    platform::EngineLog::Info("frame " + std::to_string(platform::Time::frameCount()) +
                              " dt " + std::to_string(platform::Time::unscaledDeltaTime()));
    if (++seen_ >= frames_) platform::App::Quit(0);
  }
  void OnDestroy() override { platform::EngineLog::Info("client: scene closed"); }

 private:
  int frames_;
  int seen_ = 0;
};

}  // namespace

int main() {
  using namespace platform;
  EngineLog::SetStderrOutput(true);
  Engine::Reset();
  Time::SetTargetFrameRate(60);

  SceneObject* root = SceneObject::Create("Client");
  root->AddComponent<FrameLogger>(10);

  // The frame limit is only a guard: the component asks to quit long before.
  const int code = Engine::Run(600);
  Engine::Reset();
  NetService::Shutdown();
  return code;
}
