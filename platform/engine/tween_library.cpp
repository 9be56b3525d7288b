/*
 * Keeps the tween settings and a count of Init calls in one process-wide state, which Reset
 * returns to its defaults.
 */
#include "platform/engine/tween_library.h"

namespace platform {

namespace {

struct State {
  int inits = 0;
  bool recycle = false;
  bool safe = false;
  TweenLogBehaviour log = TweenLogBehaviour::Default;
};

State& S() {
  static State s;
  return s;
}

}  // namespace

void TweenLibrary::Init(bool recycleAllByDefault, bool useSafeMode, TweenLogBehaviour logBehaviour) {
  State& s = S();
  // The count adds up while the settings are replaced: after two calls it is 2, with the second
  // call's settings.
  ++s.inits;
  s.recycle = recycleAllByDefault;
  s.safe = useSafeMode;
  s.log = logBehaviour;
}

int TweenLibrary::initCount() { return S().inits; }
bool TweenLibrary::recycleAllByDefault() { return S().recycle; }
bool TweenLibrary::useSafeMode() { return S().safe; }
TweenLogBehaviour TweenLibrary::logBehaviour() { return S().log; }
void TweenLibrary::Reset() { S() = State{}; }

}  // namespace platform
