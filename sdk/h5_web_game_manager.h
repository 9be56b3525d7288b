// A web mini game shown by the Android activity from a page on the loopback
// address, and its result.
//
// The game code adds the component to a new scene object and sets CurLevel,
// ReqLevel, Language and OnH5GameExit before the start step. At the start step
// the object is renamed "H5WebGameManager" (the name the activity answers to) and
// the game is opened; the activity answers with the engine message "CallBack"
// carrying "level#flag". OnH5GameExit(CurLevel, passed) then runs once and the
// object is destroyed (also when OnH5GameExit throws).
//
// The answer comes from a local page and is not authenticated: it is the
// player's own claim, and the game must not grant anything of value on it alone.
//
// Outside input: an answer without '#' counts as not passed; a level that is not
// a decimal int keeps CurLevel.
//
// Thread-safety: main thread only.
#pragma once

#include <string>

#include "foundation/callback.h"
#include "platform/engine/component.h"

namespace SDKModule {

class H5WebGameManager : public platform::Component {
 public:
  // The install's advertising campaign, written by the launcher; read by the game.
  static inline std::string CampaignType;
  // The mini game's folder on the activity's page server (a setting).
  static inline std::string PageFolder = "h5game";
  static constexpr int kPagePort = 28081;

  int CurLevel = 0;
  int ReqLevel = 0;
  std::string Language;
  Core::CallBack<int, bool> OnH5GameExit;

  H5WebGameManager();

  // Logs the request and asks the activity to show the page; a failure is logged
  // as an exception and no result follows.
  void OpenH5WebGame();
  // The engine message "CallBack".
  void CallBack(std::string msg);

  // "http://127.0.0.1:28081/" + PageFolder + "/index.html".
  static std::string PageUrl();

 protected:
  void Start() override;

 private:
  bool finished_ = false;  // the result was handed over
};

}  // namespace SDKModule
