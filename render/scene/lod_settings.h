// Core::LODSettings: quality-dependent detail objects, set once when the engine creates it.
// Medium detail shows from quality 1, high detail from quality 2, and the close-up stand-in of
// high detail only below 2. What does not show is deactivated, or destroyed on mobile, where the
// component also clears its references and removes itself.
//
// Ownership: the engine owns the component; the objects are held by handle.
// Thread-safety: main thread only. Nothing here fails; unset objects are skipped.
#pragma once

#include "platform/engine/component.h"

namespace Core {

class LODSettings : public platform::Component {
 public:
  platform::Handle<platform::SceneObject> lod_high, lod_medium, lod_high_close;
  std::string TypeName() const override { return "LODSettings"; }

 protected:
  void Awake() override;
};

}  // namespace Core
