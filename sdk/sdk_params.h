// The parameter dictionary of an SDK call and its JSON text.
//
// Members keep their insertion order; integers travel as JSON numbers and texts as
// JSON strings. A missing dictionary (std::nullopt) is the empty text, not "{}".
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace SDKModule {

using SDKParams = std::optional<nlohmann::ordered_json>;

// Compact JSON text of the dictionary; bytes that are not UTF-8 in a game text
// become U+FFFD instead of failing the call.
inline std::string ToParamText(const SDKParams& params) {
  if (!params) return std::string();
  return params->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace SDKModule
