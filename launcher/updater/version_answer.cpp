/*
 * Unpacks the service's two-layer JSON into a VersionAnswer and derives the launcher's next step
 * from it. The parse returns at the first bad member and names it in the error, so a caller gets a
 * complete answer or none. DecideVersion cannot fail: it copies the socket and maintenance values,
 * settles the store address and compatibility for an older app, then looks for a listed build and
 * picks the next step. Its upToDate flag must agree with the isUpToDate callback used in the
 * parse, because the force-update members are demanded there only for an older app.
 */
#include "launcher/updater/version_answer.h"

#include <nlohmann/json.hpp>

#include "platform/base/json_nesting.h"

namespace updater {
namespace {

using Json = nlohmann::json;

// Folds ASCII letters of `s` alone, so the prefix must be passed in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != p[i]) return false;
  }
  return true;
}

// Reads member `name`: absent leaves `out` empty; present but not a text fails.
bool OptionalText(const Json& obj, const char* name, std::optional<std::string>* out) {
  const auto it = obj.find(name);
  if (it == obj.end()) return true;
  // An explicit JSON null counts as present, so it fails here just as a number would.
  if (!it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

bool RequiredText(const Json& obj, const char* name, std::string* out) {
  const auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

// Trims the text as a whole, not each part: " 1.0, 1.1 " gives "1.0" and " 1.1". Empty parts are
// kept, and an empty text gives one empty part, so that positions in two parallel lists still line
// up.
std::vector<std::string> SplitTrimmed(std::string_view text) {
  std::vector<std::string> parts;
  const std::string trimmed = Trim(text);
  // A view into `trimmed`, which must outlive the loop; the parts themselves are copies.
  std::string_view rest = trimmed;
  for (;;) {
    const auto comma = rest.find(',');
    parts.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return parts;
}

}  // namespace

std::string Trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool IsHttpBase(std::string_view url) {
  std::string_view rest;
  if (StartsWithNoCase(url, "https://")) rest = url.substr(8);
  else if (StartsWithNoCase(url, "http://")) rest = url.substr(7);
  else return false;
  if (rest.empty() || rest.front() == '/') return false;
  // Read as unsigned so that bytes of 0x80 and above do not turn negative and fall under the
  // control-character test. The backslash is refused because some URL parsers read it as '/'.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f || c == '\\') return false;
  return true;
}

bool IsAllowedStoreUrl(std::string_view url) {
  // Control characters are refused before the scheme is looked at; unlike in IsHttpBase, a space
  // passes.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  return StartsWithNoCase(url, "https://") || StartsWithNoCase(url, "market:") ||
         StartsWithNoCase(url, "itms-apps:") || StartsWithNoCase(url, "itms-appss:");
}

std::optional<VersionAnswer> ParseVersionAnswer(std::string_view body, const std::string& appVersion,
                                                const std::function<bool(const std::string&)>& isUpToDate,
                                                std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<VersionAnswer> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!platform::JsonNestingWithin(body)) return fail("answer nested too deeply");
  // The false argument turns parse exceptions off; malformed text comes back as a discarded value
  // instead.
  Json outer = Json::parse(body, nullptr, false);
  if (outer.is_discarded() || !outer.is_object()) return fail("answer is not a JSON object");
  const auto content = outer.find("content");
  if (content == outer.end() || !content->is_string()) return fail("\"content\" is not a text");
  // Refers into `outer`, which therefore has to live until the inner text is parsed.
  const std::string& contentText = content->get_ref<const std::string&>();
  // The first nesting check saw this text as one string, so its own depth has to be measured
  // separately.
  if (!platform::JsonNestingWithin(contentText)) return fail("\"content\" nested too deeply");
  Json inner = Json::parse(contentText, nullptr, false);
  if (inner.is_discarded() || !inner.is_object()) return fail("\"content\" is not a JSON object text");

  VersionAnswer a;
  if (!RequiredText(inner, "whiteList", &a.whiteList)) return fail("whiteList");
  if (!OptionalText(inner, "qaUrl", &a.qaUrl)) return fail("qaUrl");
  if (!OptionalText(inner, "webSocketUrl", &a.webSocketUrl)) return fail("webSocketUrl");
  if (!OptionalText(inner, "udpSocket", &a.udpSocket)) return fail("udpSocket");
  if (!OptionalText(inner, "serverStateMaintenance", &a.serverStateMaintenance))
    return fail("serverStateMaintenance");
  if (!OptionalText(inner, "serverStateAll", &a.serverStateAll)) return fail("serverStateAll");
  if (!OptionalText(inner, "serverStateIdList", &a.serverStateIdList)) return fail("serverStateIdList");
  if (!RequiredText(inner, "version", &a.version)) return fail("version");
  // Settled before the force-update members are read, since it decides whether their absence is an
  // error. An app that is up to date may lack them, but members that are present must still be
  // well formed.
  const bool older = !isUpToDate(a.version);
  const auto force = inner.find("forceUpdateArray");
  if (force != inner.end()) {
    if (!force->is_array()) return fail("forceUpdateArray");
    a.hasForceUpdateArray = true;
    for (const auto& e : *force) {
      if (!e.is_object()) return fail("forceUpdateArray element");
      std::string name, address;
      if (!RequiredText(e, "name", &name) || !RequiredText(e, "address", &address))
        return fail("forceUpdateArray element");
      // Order and duplicates are kept; DecideVersion takes the first entry with a matching name.
      a.forceUpdate.emplace_back(std::move(name), std::move(address));
    }
  } else if (older) {
    return fail("forceUpdateArray");
  }
  if (!OptionalText(inner, "ex_version", &a.exVersion)) return fail("ex_version");
  if (older && !a.exVersion) return fail("ex_version");
  if (!RequiredText(inner, "arraignmentVersion", &a.arraignmentVersion)) return fail("arraignmentVersion");
  if (!RequiredText(inner, "arraignmentOpGameId", &a.arraignmentOpGameId)) return fail("arraignmentOpGameId");
  if (!OptionalText(inner, "redirectUrl", &a.redirectUrl)) return fail("redirectUrl");
  const auto cdn = inner.find("cdnArray2");
  if (cdn == inner.end() || !cdn->is_object()) return fail("cdnArray2");
  // The version is matched as an exact key. No entry leaves cdnBases empty, which DecideVersion
  // turns into Skip, while one bad base rejects the whole answer.
  const auto mine = cdn->find(appVersion);
  if (mine != cdn->end()) {
    if (!mine->is_array()) return fail("cdnArray2 entry");
    for (const auto& base : *mine) {
      if (!base.is_string() || !IsHttpBase(base.get_ref<const std::string&>()))
        return fail("cdnArray2 base");
      a.cdnBases.push_back(base.get<std::string>());
    }
  }
  return a;
}

VersionDecision DecideVersion(const VersionAnswer& a, const std::string& appVersion,
                              const std::string& packageId, bool upToDate) {
  VersionDecision d;
  d.WhiteIPList = a.whiteList;
  if (a.qaUrl) d.MaintainNoticeUrl = *a.qaUrl;
  if (a.webSocketUrl) d.WebSocketAddress = Trim(*a.webSocketUrl);
  if (a.udpSocket) d.UdpSocketAddress = Trim(*a.udpSocket);
  if (a.serverStateMaintenance) d.GM_ServerStateMaintenance = Trim(*a.serverStateMaintenance) == "1";
  // Each maintenance value depends on the one before: the all-servers flag is read only under
  // maintenance, and the id list only when maintenance does not already cover all servers.
  if (d.GM_ServerStateMaintenance && a.serverStateAll)
    d.GM_ServerStateAll = Trim(*a.serverStateAll) == "SGT_ALL";
  if (d.GM_ServerStateMaintenance && !d.GM_ServerStateAll && a.serverStateIdList)
    d.GM_ServerStateIdList = Trim(*a.serverStateIdList);

  if (!upToDate) {
    d.AppStoreURL.clear();
    for (const auto& [name, address] : a.forceUpdate) {
      if (name == packageId) {
        // The first matching name ends the search even when its address is refused, so a later
        // duplicate is not tried and AppStoreURL stays empty.
        if (IsAllowedStoreUrl(address)) d.AppStoreURL = address;
        break;
      }
    }
    const std::string ex = a.exVersion.value_or("");
    // The app version is sought as a plain substring: "1.2.0" is found in "1.1.0,1.2.0", and the
    // older app carries on as compatible. Otherwise the early return leaves opGameId and
    // cdnAddress unset.
    if (ex.empty() || ex.find(appVersion) == std::string::npos) {
      d.next = VersionDecision::Next::ForceUpdate;
      return d;
    }
    d.IsCompatibleVersion = true;
  }

  const auto versions = SplitTrimmed(a.arraignmentVersion);
  const auto ids = SplitTrimmed(a.arraignmentOpGameId);
  // Versions and ids are paired by position: "1.0,1.1" with "7,8" gives app 1.1 the id "8". A
  // match without an id at its position changes nothing, and the search stops at the first match.
  for (size_t i = 0; i < versions.size(); ++i) {
    if (versions[i] == appVersion) {
      if (i < ids.size()) {
        d.opGameId = ids[i];
        // Replaces the address taken from webSocketUrl above, so it has to run after that
        // assignment.
        if (a.redirectUrl) d.WebSocketAddress = Trim(*a.redirectUrl);
      }
      break;
    }
  }

  d.cdnAddress = a.cdnBases;
  d.next = d.cdnAddress.empty() ? VersionDecision::Next::Skip : VersionDecision::Next::Update;
  return d;
}

}  // namespace updater
