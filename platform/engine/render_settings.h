// The scene's render settings as far as the client switches them: fog. The headless engine draws
// nothing; the value is kept so that what the client asked for can be read back.
//
// Thread-safety: any thread (atomics). Nothing here fails.
#pragma once

namespace platform {

class RenderSettings {
 public:
  RenderSettings() = delete;

  static bool fog();  // default false, as in a new scene
  static void SetFog(bool on);

  static void Reset();
};

}  // namespace platform
