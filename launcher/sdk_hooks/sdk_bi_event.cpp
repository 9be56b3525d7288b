/*
 * Builds the parameter object for one funnel event, with the per-event details nested under
 * "extra", and hands it to the SDK bridge; ordered_json keeps the keys in the order they are
 * assigned.
 */
#include "launcher/sdk_hooks/sdk_bi_event.h"

#include <nlohmann/json.hpp>

#include "platform/app/app.h"
#include "sdk/sdk_manager.h"

void SDKBIEvent::Report(const std::string& eventName, int depth, const std::string& cdnLink) {
  nlohmann::ordered_json extra;
  extra["depth"] = depth;
  extra["game_version"] = platform::App::version();
  extra["account"] = "";
  extra["server_id"] = "";
  extra["role_id"] = "";
  extra["cdn_link"] = cdnLink;
  extra["spare_one"] = "";
  nlohmann::ordered_json params;
  params["event_id"] = eventName;
  params["event_label"] = "game";
  params["desc"] = "";
  params["extra"] = std::move(extra);
  SDKModule::SDKManager::Invoke("stats", "reportDataFunnel", params);
}
