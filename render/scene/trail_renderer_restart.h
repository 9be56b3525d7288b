// TrailRendererRestart: clears the trail renderer on its object each time it is enabled, so a
// pooled effect does not draw a streak from where it was last.
//
// Ownership: the engine owns the component. Thread-safety: main thread only.
// Failure: without a trail renderer it does nothing.
#pragma once

#include "platform/engine/component.h"

class TrailRendererRestart : public platform::Component {
 public:
  std::string TypeName() const override { return "TrailRendererRestart"; }

 protected:
  void OnEnable() override;
};
