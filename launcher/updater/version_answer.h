// The version service's answer, parsed and checked whole before it may win an attempt.
//
// The answer is a JSON object whose "content" member is a JSON string holding the JSON text of the
// real answer. ParseVersionAnswer accepts it only when every layer parses and every member the
// updater needs is there with its type: "whiteList", "version", "arraignmentVersion" and
// "arraignmentOpGameId" as texts, "cdnArray2" as an object whose entry for this app version, when
// present, is an array of absolute http(s) addresses, and, when the app is older than "version",
// "forceUpdateArray" as an array and "ex_version" as a text. Optional members of another type are
// a bad answer as well: nothing half-read ever takes effect.
//
// DecideVersion turns an accepted answer into what the updater does next and the values the game
// receives. A store address is kept only when it is https or a store scheme, so an answer cannot
// make the launcher open a local file or a script.
//
// Thread-safety: pure functions and plain values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace updater {

struct VersionAnswer {
  std::string whiteList;
  std::optional<std::string> qaUrl;
  std::optional<std::string> webSocketUrl;
  std::optional<std::string> udpSocket;
  std::optional<std::string> serverStateMaintenance;
  std::optional<std::string> serverStateAll;
  std::optional<std::string> serverStateIdList;
  std::string version;
  bool hasForceUpdateArray = false;
  std::vector<std::pair<std::string, std::string>> forceUpdate;  // name, address
  std::optional<std::string> exVersion;
  std::string arraignmentVersion;
  std::string arraignmentOpGameId;
  std::optional<std::string> redirectUrl;
  std::vector<std::string> cdnBases;  // the entry of this app version; empty when none
};

// isUpToDate(version) answers whether the app is not older than `version`.
std::optional<VersionAnswer> ParseVersionAnswer(std::string_view body, const std::string& appVersion,
                                                const std::function<bool(const std::string&)>& isUpToDate,
                                                std::string* error);

// https://, or a store scheme ("market:", "itms-apps:", "itms-appss:").
bool IsAllowedStoreUrl(std::string_view url);

// An absolute http:// or https:// address with a host.
bool IsHttpBase(std::string_view url);

struct VersionDecision {
  enum class Next { ForceUpdate, Skip, Update };
  Next next = Next::Skip;
  std::string WhiteIPList, MaintainNoticeUrl, WebSocketAddress, UdpSocketAddress;
  bool GM_ServerStateMaintenance = false;
  bool GM_ServerStateAll = false;
  std::string GM_ServerStateIdList;
  bool IsCompatibleVersion = false;
  std::string AppStoreURL;
  std::optional<std::string> opGameId;  // set for a listed build
  std::vector<std::string> cdnAddress;
};

VersionDecision DecideVersion(const VersionAnswer& answer, const std::string& appVersion,
                              const std::string& packageId, bool upToDate);

// Leading and trailing white space removed.
std::string Trim(std::string_view text);

}  // namespace updater
