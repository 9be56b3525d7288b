/*
 * Opens a web page through the Android activity and turns the one message that comes back into a
 * level and a passed flag. The constructor registers the message handler, Start names the object
 * and opens the page, and CallBack parses the answer, reports it and destroys the object. The flag
 * finished_ lets a single answer through.
 */
#include "sdk/h5_web_game_manager.h"

#include <charconv>
#include <exception>
#include <optional>
#include <string_view>

#include "platform/engine/engine.h"
#include "platform/bridge/java_bridge.h"
#include "platform/base/log.h"
#include "platform/engine/scene_object.h"

namespace SDKModule {

H5WebGameManager::H5WebGameManager() { RegisterMessage("CallBack", &H5WebGameManager::CallBack); }

std::string H5WebGameManager::PageUrl() {
  return "http://127.0.0.1:" + std::to_string(kPagePort) + "/" + PageFolder + "/index.html";
}

void H5WebGameManager::Start() {
  // The rename comes before the page opens, so the name is in place when the activity answers.
  gameObject().SetName("H5WebGameManager");
  OpenH5WebGame();
}

void H5WebGameManager::OpenH5WebGame() {
  try {
    platform::EngineLog::Info("H5WebGameManager::OpenH5WebGame reqlevel:" + std::to_string(ReqLevel) +
                              "  Language:" + Language);
    platform::CurrentActivity().Call("OpenH5WebGame", PageUrl(), int32_t{CurLevel}, int32_t{ReqLevel}, Language);
  } catch (const std::exception& e) {
    platform::EngineLog::Exception(std::string("H5WebGameManager::OpenH5WebGame failed: ") + e.what());
  } catch (...) {
    platform::EngineLog::Exception("H5WebGameManager::OpenH5WebGame failed");
  }
}

namespace {
// Works on its own copy: "1" and "TRUE" pass, while "yes" or " true" with a blank does not.
bool IsPassedFlag(std::string flag) {
  for (char& c : flag)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return flag == "1" || flag == "true";
}

// A decimal int with optional blanks around it and an optional sign; no overflow.
std::optional<int> ParseLevel(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  // std::from_chars accepts a minus sign but no plus, so " +7 " is trimmed and stripped to "7"
  // first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer must reach the end of the text, which refuses "12a"; a number too large for
  // int is refused through ec.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}
}  // namespace

void H5WebGameManager::CallBack(std::string msg) {
  platform::EngineLog::Info("H5WebGameManager::Callback:" + msg);
  const size_t hash = msg.find('#');
  // Without '#' the position is npos, and substr then takes the whole message as the level.
  const std::string level = msg.substr(0, hash);
  bool passed = false;
  if (hash != std::string::npos) {
    const size_t next = msg.find('#', hash + 1);
    // In "12#1#x" hash is 2 and next is 4, so one character from index 3 is taken: "1". Anything
    // after the second '#' is ignored.
    passed = IsPassedFlag(msg.substr(hash + 1, next == std::string::npos ? std::string::npos : next - hash - 1));
  }
  if (finished_) return;  // one result only, even if the page answers twice
  // Set before OnH5GameExit runs, so a second message arriving during that call is dropped as
  // well.
  finished_ = true;
  if (auto value = ParseLevel(level)) CurLevel = *value;

  // The destructor runs after OnH5GameExit has returned or thrown, so the object still exists
  // while the callback works.
  struct DestroyAfter {
    H5WebGameManager* self;
    ~DestroyAfter() { platform::Engine::Destroy(&self->gameObject()); }
  } destroyAfter{this};
  OnH5GameExit(CurLevel, passed);
}

}  // namespace SDKModule
