// What the version check answered for the game: made once by the updater from its decision and
// handed, as this one value, to the hand-over. The initial values stand when the check did not
// run. A text that may be null is an optional, so a missing text stays distinct from an empty one.
//
// Thread-safety: a plain value.
#pragma once

#include <optional>
#include <string>

struct ServerHandOverValues {
  std::optional<std::string> WhiteIPList;
  std::optional<std::string> MaintainNoticeUrl;
  std::optional<std::string> WebSocketAddress;
  bool IsCompatibleVersion = false;
  std::optional<std::string> AppStoreURL;
  std::optional<std::string> UdpSocketAddress;
  bool GM_ServerStateMaintenance = false;
  bool GM_ServerStateAll = false;
  std::string GM_ServerStateIdList;
};
