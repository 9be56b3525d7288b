// UApplication: the application's root component. Created by a scene or the game (nothing in the
// runtime creates it), it routes the framework's log and exception sinks to the engine log, keeps
// its object across scenes, initialises the tweening library and resets the configuration
// manager; every frame it runs the framework pumps (TimerManager, ThreadHelper, ResourceManager,
// in this order); on destruction it releases the shaders, the HTTP connection pool, the resource
// manager and the package archives, in this order.
//
// It coexists with the launcher component, which runs the same pumps in its late-update step, so
// while both live the pumps run twice a frame. The exception sinks are bound through the
// component's handle, and the launcher's pumping goes on
// safely over the disposed services; on destruction the exception sinks it installed go back to
// the runners' own reporting (and logged exceptions to the engine log).
// Ownership: the engine owns the component; Instance() is null before creation and after
// destruction. Failure: nothing here throws; OnException never throws by itself.
// Thread-safety: main thread only.
#pragma once

#include <string>

#include "foundation/callback.h"
#include "foundation/logger.h"
#include "foundation/singleton_behaviour.h"

namespace Core {

class UApplication : public SingletonBehaviour<UApplication> {
 public:
  std::string TypeName() const override { return "UApplication"; }

  // The exception sink of Logger, ThreadHelper, TimerManager, ResourceManager and the UI stage:
  // logs the text as an engine error. Subclasses may replace it.
  virtual void OnException(const std::string& exception);

 protected:
  void Created() override;
  void Destroyed() override;
  void Update() override;
  virtual void OnApplicationFocus(bool focus);
  virtual void OnApplicationQuit();

 private:
  // The sinks this component installed (replaced when it is destroyed, if still in place).
  Logger::Sink logException_;
  CallBack<const std::string&> threadException_;
  CallBack<const std::string&> timerException_;
  CallBack<std::string> resourceException_;
};

}  // namespace Core
