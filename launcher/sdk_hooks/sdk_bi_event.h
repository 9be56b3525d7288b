// Funnel events through the SDK's statistics module ("stats"/"reportDataFunnel").
//
// Failure: without a used and initialised SDK the call is dropped by the bridge's gate.
// Thread-safety: main thread only.
#pragma once

#include <string>

class SDKBIEvent {
 public:
  SDKBIEvent() = delete;

  // event_id = eventName, event_label "game", and an "extra" of, in this order: depth,
  // game_version (the app version), account, server_id, role_id, cdn_link, spare_one.
  static void Report(const std::string& eventName, int depth, const std::string& cdnLink);
};
