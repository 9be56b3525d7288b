// The engine's tweening library (scene-object tweens; the UI toolkit has tweens of its own): the
// client only initialises it. The headless engine tweens nothing and records the settings of the
// initialisations so that tests can read them back.
//
// Thread-safety: main thread only. Nothing here fails.
#pragma once

namespace platform {

enum class TweenLogBehaviour { Default, Verbose, ErrorsOnly };

class TweenLibrary {
 public:
  TweenLibrary() = delete;

  // Recycling of finished tweens, safe mode (a tween whose target is gone is killed quietly) and
  // the library's log level.
  static void Init(bool recycleAllByDefault, bool useSafeMode, TweenLogBehaviour logBehaviour);

  static int initCount();
  static bool recycleAllByDefault();
  static bool useSafeMode();
  static TweenLogBehaviour logBehaviour();

  static void Reset();
};

}  // namespace platform
